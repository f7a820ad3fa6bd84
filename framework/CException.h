#pragma once

#include <windows.h>

// Base of the exceptions the application throws and catches by pointer.
class CException {
public:
    virtual ~CException() = default;
    // Writes a description into buffer (at most size characters with the NUL).
    virtual BOOL GetErrorMessage(char* buffer, UINT size, UINT* helpContext = nullptr) const;
    // Ends an exception caught by pointer.
    void Delete() { delete this; }
};
