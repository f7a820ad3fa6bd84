#pragma once

#include "src/toolkit/SkinDialog.h"
#include "src/toolkit/TextLabel.h"

// The panel that folds out below the login dialog and shows the password hint stored on the
// device. A modeless child of the login dialog.
class CQVLoginHint : public CSkinDialog {
public:
    static constexpr UINT kTemplateId = 142;
    static constexpr int kHintId = 1004;

    explicit CQVLoginHint(CWnd* parent);
    ~CQVLoginHint() override = default;

    // Shows the device's hint, every "&" as itself.
    void LoadHint();
    BOOL PreTranslateMessage(MSG* msg) override;
    // The hint with every "&" doubled, so that a label shows it literally.
    static CString LiteralAmpersands(const CString& text);

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void LoadBackground() override;

private:
    CTextLabel hint_;
};
