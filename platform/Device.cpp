#include "platform/Device.h"

#include <io.h>

namespace platform {

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flags, HANDLE templateFile) {
    return ::CreateFileA(name, access, share, security, disposition, flags, templateFile);
}

BOOL CloseHandle(HANDLE handle) { return ::CloseHandle(handle); }

BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                     DWORD outSize, LPDWORD returned, LPOVERLAPPED overlapped) {
    return ::DeviceIoControl(device, code, in, inSize, out, outSize, returned, overlapped);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read, LPOVERLAPPED overlapped) {
    return ::ReadFile(file, buffer, size, read, overlapped);
}

BOOL ReadFileEx(HANDLE file, LPVOID buffer, DWORD size, LPOVERLAPPED overlapped,
                LPOVERLAPPED_COMPLETION_ROUTINE completion) {
    return ::ReadFileEx(file, buffer, size, overlapped, completion);
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written,
               LPOVERLAPPED overlapped) {
    return ::WriteFile(file, buffer, size, written, overlapped);
}

BOOL CancelIo(HANDLE file) { return ::CancelIo(file); }

UINT GetDriveTypeA(LPCSTR root) { return ::GetDriveTypeA(root); }

DWORD GetLogicalDriveStringsA(DWORD size, LPSTR buffer) {
    return ::GetLogicalDriveStringsA(size, buffer);
}

DWORD GetLogicalDrives() { return ::GetLogicalDrives(); }

BOOL GetVolumeInformationA(LPCSTR root, LPSTR volumeName, DWORD volumeNameSize,
                           LPDWORD serialNumber, LPDWORD maxComponentLength,
                           LPDWORD fileSystemFlags, LPSTR fileSystemName,
                           DWORD fileSystemNameSize) {
    return ::GetVolumeInformationA(root, volumeName, volumeNameSize, serialNumber,
                                   maxComponentLength, fileSystemFlags, fileSystemName,
                                   fileSystemNameSize);
}

int access(const char* path, int mode) { return ::_access(path, mode); }

HDEVNOTIFY RegisterDeviceNotificationA(HANDLE recipient, LPVOID filter, DWORD flags) {
    return ::RegisterDeviceNotificationA(recipient, filter, flags);
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY notification) {
    return ::UnregisterDeviceNotification(notification);
}

HMODULE LoadLibraryA(LPCSTR name) { return ::LoadLibraryA(name); }

FARPROC GetProcAddress(HMODULE module, LPCSTR name) { return ::GetProcAddress(module, name); }

BOOL FreeLibrary(HMODULE module) { return ::FreeLibrary(module); }

} // namespace platform
