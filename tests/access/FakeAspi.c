/* A stand-in "wnaspi32.dll" for the tests: records the request block it receives and
   completes it as the test asks. */
#include <windows.h>
#include <string.h>

/* kHeld: completes only when the test asks; kLaterAndHold: completes later, then holds its
   thread until the test sets the hold event. */
enum { kAtOnce = 0, kLater = 1, kWithError = 2, kHeld = 3, kLaterAndHold = 4 };

static DWORD g_supportInfo = 0x0101;
static int g_mode = kAtOnce;
static unsigned char g_lastRequest[80];
static LONG g_calls;
static LONG g_completedLater;
static void* g_held;
static HANDLE g_hold;
static HANDLE g_lastThread;

static HMODULE g_library;

/* The caller may unload this library as soon as it sees the request complete, while the
   completing thread still runs in it: the thread holds a reference to the library of its own
   and gives it up only as it ends (FreeLibraryAndExitThread). */
static BOOL HoldThisLibrary(void) {
    return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, (LPCSTR)&HoldThisLibrary,
                              &g_library);
}

static void Complete(unsigned char* block) {
    HANDLE event = *(HANDLE*)(block + 24);
    block[1] = 1;
    InterlockedIncrement(&g_completedLater);
    SetEvent(event);
}

static DWORD WINAPI CompleteLater(LPVOID request) {
    Complete((unsigned char*)request);
    if (g_mode == kLaterAndHold)
        WaitForSingleObject(g_hold, INFINITE);
    FreeLibraryAndExitThread(g_library, 0);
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
    if ((g_mode == kLater || g_mode == kLaterAndHold) && HoldThisLibrary()) {
        HANDLE thread = CreateThread(NULL, 0, CompleteLater, request, 0, NULL);
        if (thread != NULL) {
            if (g_lastThread != NULL)
                CloseHandle(g_lastThread);
            g_lastThread = thread;
            return 0;
        }
        FreeLibrary(g_library);
    }
    block[1] = g_mode == kWithError ? 4 : 1;
    return block[1];
}

__declspec(dllexport) void __cdecl FakeAspiConfigure(DWORD supportInfo, int mode) {
    g_supportInfo = supportInfo;
    g_mode = mode;
    if (g_hold == NULL)
        g_hold = CreateEventA(NULL, TRUE, FALSE, NULL);
}

/* Handles of the caller's own for the hold event and the latest completing thread, so that a
   test can release the thread and wait for its end after it has unloaded this library. */
__declspec(dllexport) void __cdecl FakeAspiHoldAndThread(HANDLE* hold, HANDLE* thread) {
    HANDLE self = GetCurrentProcess();
    *hold = *thread = NULL;
    DuplicateHandle(self, g_hold, self, hold, 0, FALSE, DUPLICATE_SAME_ACCESS);
    if (g_lastThread != NULL)
        DuplicateHandle(self, g_lastThread, self, thread, 0, FALSE, DUPLICATE_SAME_ACCESS);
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
    Complete((unsigned char*)request);
    return 1;
}
