/*
 * Answers one yes-or-no question and keeps the answer in an atomic for later calls. The probe goes
 * from the cheapest test to the costliest: system type, raw volume, access server.
 */
#include "source/access/DirectAccess.h"

#include "platform/Device.h"
#include "source/access/AccessServerClient.h"
#include "source/access/OSPlatform.h"

#include <atomic>

namespace {

// 0 not yet decided, 1 direct access, 2 none.
std::atomic<int> g_directAccess{0};

bool Probe() {
    int type = COSPlatform::Instance()->GetType();
    if (type == COSPlatform::kWindowsMe || type == COSPlatform::kWindows98SE)
        return true;
    // The volume is opened only to test the rights; nothing is read or written through it.
    HANDLE volume = platform::CreateFileA("\\\\.\\C:", GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
    if (volume != INVALID_HANDLE_VALUE) {
        platform::CloseHandle(volume);
        return true;
    }
    return CanCreateAccessServer();
}

} // namespace

bool IsDirectAccessAvailable() {
    int state = g_directAccess.load();
    if (state == 0) {
        // Both outcomes are non-zero, so a refusal is remembered too.
        state = Probe() ? 1 : 2;
        g_directAccess.store(state);
    }
    return state == 1;
}
