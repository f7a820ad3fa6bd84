#pragma once
// The seam for HID interfaces. Each function has the signature of the Win32 function of the
// same name and, without a simulated machine, calls it unchanged.
#include <windows.h>

// The HID headers declare no C linkage of their own.
extern "C" {
#include <hidsdi.h>
}
#include <setupapi.h>

namespace platform {

void HidD_GetHidGuid(LPGUID guid);
BOOLEAN HidD_GetAttributes(HANDLE device, PHIDD_ATTRIBUTES attributes);
BOOLEAN HidD_GetProductString(HANDLE device, PVOID buffer, ULONG length);
BOOLEAN HidD_GetSerialNumberString(HANDLE device, PVOID buffer, ULONG length);
BOOLEAN HidD_GetManufacturerString(HANDLE device, PVOID buffer, ULONG length);
BOOLEAN HidD_GetPreparsedData(HANDLE device, PHIDP_PREPARSED_DATA* data);
BOOLEAN HidD_FreePreparsedData(PHIDP_PREPARSED_DATA data);
BOOLEAN HidD_FlushQueue(HANDLE device);
NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA data, PHIDP_CAPS caps);
NTSTATUS HidP_GetSpecificValueCaps(HIDP_REPORT_TYPE type, USAGE usagePage, USHORT linkCollection,
                                   USAGE usage, PHIDP_VALUE_CAPS caps, PUSHORT count,
                                   PHIDP_PREPARSED_DATA data);

HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator, HWND parent, DWORD flags);
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA info, const GUID* interfaceGuid,
                                 DWORD index, PSP_DEVICE_INTERFACE_DATA interfaceData);
BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA interfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD size,
                                      PDWORD required, PSP_DEVINFO_DATA info);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set);

} // namespace platform
