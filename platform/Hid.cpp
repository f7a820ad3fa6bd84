// Each function passes to the bound simulated machine's table when there is one
// (platform/Simulation.h), else to Win32.
#include "platform/Hid.h"

#include "platform/Simulation.h"

namespace platform {

using simulation::Bound;

void HidD_GetHidGuid(LPGUID guid) {
    if (const auto* s = Bound())
        return s->HidD_GetHidGuid(guid);
    ::HidD_GetHidGuid(guid);
}

BOOLEAN HidD_GetAttributes(HANDLE device, PHIDD_ATTRIBUTES attributes) {
    if (const auto* s = Bound())
        return s->HidD_GetAttributes(device, attributes);
    return ::HidD_GetAttributes(device, attributes);
}

BOOLEAN HidD_GetProductString(HANDLE device, PVOID buffer, ULONG length) {
    if (const auto* s = Bound())
        return s->HidD_GetProductString(device, buffer, length);
    return ::HidD_GetProductString(device, buffer, length);
}

BOOLEAN HidD_GetSerialNumberString(HANDLE device, PVOID buffer, ULONG length) {
    if (const auto* s = Bound())
        return s->HidD_GetSerialNumberString(device, buffer, length);
    return ::HidD_GetSerialNumberString(device, buffer, length);
}

BOOLEAN HidD_GetManufacturerString(HANDLE device, PVOID buffer, ULONG length) {
    if (const auto* s = Bound())
        return s->HidD_GetManufacturerString(device, buffer, length);
    return ::HidD_GetManufacturerString(device, buffer, length);
}

BOOLEAN HidD_GetPreparsedData(HANDLE device, PHIDP_PREPARSED_DATA* data) {
    if (const auto* s = Bound())
        return s->HidD_GetPreparsedData(device, data);
    return ::HidD_GetPreparsedData(device, data);
}

BOOLEAN HidD_FreePreparsedData(PHIDP_PREPARSED_DATA data) {
    if (const auto* s = Bound())
        return s->HidD_FreePreparsedData(data);
    return ::HidD_FreePreparsedData(data);
}

BOOLEAN HidD_FlushQueue(HANDLE device) {
    if (const auto* s = Bound())
        return s->HidD_FlushQueue(device);
    return ::HidD_FlushQueue(device);
}

NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA data, PHIDP_CAPS caps) {
    if (const auto* s = Bound())
        return s->HidP_GetCaps(data, caps);
    return ::HidP_GetCaps(data, caps);
}

NTSTATUS HidP_GetSpecificValueCaps(HIDP_REPORT_TYPE type, USAGE usagePage, USHORT linkCollection,
                                   USAGE usage, PHIDP_VALUE_CAPS caps, PUSHORT count,
                                   PHIDP_PREPARSED_DATA data) {
    if (const auto* s = Bound())
        return s->HidP_GetSpecificValueCaps(type, usagePage, linkCollection, usage, caps, count,
                                            data);
    return ::HidP_GetSpecificValueCaps(type, usagePage, linkCollection, usage, caps, count, data);
}

HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator, HWND parent, DWORD flags) {
    if (const auto* s = Bound())
        return s->SetupDiGetClassDevsA(classGuid, enumerator, parent, flags);
    return ::SetupDiGetClassDevsA(classGuid, enumerator, parent, flags);
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA info, const GUID* interfaceGuid,
                                 DWORD index, PSP_DEVICE_INTERFACE_DATA interfaceData) {
    if (const auto* s = Bound())
        return s->SetupDiEnumDeviceInterfaces(set, info, interfaceGuid, index, interfaceData);
    return ::SetupDiEnumDeviceInterfaces(set, info, interfaceGuid, index, interfaceData);
}

BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA interfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD size,
                                      PDWORD required, PSP_DEVINFO_DATA info) {
    if (const auto* s = Bound())
        return s->SetupDiGetDeviceInterfaceDetailA(set, interfaceData, detail, size, required,
                                                   info);
    return ::SetupDiGetDeviceInterfaceDetailA(set, interfaceData, detail, size, required, info);
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) {
    if (const auto* s = Bound())
        return s->SetupDiDestroyDeviceInfoList(set);
    return ::SetupDiDestroyDeviceInfoList(set);
}

} // namespace platform
