#include "source/access/AccessServerClient.h"

#include "source/access/LibraryConfig.h"

#include <objbase.h>
#include <oleauto.h>

#include <string>

// The server's device-opening interface: after IUnknown and IDispatch, one method taking
// the path, the handle it opens (valid in the calling process) and the caller's process id.
// It is implemented outside the program, so it must not be local to this file: the compiler
// would take this file for its whole class hierarchy and drop the call.
struct IAccessServerDevice : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE OpenDevice(BSTR* path, HANDLE* handle, DWORD* processId) = 0;
};

namespace {

constexpr DWORD kServerContext = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER;

// COM set-up is remembered in a slot of the thread's own storage, which dies with the
// thread: a new thread that happens to get the id of an ended one starts afresh.
DWORD ComSlot() {
    static const DWORD slot = TlsAlloc();
    return slot;
}

bool ComInitialisedHere() {
    return ComSlot() != TLS_OUT_OF_INDEXES && TlsGetValue(ComSlot()) != nullptr;
}

CLSID g_serverClass = config::kAccessServerClsid;

IAccessServerDevice* CreateServer() {
    void* object = nullptr;
    HRESULT result =
        CoCreateInstance(g_serverClass, nullptr, kServerContext, config::kAccessServerIid, &object);
    if (FAILED(result)) {
        if (object != nullptr)
            static_cast<IUnknown*>(object)->Release();
        return nullptr;
    }
    return static_cast<IAccessServerDevice*>(object);
}

BSTR ToBstr(const char* path) {
    int length = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
    if (length <= 0)
        return nullptr;
    std::wstring wide(length, L'\0');
    MultiByteToWideChar(CP_ACP, 0, path, -1, wide.data(), length);
    return SysAllocStringLen(wide.data(), length - 1);
}

} // namespace

void SetAccessServerClass(const CLSID& clsid) {
    g_serverClass = clsid;
}

HRESULT EnsureComInitialised() {
    if (ComInitialisedHere())
        return S_OK;
    HRESULT result = CoInitialize(nullptr);
    if (result == S_OK && ComSlot() != TLS_OUT_OF_INDEXES)
        TlsSetValue(ComSlot(), reinterpret_cast<void*>(1));
    return result;
}

bool CanCreateAccessServer() {
    EnsureComInitialised();
    IAccessServerDevice* server = CreateServer();
    if (server == nullptr)
        return false;
    server->Release();
    return true;
}

HANDLE OpenDeviceThroughAccessServer(const char* path) {
    EnsureComInitialised();
    BSTR name = ToBstr(path == nullptr ? "" : path);
    IAccessServerDevice* server = CreateServer();
    if (server == nullptr) {
        SysFreeString(name);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD processId = GetCurrentProcessId();
    server->OpenDevice(&name, &handle, &processId);
    SysFreeString(name);
    server->Release();
    // A server that wrote no handle at all opened nothing.
    return handle == nullptr ? INVALID_HANDLE_VALUE : handle;
}
