#pragma once

class CDeviceHandle;
class CFormatOptions;
class COperationCallback;

// Lays a file system over the medium a device handle shows.
class CFormatter {
public:
    CFormatter(CDeviceHandle& handle, COperationCallback* callback)
        : m_handle(handle), m_callback(callback) {}
    virtual ~CFormatter() = default;
    CFormatter(const CFormatter&) = delete;
    CFormatter& operator=(const CFormatter&) = delete;

    virtual int format(CFormatOptions& options) = 0;

protected:
    CDeviceHandle& m_handle;
    COperationCallback* m_callback;
};
