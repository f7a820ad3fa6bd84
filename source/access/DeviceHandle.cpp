/*
 * Opens one of a descriptor's device paths and keeps the result until Close. On Windows Me the
 * path text is parsed into an adapter number, which then sits in the handle field; elsewhere the
 * path goes to CreateFileA and, from Windows 2000 on, to the access server if that fails.
 * m_isAdapter records which of the two the field holds.
 */
#include "source/access/DeviceHandle.h"

#include "platform/Device.h"
#include "source/access/AccessServerClient.h"
#include "source/access/DeviceDescriptor.h"
#include "source/access/DirectAccess.h"
#include "source/base/Logger.h"
#include "source/access/OSPlatform.h"

#include <cctype>
#include <cstring>

CDeviceHandle::CDeviceHandle(CDeviceDescriptor& descriptor, bool owns, DWORD access, DWORD share,
                             DWORD flags)
    : m_descriptor(descriptor), m_access(access), m_share(share), m_flags(flags), m_owns(owns) {}

CDeviceHandle::~CDeviceHandle() {
    if (m_owns && IsOpen())
        Close();
}

bool CDeviceHandle::ParseAspiAddress(const char* path, int& adapter) {
    if (path == nullptr || std::strlen(path) != 6 || std::strncmp(path, "000", 3) != 0)
        return false;
    int value = 0;
    for (int i = 3; i < 6; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(path[i])))
            return false;
        value = value * 10 + (path[i] - '0');
    }
    // Three digits can reach 999, so the range needs its own test: "000012" gives 12, "000256" is
    // refused. adapter is written only on success.
    if (value > 255)
        return false;
    adapter = value;
    return true;
}

HANDLE CDeviceHandle::Open(int kind, int wantedIndex) {
    if (IsOpen())
        return m_handle;
    const char* path = m_descriptor.GetPath(kind, wantedIndex);
    int type = COSPlatform::Instance()->GetType();
    if (type == COSPlatform::kWindowsMe) {
        int adapter = 0;
        if (!ParseAspiAddress(path, adapter)) {
            PKT_DEBUG("CDeviceHandle::Open - no ASPI address in the device path");
            return INVALID_HANDLE_VALUE;
        }
        // Adapter 0 becomes a null handle value, which still counts as open because IsOpen
        // compares only with INVALID_HANDLE_VALUE.
        m_handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(adapter));
        m_isAdapter = true;
        return m_handle;
    }
    if (path[0] == 0)
        return INVALID_HANDLE_VALUE;
    m_handle =
        platform::CreateFileA(path, m_access, m_share, nullptr, OPEN_EXISTING, m_flags, nullptr);
    if (m_handle == INVALID_HANDLE_VALUE && type >= COSPlatform::kWindows2000 &&
        IsDirectAccessAvailable())
        m_handle = OpenDeviceThroughAccessServer(path);
    return m_handle;
}

int CDeviceHandle::Close() {
    if (!IsOpen())
        return -1;
    // The fields are reset before the system call, so a second Close returns -1 whatever
    // CloseHandle reported.
    HANDLE handle = m_handle;
    bool isAdapter = m_isAdapter;
    m_handle = INVALID_HANDLE_VALUE;
    m_isAdapter = false;
    // An ASPI adapter number is no system handle.
    if (isAdapter)
        return 1;
    return platform::CloseHandle(handle);
}

std::unique_ptr<CDeviceHandle> CDeviceHandle::Clone() const {
    auto clone = std::make_unique<CDeviceHandle>(m_descriptor, m_owns, m_access, m_share, m_flags);
    // The clone opens a handle of its own, which can fail; callers have to check IsOpen on the
    // result.
    if (IsOpen())
        clone->Open(0, -1);
    return clone;
}
