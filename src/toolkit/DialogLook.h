#pragma once
// The look the skinned dialogs share: their push buttons, their white labels, and how a
// small dialog comes up.
#include "src/toolkit/SkinButton.h"
#include "src/toolkit/TextLabel.h"

#include <windows.h>

// The text of string id in the chosen language.
CString LoadBoxString(UINT id);

// The width the dialogs give the "OK" caption.
constexpr int kOkCaptionWidth = 8;

// Gives a skinned push button the dialogs' look: embossed, with a black caption from the
// message strings, captionWidth wide (0: the text's own width), and the standard bitmaps.
void PreparePushButton(CSkinButton& button, UINT captionId, int captionWidth = 0);

// Shows the message string textId in white on the dialog's background.
void PrepareWhiteLabel(CTextLabel& label, UINT textId);

// Brings the dialog to the foreground at the z-order place (HWND_TOPMOST or HWND_NOTOPMOST)
// and centres it.
void BringToFront(CWnd& dialog, HWND order);
