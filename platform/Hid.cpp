#include "platform/Hid.h"

namespace platform {

void HidD_GetHidGuid(LPGUID guid) { ::HidD_GetHidGuid(guid); }

BOOLEAN HidD_GetAttributes(HANDLE device, PHIDD_ATTRIBUTES attributes) {
    return ::HidD_GetAttributes(device, attributes);
}

BOOLEAN HidD_GetProductString(HANDLE device, PVOID buffer, ULONG length) {
    return ::HidD_GetProductString(device, buffer, length);
}

BOOLEAN HidD_GetSerialNumberString(HANDLE device, PVOID buffer, ULONG length) {
    return ::HidD_GetSerialNumberString(device, buffer, length);
}

BOOLEAN HidD_GetManufacturerString(HANDLE device, PVOID buffer, ULONG length) {
    return ::HidD_GetManufacturerString(device, buffer, length);
}

BOOLEAN HidD_GetPreparsedData(HANDLE device, PHIDP_PREPARSED_DATA* data) {
    return ::HidD_GetPreparsedData(device, data);
}

BOOLEAN HidD_FreePreparsedData(PHIDP_PREPARSED_DATA data) {
    return ::HidD_FreePreparsedData(data);
}

NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA data, PHIDP_CAPS caps) {
    return ::HidP_GetCaps(data, caps);
}

NTSTATUS HidP_GetSpecificValueCaps(HIDP_REPORT_TYPE type, USAGE usagePage, USHORT linkCollection,
                                   USAGE usage, PHIDP_VALUE_CAPS caps, PUSHORT count,
                                   PHIDP_PREPARSED_DATA data) {
    return ::HidP_GetSpecificValueCaps(type, usagePage, linkCollection, usage, caps, count, data);
}

HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator, HWND parent, DWORD flags) {
    return ::SetupDiGetClassDevsA(classGuid, enumerator, parent, flags);
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA info, const GUID* interfaceGuid,
                                 DWORD index, PSP_DEVICE_INTERFACE_DATA interfaceData) {
    return ::SetupDiEnumDeviceInterfaces(set, info, interfaceGuid, index, interfaceData);
}

BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA interfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD size,
                                      PDWORD required, PSP_DEVINFO_DATA info) {
    return ::SetupDiGetDeviceInterfaceDetailA(set, interfaceData, detail, size, required, info);
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) { return ::SetupDiDestroyDeviceInfoList(set); }

} // namespace platform
