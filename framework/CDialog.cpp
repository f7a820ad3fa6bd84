#include "framework/CDialog.h"

#include "framework/CWinApp.h"

CDialog::CDialog(UINT templateId, CWnd* parent) : parent_(parent), templateId_(templateId) {}

CDialog::~CDialog() {
    // Destroys the window only while this object is still its permanent one; after WM_NCDESTROY
    // m_hWnd is already null.
    if (m_hWnd && FromHandlePermanent(m_hWnd) == this)
        DestroyWindow();
}

HWND CDialog::CreateFromTemplate(HWND owner) {
    return ::CreateDialogParamA(AfxGetResourceHandle(), MAKEINTRESOURCEA(templateId_), owner,
                                &CDialog::StartProc, reinterpret_cast<LPARAM>(this));
}

// Takes the new dialog's window over at WM_INITDIALOG; its later messages reach this
// object through the standard window procedure, which hands the default to the dialog
// class's own procedure.
INT_PTR CALLBACK CDialog::StartProc(HWND hwnd, UINT msg, WPARAM, LPARAM lp) {
    // Messages such as WM_SETFONT can come before WM_INITDIALOG, when no object is attached yet;
    // FALSE leaves them to the dialog class.
    if (msg != WM_INITDIALOG)
        return FALSE;
    // For WM_INITDIALOG, lp is the last argument of CreateDialogParamA, here the CDialog itself.
    auto* dialog = reinterpret_cast<CDialog*>(lp);
    if (!dialog->Attach(hwnd))
        return FALSE;
    dialog->superProc_ = reinterpret_cast<WNDPROC>(::SetWindowLongPtrA(
        hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::StandardWindowProc)));
    return dialog->OnInitDialog();
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    templateId_ = templateId;
    parent_ = parent;
    return CreateFromTemplate(parent ? parent->m_hWnd : nullptr) != nullptr;
}

// The window a modal dialog disables: the parent's top-level window; without a parent the
// last active pop-up of the main window, else the thread's active window, else the main
// window itself.
HWND CDialog::ModalOwner() const {
    if (parent_ && parent_->m_hWnd)
        return ::GetAncestor(parent_->m_hWnd, GA_ROOT);
    HWND main = nullptr;
    if (AfxGetApp() && AfxGetApp()->m_pMainWnd)
        main = ::GetAncestor(AfxGetApp()->m_pMainWnd->m_hWnd, GA_ROOT);
    HWND popup = main ? ::GetLastActivePopup(main) : nullptr;
    if (popup && ::IsWindowVisible(popup))
        return popup;
    HWND active = ::GetActiveWindow();
    return active ? active : main;
}

INT_PTR CDialog::DoModal() {
    HWND owner = ModalOwner();
    bool ownerEnabled = owner && ::IsWindowEnabled(owner);
    modalRunning_ = true;
    modalResult_ = -1;
    HWND hwnd = CreateFromTemplate(owner);
    if (!hwnd) {
        modalRunning_ = false;
        return -1;
    }
    if (ownerEnabled)
        ::EnableWindow(owner, FALSE);
    if (modalRunning_)
        ::ShowWindow(hwnd, SW_SHOW);
    PumpWhileModal(hwnd);
    if (ownerEnabled)
        ::EnableWindow(owner, TRUE);
    if (owner && ::GetActiveWindow() == hwnd)
        ::SetActiveWindow(owner);
    if (::IsWindow(hwnd))
        ::DestroyWindow(hwnd);
    modalRunning_ = false;
    return modalResult_;
}

void CDialog::PumpWhileModal(HWND hwnd) {
    MSG msg;
    while (modalRunning_ && ::IsWindow(hwnd)) {
        BOOL got = ::GetMessageA(&msg, nullptr, 0, 0);
        if (got <= 0) {
            // The WM_QUIT taken here is posted again, so the outer message loop also sees it and
            // ends.
            if (got == 0)
                ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (AfxPreTranslateMessage(&msg))
            continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
}

INT_PTR CDialog::RunModalLoop() {
    if (!m_hWnd || !::IsWindow(m_hWnd))
        return -1;
    modalRunning_ = true;
    modalResult_ = -1;
    // Afterwards the window still exists: EndDialog only hides it while a modal loop runs.
    PumpWhileModal(m_hWnd);
    modalRunning_ = false;
    return modalResult_;
}

void CDialog::EndDialog(int result) {
    modalResult_ = result;
    if (modalRunning_) {
        // The flag is cleared first, and the posted WM_NULL wakes GetMessageA so that the loop
        // tests it even when no other message comes.
        modalRunning_ = false;
        ::ShowWindow(m_hWnd, SW_HIDE);
        ::PostMessageA(m_hWnd, WM_NULL, 0, 0);
    } else {
        DestroyWindow();
    }
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
    bool input = (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST) ||
                 (msg->message >= WM_MOUSEFIRST && msg->message <= WM_MOUSELAST);
    if (!input || !m_hWnd)
        return FALSE;
    // AfxPreTranslateMessage also climbs from an owned popup to its owner, so a message may belong
    // to a window outside this dialog; IsDialogMessageA must not get it.
    if (msg->hwnd != m_hWnd && !::IsChild(m_hWnd, msg->hwnd))
        return FALSE;
    return ::IsDialogMessageA(m_hWnd, msg);
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (UpdateData(TRUE))
        EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDialog::DoDataExchange(CDataExchange*) {}

bool CDialog::OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    if (CWnd::OnMessage(msg, wp, lp, result))
        return true;
    // IsDialogMessageA turns Enter and Esc into such commands too, so the keys and the buttons
    // both end in OnOK or OnCancel.
    if (msg == WM_COMMAND && HIWORD(wp) == BN_CLICKED) {
        if (LOWORD(wp) == IDOK) {
            OnOK();
            return true;
        }
        if (LOWORD(wp) == IDCANCEL) {
            OnCancel();
            return true;
        }
    }
    return false;
}

void DDX_Control(CDataExchange* dx, int id, CWnd& wnd) {
    // DoDataExchange runs on every UpdateData, so a control that is already bound is left alone.
    if (wnd.m_hWnd)
        return;
    wnd.SubclassDlgItem(static_cast<UINT>(id), dx->m_pDlgWnd);
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
    if (dx->m_bSaveAndValidate) {
        dx->m_pDlgWnd->GetDlgItemText(id, value);
    } else {
        dx->m_pDlgWnd->SetDlgItemText(id, value);
    }
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
    HWND control = ::GetDlgItem(dx->m_pDlgWnd->m_hWnd, id);
    if (dx->m_bSaveAndValidate) {
        value = static_cast<int>(::SendMessageA(control, BM_GETCHECK, 0, 0));
    } else {
        ::SendMessageA(control, BM_SETCHECK, static_cast<WPARAM>(value), 0);
    }
}
