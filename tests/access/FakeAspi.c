/* A stand-in "wnaspi32.dll" for the tests: records the request block it receives and
   completes it as the test asks. */
#include <windows.h>
#include <string.h>

enum { kAtOnce = 0, kLater = 1, kWithError = 2, kHeld = 3 };

static DWORD g_supportInfo = 0x0101;
static int g_mode = kAtOnce;
static unsigned char g_lastRequest[80];
static LONG g_calls;
static LONG g_completedLater;
static void* g_held;

static DWORD WINAPI CompleteLater(LPVOID request) {
    unsigned char* block = (unsigned char*)request;
    HANDLE event = *(HANDLE*)(block + 24);
    block[1] = 1;
    InterlockedIncrement(&g_completedLater);
    SetEvent(event);
    return 0;
}

__declspec(dllexport) DWORD __cdecl GetASPI32SupportInfo(void) {
    return g_supportInfo;
}

__declspec(dllexport) DWORD __cdecl SendASPI32Command(void* request) {
    unsigned char* block = (unsigned char*)request;
    memcpy(g_lastRequest, block, sizeof(g_lastRequest));
    InterlockedIncrement(&g_calls);
    if (g_mode == kHeld) {
        g_held = request;
        return 0;
    }
    if (g_mode == kLater) {
        HANDLE thread = CreateThread(NULL, 0, CompleteLater, request, 0, NULL);
        if (thread != NULL) {
            CloseHandle(thread);
            return 0;
        }
    }
    block[1] = g_mode == kWithError ? 4 : 1;
    return block[1];
}

__declspec(dllexport) void __cdecl FakeAspiConfigure(DWORD supportInfo, int mode) {
    g_supportInfo = supportInfo;
    g_mode = mode;
}

__declspec(dllexport) LONG __cdecl FakeAspiLastRequest(unsigned char* out) {
    memcpy(out, g_lastRequest, sizeof(g_lastRequest));
    return g_calls;
}

__declspec(dllexport) LONG __cdecl FakeAspiCompletedLater(void) {
    return g_completedLater;
}

/* Completes the request that kHeld mode keeps pending; 0 when none is held. */
__declspec(dllexport) int __cdecl FakeAspiCompleteHeld(void) {
    void* request = g_held;
    g_held = NULL;
    if (request == NULL)
        return 0;
    CompleteLater(request);
    return 1;
}
