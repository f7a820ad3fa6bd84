/*
 * Refuses a closed handle with kNoAccess, so Check receives only open ones.
 */
#include "source/DeviceValidator.h"

#include "source/DeviceHandle.h"

int CDeviceValidator::Validate(CDeviceHandle& handle, CDeviceDescriptor* descriptor) {
    if (!handle.IsOpen())
        return kNoAccess;
    return Check(handle, descriptor);
}
