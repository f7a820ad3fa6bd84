/*
 * Stands in for the ASPI module of a bound machine. LoadAspi recognises the name and records the
 * adapters, AspiProc hands out the two entry points, and these run commands against the recorded
 * list. The list is shared by the whole process under one lock.
 */
#include "platform/SimulatedAspi.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/SimulatedMachine.h"
#include "simulator/Aspi.h"

namespace platform::simulated {
namespace {

struct AspiModule {
    std::mutex lock;
    unsigned loads = 0;
    std::vector<simulator::AspiAdapter> adapters; // fixed at the latest load
};

AspiModule& Module() {
    static auto* module = new AspiModule;
    return *module;
}

// Only the address of the marker matters; the handle must not be given to Win32 module functions.
HMODULE ModuleHandle() {
    static char marker; // an address no real module has
    return reinterpret_cast<HMODULE>(&marker);
}

bool IsAspiName(LPCSTR name) {
    if (!name)
        return false;
    // A path is cut to its last part, so "C:\\DIR\\WNASPI32.DLL" matches as well.
    const char* base = std::strrchr(name, '\\');
    base = base ? base + 1 : name;
    return _stricmp(base, "wnaspi32.dll") == 0 || _stricmp(base, "wnaspi32") == 0;
}

DWORD __cdecl GetASPI32SupportInfo() {
    AspiModule& m = Module();
    std::lock_guard<std::mutex> guard(m.lock);
    return simulator::AspiSupportInfo(BoundConfig(), m.adapters.size());
}

DWORD __cdecl SendASPI32Command(void* srb) {
    // Copied so the lock is not held while the command runs, and a load meanwhile cannot change
    // the list under it.
    std::vector<simulator::AspiAdapter> adapters;
    {
        AspiModule& m = Module();
        std::lock_guard<std::mutex> guard(m.lock);
        adapters = m.adapters;
    }
    return simulator::AspiExecute(*BoundMachine(), adapters, static_cast<uint8_t*>(srb),
                                  BoundConfig().aspiAtOnce);
}

} // namespace

HMODULE LoadAspi(LPCSTR name, bool& handled) {
    // Handled with a null result is a final failure; not handled means the name is for Win32.
    handled = BoundMachine() && IsAspiName(name);
    if (!handled)
        return nullptr;
    if (BoundConfig().aspi == "missing") {
        ::SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    AspiModule& m = Module();
    std::lock_guard<std::mutex> guard(m.lock);
    ++m.loads;
    m.adapters = simulator::AspiAdapters(*BoundMachine());
    return ModuleHandle();
}

FARPROC AspiProc(HMODULE module, LPCSTR name, bool& handled) {
    handled = module == ModuleHandle();
    if (!handled)
        return nullptr;
    // A zero high word marks an ordinal, not a string, and must not be read as text.
    if (HIWORD(name) && std::strcmp(name, "GetASPI32SupportInfo") == 0)
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&GetASPI32SupportInfo));
    if (HIWORD(name) && std::strcmp(name, "SendASPI32Command") == 0)
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&SendASPI32Command));
    ::SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

bool FreeAspi(HMODULE module) {
    if (module != ModuleHandle())
        return false;
    AspiModule& m = Module();
    std::lock_guard<std::mutex> guard(m.lock);
    if (m.loads)
        --m.loads;
    return true;
}

} // namespace platform::simulated
