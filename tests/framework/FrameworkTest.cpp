#include "framework/CDialog.h"
#include "framework/CWinApp.h"
#include "framework/Controls.h"
#include "tests/framework/FrameworkTest.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// A form that runs a test's action once its message loop has started.
class Form : public CDialog {
public:
    // A null action is allowed and makes an empty function, which OnMessage checks before calling.
    explicit Form(std::function<void(Form&)> action, bool swallowEscape = false)
        : CDialog(IDD_FORM), action_(std::move(action)), swallowEscape_(swallowEscape) {}
    CString name;
    int agree = 0;
    CEdit edit;

    BOOL PreTranslateMessage(MSG* msg) override {
        // TRUE reports the message as handled, so Escape reaches neither the edit control nor the
        // dialog's own key handling.
        if (swallowEscape_ && msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE)
            return TRUE;
        return CDialog::PreTranslateMessage(msg);
    }

protected:
    static constexpr UINT kRunAction = WM_APP + 2;
    // The same code serves both directions: "initial" goes into the control at the start, and
    // "typed" comes back into name on OK.
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Control(dx, IDC_NAME, edit);
        DDX_Text(dx, IDC_NAME, name);
        DDX_Check(dx, IDC_AGREE, agree);
    }
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        // Posted, not called, so the action waits until initialisation has returned and the loop
        // fetches messages.
        PostMessage(kRunAction);
        return TRUE;
    }
    bool OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override {
        if (msg == kRunAction) {
            if (action_)
                action_(*this);
            result = 0;
            return true;
        }
        return CDialog::OnMessage(msg, wp, lp, result);
    }

private:
    std::function<void(Form&)> action_;
    bool swallowEscape_;
};

// Posting lets the action return first; the loop handles the click afterwards.
void PostClick(CWnd* dialog, int id) {
    ::PostMessageA(::GetDlgItem(*dialog, id), BM_CLICK, 0, 0);
}

TEST(Dialog, ModalLoopExchangesDataAndEndsWithTheButtonsResult) {
    Form form([](Form& f) {
        EXPECT_EQ(f.edit.GetWindowText(), "initial");
        EXPECT_EQ(::IsDlgButtonChecked(f, IDC_AGREE), BST_CHECKED);
        f.edit.SetWindowText("typed");
        ::CheckDlgButton(f, IDC_AGREE, BST_UNCHECKED);
        // Comes last because OK reads the controls back into the members.
        PostClick(&f, IDOK);
    });
    form.name = "initial";
    form.agree = 1;
    EXPECT_EQ(form.DoModal(), IDOK);
    EXPECT_EQ(form.name, "typed");
    EXPECT_EQ(form.agree, 0);
    EXPECT_EQ(form.m_hWnd, nullptr);
}

TEST(Dialog, EscapeCancelsUnlessPreTranslateMessageSwallowsIt) {
    for (bool swallow : {false, true}) {
        // Both messages are queued, Escape first. Unswallowed, Escape ends the dialog with
        // IDCANCEL before the click counts; swallowed, the click ends it with IDOK.
        Form form(
            [](Form& f) {
                f.edit.SetFocus();
                ::PostMessageA(f.edit, WM_KEYDOWN, VK_ESCAPE, 0);
                PostClick(&f, IDOK);
            },
            swallow);
        EXPECT_EQ(form.DoModal(), swallow ? IDOK : IDCANCEL) << swallow;
    }
}

TEST(Dialog, ModelessDialogEndsByDestroyingItsWindow) {
    Form form(nullptr);
    ASSERT_TRUE(form.Create(IDD_FORM));
    // Kept in a local because the object's own handle is null once the window is destroyed.
    HWND hwnd = form.m_hWnd;
    ASSERT_TRUE(::IsWindow(hwnd));
    EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), &form);
    // Sends what a click on Cancel would send. SendMessage returns after the handling, so the
    // window must be gone by the next line.
    form.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(::GetDlgItem(hwnd, IDCANCEL)));
    EXPECT_FALSE(::IsWindow(hwnd));
    EXPECT_EQ(form.m_hWnd, nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), nullptr);
}

// A dialog opened without a parent disables the window that was active when it started,
// also when that window is a pop-up of a hidden main window, and enables it when it ends.
TEST(Dialog, ModalDialogWithoutParentDisablesTheActiveWindowUntilItEnds) {
    for (bool hiddenMainWindow : {false, true}) {
        CWinApp app;
        Form main(nullptr);
        if (hiddenMainWindow) {
            ASSERT_TRUE(main.Create(IDD_FORM));
            app.m_pMainWnd = &main;
        }
        bool outerDisabled = false;
        bool mainLeftAlone = true;
        HWND outerWindow = nullptr;
        Form outer([&](Form& o) {
            outerWindow = o.m_hWnd;
            Form inner([&](Form& i) {
                outerDisabled = !::IsWindowEnabled(o);
                if (hiddenMainWindow)
                    mainLeftAlone = !::IsWindowVisible(main);
                PostClick(&i, IDOK);
            });
            EXPECT_EQ(inner.DoModal(), IDOK);
            EXPECT_TRUE(::IsWindowEnabled(o)) << hiddenMainWindow;
            PostClick(&o, IDOK);
        });
        EXPECT_EQ(outer.DoModal(), IDOK);
        EXPECT_TRUE(outerDisabled) << hiddenMainWindow;
        EXPECT_TRUE(mainLeftAlone);
        if (hiddenMainWindow) {
            EXPECT_TRUE(::IsWindowEnabled(main));
            main.DestroyWindow();
        }
        app.m_pMainWnd = nullptr;
    }
}

