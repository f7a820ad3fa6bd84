#pragma once
// The seam for devices and drives. Each function has the signature of the Win32 function of
// the same name. Without a simulated machine (TESSARY_SIMULATOR unset) each one calls Win32
// unchanged; with one, the simulated drive letters, device paths, HID interfaces and ASPI go
// to the simulator and everything else still goes to Win32. The library and the application
// call these, never the Win32 functions themselves.
#include <windows.h>
#include <dbt.h>

namespace platform {

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flags, HANDLE templateFile);
BOOL CloseHandle(HANDLE handle);
BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                     LPDWORD returned, LPOVERLAPPED overlapped);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read, LPOVERLAPPED overlapped);
BOOL ReadFileEx(HANDLE file, LPVOID buffer, DWORD size, LPOVERLAPPED overlapped,
                LPOVERLAPPED_COMPLETION_ROUTINE completion);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written, LPOVERLAPPED overlapped);
BOOL CancelIo(HANDLE file);

UINT GetDriveTypeA(LPCSTR root);
DWORD GetLogicalDriveStringsA(DWORD size, LPSTR buffer);
DWORD GetLogicalDrives();
BOOL GetVolumeInformationA(LPCSTR root, LPSTR volumeName, DWORD volumeNameSize,
                           LPDWORD serialNumber, LPDWORD maxComponentLength,
                           LPDWORD fileSystemFlags, LPSTR fileSystemName, DWORD fileSystemNameSize);
// The process's current directory. With a simulated machine, a directory on a simulated
// volume is kept by the seam (Win32 cannot enter it) and counts as a handle open on that
// volume: its lock and an unlocked dismount are refused while it is there.
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
BOOL SetCurrentDirectoryA(LPCSTR path);
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);

// The C library's _access on a path (mode 0 exists, 2 write, 4 read, 6 both).
int access(const char* path, int mode);

HDEVNOTIFY RegisterDeviceNotificationA(HANDLE recipient, LPVOID filter, DWORD flags);
BOOL UnregisterDeviceNotification(HDEVNOTIFY notification);

// Module loading: "wnaspi32.dll" is the simulator's while a machine is bound.
HMODULE LoadLibraryA(LPCSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);

} // namespace platform
