#include "source/accessmode/DeviceValidator.h"

#include "source/access/DeviceHandle.h"

int CDeviceValidator::Validate(CDeviceHandle& handle, CDeviceDescriptor* descriptor) {
    if (!handle.IsOpen())
        return kNoAccess;
    return Check(handle, descriptor);
}
