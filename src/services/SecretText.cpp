#include "src/services/SecretText.h"

#include <windows.h>

void WipeText(CString& text) {
    int length = text.GetLength();
    if (length > 0)
        SecureZeroMemory(text.GetBuffer(length), static_cast<SIZE_T>(length));
    text.Empty();
}
