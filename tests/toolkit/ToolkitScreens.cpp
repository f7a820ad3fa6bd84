// Renders each dialog of the toolkit and saves what the screen shows of it as a BMP file
// in the folder given as the argument.
#include "src/toolkit/SkinButton.h"
#include "src/toolkit/TextLabel.h"
#include "tests/toolkit/ToolkitSkin.h"
#include "tests/toolkit/ToolkitSupport.h"

#include <cstdio>
#include <string>

namespace {

// Set once by main before the first picture; Save adds the backslash, so it is given without one.
std::string folder;

void Save(HWND window, const char* name) {
    std::string path = folder + "\\" + name + ".bmp";
    // Let the screen catch up with the last drawing.
    PumpFor(400);
    // A failed save is reported and the run goes on with the next picture.
    if (!SaveWindowImage(window, path.c_str()))
        std::fprintf(stderr, "cannot save %s\n", path.c_str());
}

void Box(const char* name, const char* text, DWORD flags, UINT image) {
    // The action runs inside the box's modal loop. The click is posted, not sent, so it is handled
    // after the action has returned; without it DoModal would wait for a person.
    DrivenBox box([name](DrivenBox& b) {
        Save(b, name);
        b.Second().PostMessage(BM_CLICK);
    });
    box.SetMessage(text, "Tessary", flags, image);
    box.DoModal();
}

void Buttons() {
    // Declared before the dialog so that they outlive the windows they subclass.
    CSkinButton buttons[6];
    const int ids[6] = {IDC_CHECK, IDC_RADIO1, IDC_RADIO2, IDC_RADIO3, IDC_PUSH, IDC_DEFAULT};
    TestSkinDialog dialog(IDD_BUTTON_TEST, [&](TestSkinDialog& d) {
        for (int i = 0; i < 6; ++i) {
            buttons[i].SubclassDlgItem(ids[i], &d);
            buttons[i].SetStyle(0, true, 0, false, 3, 22);
            buttons[i].SetTextColor(RGB(0, 0, 0));
            buttons[i].SetCaption(buttons[i].GetWindowText(), 0, 0);
            SetStandardBitmaps(buttons[i]);
        }
        d.AddAnchoredControl(IDC_DEFAULT, "IDS_DEFAULT", 100, 124, 200, 325, false);
        d.AddAnchoredControl(IDC_PUSH, "IDS_PUSH", 100, 124, 100, 200, false);
        d.SetAnchorFlags(IDC_DEFAULT, CLayoutItem::kRight | CLayoutItem::kBottom, 10);
        // Refers to IDC_DEFAULT, which has been added by this point.
        d.SetAnchor(IDC_PUSH, IDC_DEFAULT, 8);
    });
    dialog.Open();
    // Checks the check box and, at index 2, the second radio button, so the picture holds both
    // checked and unchecked ones.
    buttons[0].SendMessage(BM_SETCHECK, 1);
    buttons[2].SendMessage(BM_SETCHECK, 1);
    Save(dialog, "buttons");
}

} // namespace

int main(int argc, char** argv) {
    // Without an argument the pictures go to the current folder.
    folder = argc > 1 ? argv[1] : ".";
    Buttons();
    Box("messagebox-short", "The drive is ready.", 0x11, 0);
    Box("messagebox-ok-only", "The settings were saved.", 0x01, 0);
    Box("messagebox-image", "Please insert the drive and wait\nuntil it is ready.", 0x11,
        IDG_IMAGE);
    Box("messagebox-long",
        "This is a long message that spans several lines so that the taller background "
        "is chosen.\nIt has a second paragraph.\nAnd a third one, to show the wrapping "
        "of the label over the picture.",
        0x11, IDG_IMAGE);
    return 0;
}
