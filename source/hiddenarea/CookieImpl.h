#pragma once
// "Cookie API": named text values (cookies) in a device's hidden area, each addressed by a
// section and an entry name. Every operation runs under the device's cross-process cookie
// mutex, opens the area, works through the directory, flushes what it changed and forgets
// every cached page.
#include "source/access/DeviceDescriptor.h"
#include "source/api/APIObjects.h"
#include "source/base/ResultCodes.h"

#include <windows.h>

#include <memory>

class CHADirectory;
class CHAStore;
class CNamedMutex;

class CCookieImpl : public CAPIBase {
public:
    static constexpr const char* kName = kCookieApiName;
    // Followed by the device's serial.
    static constexpr const char* kMutexPrefix = "__IVX_JEU_DZZLWQ_MGSK_PPIV__";
    // Another thread or process using the device's hidden area, on the program's clock.
    static constexpr DWORD kLockWaitMs = 60000;

    static constexpr int kWriteFailed = result::kWriteFailed;
    // The mutex was not given within kLockWaitMs; nothing was read or written.
    static constexpr int kLockTimedOut = result::kFailed;

    CCookieImpl();
    ~CCookieImpl() override;
    CCookieImpl& operator=(const CCookieImpl&) = delete;
    // A new object for the same device, with a lock, store and directory of its own.
    CAPIBase* clone() const override;
    // Replaces the lock, store and directory by new ones for the device. No command is sent.
    void attach(CDeviceImpl* device) override;

    // 0 stored; 28 no room (also when the area cannot be read); 32 a format newer than
    // version 2 (nothing written); 1 a page write failed at the flush; 3 the lock timed out;
    // 9 not attached; 39 a null text.
    int setCookie(const char* section, const char* entry, const char* value);
    // 0 with the value and its NUL in the buffer (length left as passed); 30 no such cookie
    // (also when the area cannot be read); 38 with the needed length written back when the
    // length is below the value's length plus 1; 32, 3, 9 as above; 39 a null text or
    // buffer, or a length of 0.
    int getCookie(const char* section, const char* entry, char* buffer, unsigned& length);

private:
    class COperation;
    CCookieImpl(const CCookieImpl& other);

    // The store's copy of the device's record, taken afresh under the lock for every
    // operation (paths and status change while the device object lives).
    CDeviceDescriptor m_descriptor;
    std::unique_ptr<CHAStore> m_store;
    std::unique_ptr<CHADirectory> m_directory;
    std::unique_ptr<CNamedMutex> m_lock;
};
