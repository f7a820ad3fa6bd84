#include "framework/CWinApp.h"

#include "framework/CWnd.h"

namespace {
CWinApp* theApp = nullptr;
HINSTANCE resourceHandle = nullptr;
} // namespace

CWinApp::CWinApp() : m_hInstance(::GetModuleHandleA(nullptr)) {
    theApp = this;
}

CWinApp::~CWinApp() {
    if (theApp == this)
        theApp = nullptr;
}

// CDialog's modal loop calls AfxPreTranslateMessage directly, so an override here does not see
// messages pumped there.
BOOL CWinApp::PreTranslateMessage(MSG* msg) {
    return AfxPreTranslateMessage(msg);
}

void CWinApp::WinHelp(DWORD_PTR, UINT) {}

void CWinApp::OnHelp() {
    WinHelp(0, HELP_CONTEXT);
}

int CWinApp::Run() {
    MSG msg;
    while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (PreTranslateMessage(&msg))
            continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
    exitCode_ = static_cast<int>(msg.wParam);
    return ExitInstance();
}

int AfxWinMain() {
    CWinApp* app = AfxGetApp();
    if (!app)
        return -1;
    return app->InitInstance() ? app->Run() : app->ExitInstance();
}

CWinApp* AfxGetApp() {
    return theApp;
}

HINSTANCE AfxGetInstanceHandle() {
    return theApp ? theApp->m_hInstance : ::GetModuleHandleA(nullptr);
}

HINSTANCE AfxGetResourceHandle() {
    return resourceHandle ? resourceHandle : AfxGetInstanceHandle();
}

// A null instance restores the default, the application's own module.
void AfxSetResourceHandle(HINSTANCE instance) {
    resourceHandle = instance;
}

BOOL AfxPreTranslateMessage(MSG* msg) {
    // For a popup, GetParent gives the owner, so the walk can leave a dialog and go on to its
    // owner. A message without a window skips the loop.
    for (HWND hwnd = msg->hwnd; hwnd; hwnd = ::GetParent(hwnd)) {
        CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
        if (wnd && wnd->PreTranslateMessage(msg))
            return TRUE;
    }
    return FALSE;
}
