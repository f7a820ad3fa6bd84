// Each function passes to the bound simulated machine's table when there is one
// (platform/Simulation.h), else to Win32.
#include "platform/Device.h"

#include <io.h>

#include "platform/Simulation.h"

namespace platform {

using simulation::Bound;

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flags, HANDLE templateFile) {
    if (const auto* s = Bound())
        return s->CreateFileA(name, access, share, security, disposition, flags, templateFile);
    return ::CreateFileA(name, access, share, security, disposition, flags, templateFile);
}

BOOL CloseHandle(HANDLE handle) {
    if (const auto* s = Bound())
        return s->CloseHandle(handle);
    return ::CloseHandle(handle);
}

BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                     LPDWORD returned, LPOVERLAPPED overlapped) {
    if (const auto* s = Bound())
        return s->DeviceIoControl(device, code, in, inSize, out, outSize, returned, overlapped);
    return ::DeviceIoControl(device, code, in, inSize, out, outSize, returned, overlapped);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read, LPOVERLAPPED overlapped) {
    if (const auto* s = Bound())
        return s->ReadFile(file, buffer, size, read, overlapped);
    return ::ReadFile(file, buffer, size, read, overlapped);
}

BOOL ReadFileEx(HANDLE file, LPVOID buffer, DWORD size, LPOVERLAPPED overlapped,
                LPOVERLAPPED_COMPLETION_ROUTINE completion) {
    if (const auto* s = Bound())
        return s->ReadFileEx(file, buffer, size, overlapped, completion);
    return ::ReadFileEx(file, buffer, size, overlapped, completion);
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
    if (const auto* s = Bound())
        return s->WriteFile(file, buffer, size, written, overlapped);
    return ::WriteFile(file, buffer, size, written, overlapped);
}

BOOL CancelIo(HANDLE file) {
    if (const auto* s = Bound())
        return s->CancelIo(file);
    return ::CancelIo(file);
}

UINT GetDriveTypeA(LPCSTR root) {
    if (const auto* s = Bound())
        return s->GetDriveTypeA(root);
    return ::GetDriveTypeA(root);
}

DWORD GetLogicalDrives() {
    if (const auto* s = Bound())
        return s->GetLogicalDrives();
    return ::GetLogicalDrives();
}

DWORD GetLogicalDriveStringsA(DWORD size, LPSTR buffer) {
    if (const auto* s = Bound())
        return s->GetLogicalDriveStringsA(size, buffer);
    return ::GetLogicalDriveStringsA(size, buffer);
}

BOOL GetVolumeInformationA(LPCSTR root, LPSTR volumeName, DWORD volumeNameSize,
                           LPDWORD serialNumber, LPDWORD maxComponentLength,
                           LPDWORD fileSystemFlags, LPSTR fileSystemName,
                           DWORD fileSystemNameSize) {
    if (const auto* s = Bound())
        return s->GetVolumeInformationA(root, volumeName, volumeNameSize, serialNumber,
                                        maxComponentLength, fileSystemFlags, fileSystemName,
                                        fileSystemNameSize);
    return ::GetVolumeInformationA(root, volumeName, volumeNameSize, serialNumber,
                                   maxComponentLength, fileSystemFlags, fileSystemName,
                                   fileSystemNameSize);
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
    if (const auto* s = Bound())
        return s->GetCurrentDirectoryA(size, buffer);
    return ::GetCurrentDirectoryA(size, buffer);
}

BOOL SetCurrentDirectoryA(LPCSTR path) {
    if (const auto* s = Bound())
        return s->SetCurrentDirectoryA(path);
    return ::SetCurrentDirectoryA(path);
}

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) {
    return ::GetWindowsDirectoryA(buffer, size);
}

int access(const char* path, int mode) {
    if (const auto* s = Bound())
        return s->access(path, mode);
    return ::_access(path, mode);
}

HDEVNOTIFY RegisterDeviceNotificationA(HANDLE recipient, LPVOID filter, DWORD flags) {
    if (const auto* s = Bound())
        return s->RegisterDeviceNotificationA(recipient, filter, flags);
    return ::RegisterDeviceNotificationA(recipient, filter, flags);
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY notification) {
    if (const auto* s = Bound())
        return s->UnregisterDeviceNotification(notification);
    return ::UnregisterDeviceNotification(notification);
}

HMODULE LoadLibraryA(LPCSTR name) {
    if (const auto* s = Bound())
        return s->LoadLibraryA(name);
    return ::LoadLibraryA(name);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    if (const auto* s = Bound())
        return s->GetProcAddress(module, name);
    return ::GetProcAddress(module, name);
}

BOOL FreeLibrary(HMODULE module) {
    if (const auto* s = Bound())
        return s->FreeLibrary(module);
    return ::FreeLibrary(module);
}

} // namespace platform
