#pragma once

class CDeviceHandle;
class CFormatOptionsBase;
class COperationCallback;
class CSectorAccess;

// Checks the options' kind and runs the FAT formatter on an open device handle.
class CFormatRunner {
public:

    virtual ~CFormatRunner() = default;
    // 0, or the formatter's code; 39 for options of another kind. The sector access is the
    // access mode's unless one is given.
    int format(CDeviceHandle& handle, CFormatOptionsBase& options, COperationCallback* callback,
               CSectorAccess* sectorAccess = nullptr);
};
