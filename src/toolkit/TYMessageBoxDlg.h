#pragma once

#include "src/toolkit/DialogLook.h"
#include "src/toolkit/SkinButton.h"
#include "src/toolkit/SkinDialog.h"
#include "src/toolkit/TextLabel.h"

// The application's message box: a skinned modal dialog with a text, one or two buttons
// and an optional picture beside the text. DoModal gives 1 for OK, 2 for the second button.
class CTYMessageBoxDlg : public CSkinDialog {
public:
    static constexpr UINT kTemplateId = 170;
    static constexpr int kTextId = 1086;
    static constexpr UINT kLongBackground = 175;
    static constexpr UINT kShortBackground = 191;
    static constexpr DWORD kBothButtons = 0x11;
    static constexpr DWORD kSecondOnly = 0x10;
    static constexpr DWORD kOkOnly = 0x01;
    static constexpr UINT kOkCaptionId = 1;

    explicit CTYMessageBoxDlg(CWnd* parent);
    ~CTYMessageBoxDlg() override = default;

    void SetMessage(const char* text, const char* title, DWORD flags, UINT imageId);
    void SetMessageIds(UINT textId, UINT titleId, DWORD flags, UINT imageId);
    bool IsLongText() const;
    // A text's weight in 37-character lines, grown by 1.4 above 96 dots per inch.
    static bool IsLongText(const char* text, int dpi);
    bool BothButtonsShown() const { return bothButtons_; }

    BOOL PreTranslateMessage(MSG* msg) override;
    // The swallowed close: Escape and the close command, from the queue or the frame.
    static bool IsCloseRequest(UINT msg, WPARAM wp);

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void LoadBackground() override;
    void OnPaint() override;
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

    CTextLabel text_;
    CSkinButton okButton_;
    CSkinButton secondButton_;
    bool longText_ = false;
    bool hasImage_ = false;
    HICON boxIcon_;
    DWORD flags_ = 0;
    CString message_;
    CString title_;
    UINT secondCaptionId_ = 2;
    bool bothButtons_ = true;
    CGifPicture image_;

private:
    void PrepareButton(CSkinButton& button, UINT captionId);
};

// Shows the message box with the texts of string ids and gives its answer (1 OK, 2 the
// second button).
int ShowMessageBox(CWnd* parent, UINT textId, UINT titleId, DWORD flags, UINT imageId);
