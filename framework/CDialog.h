#pragma once

#include "framework/CWnd.h"

class CDataExchange;

// A dialog from a template resource, run modal (DoModal, with a message loop of its own
// that offers each message to PreTranslateMessage) or modeless (Create).
class CDialog : public CWnd {
public:
    CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    virtual INT_PTR DoModal();
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    // Runs a modal loop for a dialog made with Create, as it stands (shown or hidden, its
    // owner left enabled), until EndDialog; returns the result, -1 without a window.
    INT_PTR RunModalLoop();
    void EndDialog(int result);
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    BOOL PreTranslateMessage(MSG* msg) override;
    UINT GetTemplateId() const { return templateId_; }

protected:
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void DoDataExchange(CDataExchange* dx);
    bool OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;

    CWnd* parent_;

private:
    HWND CreateFromTemplate(HWND owner);
    HWND ModalOwner() const;
    // Dispatches the thread's messages while the modal loop runs and the window exists.
    void PumpWhileModal(HWND hwnd);
    static INT_PTR CALLBACK StartProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

    UINT templateId_;
    bool modalRunning_ = false;
    int modalResult_ = -1;
};

// Moves values between a dialog's controls and its members.
class CDataExchange {
public:
    CDataExchange(CDialog* dialog, BOOL saveAndValidate)
        : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
    CDialog* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
};

// Binds control id to wnd (subclassing it the first time).
void DDX_Control(CDataExchange* dx, int id, CWnd& wnd);
void DDX_Text(CDataExchange* dx, int id, CString& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
