#pragma once
#include <windows.h>

#include <memory>

class CDeviceDescriptor;

// An open system handle on one of a descriptor's device paths; on Windows Me the number
// of the ASPI host adapter instead.
class CDeviceHandle {
public:
    static constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
    static constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

    // flags: the file flags of the open, such as FILE_FLAG_OVERLAPPED.
    CDeviceHandle(CDeviceDescriptor& descriptor, bool owns = true, DWORD access = kReadWrite,
                  DWORD share = kShareReadWrite, DWORD flags = 0);
    ~CDeviceHandle();
    CDeviceHandle(const CDeviceHandle&) = delete;
    CDeviceHandle& operator=(const CDeviceHandle&) = delete;

    // Opens the descriptor's path of the kind for the drive index (-1: any); the handle
    // value, INVALID_HANDLE_VALUE when it did not open. An open handle stays as it is.
    HANDLE Open(int kind, int wantedIndex);
    // -1 when not open; otherwise the system call's result (non-zero on success).
    int Close();
    bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return m_handle; }
    CDeviceDescriptor& GetDescriptor() const { return m_descriptor; }
    // A handle over the same descriptor, opened on its kind-0 path when this one is open.
    std::unique_ptr<CDeviceHandle> Clone() const;

    // The host adapter of a Windows Me device path: "000" and three decimal digits, at most
    // 255. False for anything else.
    static bool ParseAspiAddress(const char* path, int& adapter);

private:
    CDeviceDescriptor& m_descriptor;
    HANDLE m_handle = INVALID_HANDLE_VALUE;
    DWORD m_access;
    DWORD m_share;
    DWORD m_flags;
    bool m_owns;
    bool m_isAdapter = false;
};

// Closes the handle when it goes out of scope, whether or not the handle owns it.
class CDeviceHandleGuard {
public:
    explicit CDeviceHandleGuard(CDeviceHandle& handle) : m_handle(handle) {}
    ~CDeviceHandleGuard() { m_handle.Close(); }
    CDeviceHandleGuard(const CDeviceHandleGuard&) = delete;
    CDeviceHandleGuard& operator=(const CDeviceHandleGuard&) = delete;

private:
    CDeviceHandle& m_handle;
};
