#pragma once

#include "framework/CGdiObject.h"
#include "framework/Controls.h"
#include "src/dialogs/SettingsPage.h"
#include "src/toolkit/TextLabel.h"

#include <cstdint>

class QVOp;

// The settings dialog's secure-area page: a slider sizes the Hushvault in percent of the
// capacity, with a bar picture and the sizes beside it; the password, its confirmation and
// the hint go with it. ProcessOK validates, warns that everything will be erased and runs the
// repartition and format behind the progress dialog.
class CQVSettingsDevice : public CSettingsPage {
public:
    static constexpr UINT kTemplateId = 164;
    static constexpr int kPasswordId = 1018;
    static constexpr int kConfirmationId = 1019;
    static constexpr int kHintId = 1004;
    static constexpr int kSliderId = 1056;
    static constexpr int kTotalSizeId = 1041;
    static constexpr int kSecureSizeId = 1042;
    static constexpr int kNewSizeId = 1043;
    static constexpr int kMaximumReachedId = 1083;
    static constexpr int kSizeBarId = 1022;
    static constexpr int kSliderSteps = 112;

    // What ProcessOK gives: stay on the page; the format finished; the erase warning was declined
    // (a cancel: nothing was formatted).
    static constexpr int kStay = -1;
    static constexpr int kFormatted = 0;
    static constexpr int kDeclined = 2;

    // Device states.
    static constexpr int kNoSecureArea = 1;
    static constexpr int kHasSecureArea = 2;

    explicit CQVSettingsDevice(CWnd* parent);
    ~CQVSettingsDevice() override;

    void UpdateSizes();
    // The page's OK: kStay, kFormatted or kDeclined.
    int ProcessOK();
    bool Validate();
    // Empties the password, confirmation and hint edits.
    void ClearEdits();
    int DeviceState() const { return deviceState_; }
    int MaximumPercent() const { return maximumPercent_; }
    // The filled height of the size bar now.
    int BarFill() const;

    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    bool OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
    void OnPaint() override;

private:
    void RegisterLayout();
    void SetTexts();
    // True when the position was clamped to the maximum.
    bool OnVScroll(int code);
    std::uint64_t SizeAtSlider(bool rounded);
    // Runs the format behind the progress dialog, with the one retry a device in use is
    // offered; false when that retry was declined, else the run's result is set.
    bool RunFormat(const CString& password, const CString& hint, std::uint64_t size,
                   int& result);
    // Reports the run's result: kFormatted or kStay.
    int Finished(int result);
    void Refuse(UINT textId, CWnd& focus);

    CEdit password_;
    CEdit confirmation_;
    CEdit hint_;
    CSliderCtrl slider_;
    CTextLabel totalSize_;
    CTextLabel secureSize_;
    CTextLabel newSize_;
    CTextLabel totalCaption_;
    CTextLabel secureCaption_;
    CTextLabel newCaption_;
    CTextLabel explanation_;
    CTextLabel passwordCaption_;
    CTextLabel confirmationCaption_;
    CTextLabel hintCaption_;
    CTextLabel maximumReached_;
    CTextLabel sizeBar_;
    CTextLabel title_;
    CTextLabel subtitle_;

    std::uint64_t maximumSize_ = 0;
    int maximumPercent_ = 0;
    int deviceState_ = kHasSecureArea;
    QVOp* op_;
    CBrush whiteBrush_;
};
