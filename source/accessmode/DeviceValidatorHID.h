#pragma once
#include "source/accessmode/DeviceValidator.h"

#include <windows.h>

#include <cstdint>

// Recognises the device's HID interface by five values of its HID descriptor.
class CDeviceValidatorHIDBase : public CDeviceValidator {
public:
    static constexpr int kValueCount = 5;

    int Check(CDeviceHandle& handle, CDeviceDescriptor* descriptor) override;
    // Input and output data index counts, then the usage pages of the three input value
    // capabilities.
    virtual bool ReadCaps(HANDLE device, CDeviceDescriptor* descriptor,
                          std::uint16_t (&values)[kValueCount]) = 0;
};

// Reads the values with the HID services.
class CDeviceValidatorHID : public CDeviceValidatorHIDBase {
public:
    bool ReadCaps(HANDLE device, CDeviceDescriptor* descriptor,
                  std::uint16_t (&values)[kValueCount]) override;
};
