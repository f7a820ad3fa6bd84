#include "source/accessmode/DeviceValidatorHID.h"

#include "platform/Hid.h"
#include "source/access/DeviceHandle.h"
#include "source/accessmode/DeviceIdentity.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr NTSTATUS kHidSuccess = 0x110000; // HIDP_STATUS_SUCCESS
constexpr USHORT kValueCaps = 3;

} // namespace

int CDeviceValidatorHIDBase::Check(CDeviceHandle& handle, CDeviceDescriptor* descriptor) {
    std::uint16_t values[kValueCount] = {};
    if (!ReadCaps(handle.Get(), descriptor, values))
        return kNotOurs;
    return std::equal(std::begin(values), std::end(values), std::begin(config::kHidIdentity))
               ? kValid
               : kNotOurs;
}

bool CDeviceValidatorHID::ReadCaps(HANDLE device, CDeviceDescriptor*,
                                   std::uint16_t (&values)[kValueCount]) {
    PHIDP_PREPARSED_DATA data = nullptr;
    if (platform::HidD_GetPreparsedData(device, &data) != TRUE)
        return false;
    HIDP_CAPS caps = {};
    HIDP_VALUE_CAPS valueCaps[kValueCaps] = {};
    USHORT count = kValueCaps;
    bool ok = platform::HidP_GetCaps(data, &caps) == kHidSuccess &&
              platform::HidP_GetSpecificValueCaps(HidP_Input, 0, 0, 0, valueCaps, &count, data) ==
                  kHidSuccess &&
              count == kValueCaps;
    if (ok) {
        values[0] = caps.NumberInputDataIndices;
        values[1] = caps.NumberOutputDataIndices;
        for (int i = 0; i < kValueCaps; ++i)
            values[2 + i] = valueCaps[i].UsagePage;
    }
    platform::HidD_FreePreparsedData(data);
    return ok;
}