class HelpCountingApp : public CWinApp {
public:
    void WinHelp(DWORD_PTR, UINT) override { ++requests; }
    int requests = 0;
};

HelpCountingApp* g_helpApp = nullptr;
int g_helpTicks = 0;

// Ends the form once both requests arrived (or after a few seconds without them).
void CALLBACK EndWhenHelped(HWND form, UINT, UINT_PTR timer, DWORD) {
    if (g_helpApp->requests >= 2 || ++g_helpTicks > 300) {
        ::KillTimer(form, timer);
        ::PostMessageA(::GetDlgItem(form, IDOK), BM_CLICK, 0, 0);
    }
}

// F1 in a dialog's control and the help command both reach the application's WinHelp.
TEST(Dialog, F1AndTheHelpCommandReachTheApplicationsWinHelp) {
    HelpCountingApp app;
    g_helpApp = &app;
    Form form([](Form& f) {
        f.edit.SetFocus();
        // What the system makes of a pressed F1 for the window with the focus.
        constexpr UINT kKeyF1 = 0x004D;
        ::PostMessageA(f.edit, kKeyF1, 0, 0);
        ::PostMessageA(f, WM_COMMAND, MAKEWPARAM(ID_HELP, 0), 0);
        ::SetTimer(f, 1, 10, EndWhenHelped);
    });
    EXPECT_EQ(form.DoModal(), IDOK);
    EXPECT_EQ(app.requests, 2);
    g_helpApp = nullptr;
}

class CountingButton : public CButton {
public:
    int drawn = 0;
    void DrawItem(DRAWITEMSTRUCT* item) override {
        ++drawn;
        ::FillRect(item->hDC, &item->rcItem, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    }
};

TEST(Window, OwnerDrawingIsReflectedToTheControlsObject) {
    Form form(nullptr);
    ASSERT_TRUE(form.Create(IDD_FORM));
    // A hidden window is not painted, so the button would get no draw request.
    form.ShowWindow(SW_SHOW);
    CountingButton button;
    ASSERT_TRUE(button.SubclassDlgItem(IDC_OWNER_DRAWN, &form));
    // RDW_UPDATENOW paints before the call returns, so no message loop is needed. Windows sends
    // the draw request to the parent, which has to pass it on to the button's object.
    button.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_GT(button.drawn, 0);
    // A window without an object of its own gets a temporary one for its handle.
    HWND edit = ::GetDlgItem(form, IDC_NAME);
    CWnd* temporary = CWnd::FromHandle(::GetDlgItem(form, IDC_AGREE));
    ASSERT_NE(temporary, nullptr);
    EXPECT_EQ(temporary->m_hWnd, ::GetDlgItem(form, IDC_AGREE));
    EXPECT_EQ(CWnd::FromHandlePermanent(temporary->m_hWnd), nullptr);
    EXPECT_EQ(CWnd::FromHandle(edit), &form.edit);
    // Destroying the parent destroys its child windows too; the button object lives on, but
    // without a handle.
    form.DestroyWindow();
    EXPECT_EQ(button.m_hWnd, nullptr);
}

} // namespace

namespace {

class TestApp : public CWinApp {
public:
    explicit TestApp(bool start) : start_(start) {}
    BOOL InitInstance() override {
        // The quit message is queued before the loop begins, so the loop ends at once with code 5.
        if (start_)
            ::PostQuitMessage(5);
        return start_;
    }
    int ExitInstance() override {
        exited = true;
        // Two distinct values show which path was taken: 5 travels through the quit message, 7
        // comes from here after a failed start.
        return start_ ? ExitCode() : 7;
    }
    bool exited = false;

private:
    bool start_;
};

TEST(WinApp, RunsItsLoopOnlyAfterASuccessfulStartAndAlwaysExits) {
    for (bool start : {true, false}) {
        TestApp app(start);
        // The current application is the living TestApp: set once it is constructed, and null
        // again after the loop has destroyed the last one.
        EXPECT_EQ(AfxGetApp(), &app);
        EXPECT_EQ(AfxWinMain(), start ? 5 : 7);
        EXPECT_TRUE(app.exited);
    }
    EXPECT_EQ(AfxGetApp(), nullptr);
}

} // namespace
