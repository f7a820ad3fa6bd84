#pragma once

class CDeviceHandle;
class CDeviceDescriptor;

// Decides whether a device is one of this family and, when it is, fills the identity fields
// of its descriptor.
class CDeviceValidator {
public:
    static constexpr int kValid = 0;
    static constexpr int kNotOurs = 1;
    static constexpr int kNoAccess = 2;

    virtual ~CDeviceValidator() = default;
    // kNoAccess for a handle that is not open, else Check.
    virtual int Validate(CDeviceHandle& handle, CDeviceDescriptor* descriptor);
    virtual int Check(CDeviceHandle& handle, CDeviceDescriptor* descriptor) = 0;
};
