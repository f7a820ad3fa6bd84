#pragma once
// The simulated machine behind the seam. The shipped program holds no simulator: when
// TESSARY_SIMULATOR names a machine folder, the seam loads the simulation DLL
// (tessary-simulation.dll, built for the tests and tools/run only) from the absolute path
// that TESSARY_SIMULATION_DLL gives, and calls the functions of its table in place of
// Win32's. Test programs link the same table in (tessary_simulation_linked) and never load
// the DLL.
//
// The table is plain C: function pointers with the Win32 signatures of the seam's functions
// and buffers that the caller owns. No C++ object crosses it, since the DLL has a heap and a
// runtime of its own. Each function answers what belongs to the simulated machine and passes
// everything else to Win32 itself.
#include <windows.h>

#include <dbt.h>
extern "C" {
#include <hidsdi.h>
}
#include <setupapi.h>

#include <cstdint>

#include "platform/Clock.h"

namespace platform::simulation {

// Grows by one with every change of the table; a DLL of another version is not used.
inline constexpr uint32_t kTableVersion = 1;

struct Table {
    uint32_t version; // kTableVersion of the module that filled it
    uint32_t size;    // sizeof(Table) there

    // Binds the process to the machine that TESSARY_SIMULATOR names and starts its watcher.
    // clock is the program's clock, which the DLL's follows (its speed factor included); null
    // for a linked table, which shares the program's clock already. FALSE when the variable
    // names no machine: then nothing else of the table is called.
    BOOL (*bind)(const ClockFunctions* clock);
    // Stops the watcher; called once, when the process starts to exit.
    void (*unbind)();

    // platform/Device.h
    HANDLE (*CreateFileA)(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD flags, HANDLE templateFile);
    BOOL (*CloseHandle)(HANDLE handle);
    BOOL (*DeviceIoControl)(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                            DWORD outSize, LPDWORD returned, LPOVERLAPPED overlapped);
    BOOL (*ReadFile)(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read,
                     LPOVERLAPPED overlapped);
    BOOL (*ReadFileEx)(HANDLE file, LPVOID buffer, DWORD size, LPOVERLAPPED overlapped,
                       LPOVERLAPPED_COMPLETION_ROUTINE completion);
    BOOL (*WriteFile)(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written,
                      LPOVERLAPPED overlapped);
    BOOL (*CancelIo)(HANDLE file);
    UINT (*GetDriveTypeA)(LPCSTR root);
    DWORD (*GetLogicalDriveStringsA)(DWORD size, LPSTR buffer);
    DWORD (*GetLogicalDrives)();
    BOOL (*GetVolumeInformationA)(LPCSTR root, LPSTR volumeName, DWORD volumeNameSize,
                                  LPDWORD serialNumber, LPDWORD maxComponentLength,
                                  LPDWORD fileSystemFlags, LPSTR fileSystemName,
                                  DWORD fileSystemNameSize);
    DWORD (*GetCurrentDirectoryA)(DWORD size, LPSTR buffer);
    BOOL (*SetCurrentDirectoryA)(LPCSTR path);
    int (*access)(const char* path, int mode);
    HDEVNOTIFY (*RegisterDeviceNotificationA)(HANDLE recipient, LPVOID filter, DWORD flags);
    BOOL (*UnregisterDeviceNotification)(HDEVNOTIFY notification);
    HMODULE (*LoadLibraryA)(LPCSTR name);
    FARPROC (*GetProcAddress)(HMODULE module, LPCSTR name);
    BOOL (*FreeLibrary)(HMODULE module);

    // platform/Hid.h
    void (*HidD_GetHidGuid)(LPGUID guid);
    BOOLEAN (*HidD_GetAttributes)(HANDLE device, PHIDD_ATTRIBUTES attributes);
    BOOLEAN (*HidD_GetProductString)(HANDLE device, PVOID buffer, ULONG length);
    BOOLEAN (*HidD_GetSerialNumberString)(HANDLE device, PVOID buffer, ULONG length);
    BOOLEAN (*HidD_GetManufacturerString)(HANDLE device, PVOID buffer, ULONG length);
    BOOLEAN (*HidD_GetPreparsedData)(HANDLE device, PHIDP_PREPARSED_DATA* data);
    BOOLEAN (*HidD_FreePreparsedData)(PHIDP_PREPARSED_DATA data);
    BOOLEAN (*HidD_FlushQueue)(HANDLE device);
    NTSTATUS (*HidP_GetCaps)(PHIDP_PREPARSED_DATA data, PHIDP_CAPS caps);
    NTSTATUS (*HidP_GetSpecificValueCaps)(HIDP_REPORT_TYPE type, USAGE usagePage,
                                          USHORT linkCollection, USAGE usage,
                                          PHIDP_VALUE_CAPS caps, PUSHORT count,
                                          PHIDP_PREPARSED_DATA data);
    HDEVINFO (*SetupDiGetClassDevsA)(const GUID* classGuid, PCSTR enumerator, HWND parent,
                                     DWORD flags);
    BOOL (*SetupDiEnumDeviceInterfaces)(HDEVINFO set, PSP_DEVINFO_DATA info,
                                        const GUID* interfaceGuid, DWORD index,
                                        PSP_DEVICE_INTERFACE_DATA interfaceData);
    BOOL (*SetupDiGetDeviceInterfaceDetailA)(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA interfaceData,
                                             PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail,
                                             DWORD size, PDWORD required, PSP_DEVINFO_DATA info);
    BOOL (*SetupDiDestroyDeviceInfoList)(HDEVINFO set);
};

// The function that the simulation DLL exports by this name gives its table (never null).
inline constexpr char kTableEntry[] = "TessarySimulationTable";
using TableEntry = const Table*(__cdecl*)();

// The table of the machine this process is bound to, or null: TESSARY_SIMULATOR is not set
// or names no machine, or the DLL cannot be loaded or is of another version. Bound once, at
// the first call; unbound when the process starts to exit. Any thread may call it.
const Table* Bound();

// A test program's own table, linked in: used in place of the DLL. Only before the first
// Bound().
void UseLinked(const Table* table);

} // namespace platform::simulation
