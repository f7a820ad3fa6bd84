#pragma once
#include "source/base/Runnable.h"

#include <windows.h>

#include <cstdint>

class CCommandTransport;
class CDeviceDescriptor;
class CDeviceHandle;
class CSCSIExec;
class CSectorAccess;

// Operations on devices that the library shares.
class CSDKUtils {
public:
    static constexpr int kTooSmall = 38;
    static constexpr int kNoDrive = 40;
    static constexpr int kAccessTries = 20;
    static constexpr DWORD kAccessPauseMs = 200;
    // A device that keeps reporting a sense key is given up after this long.
    static constexpr DWORD kReadyLimitMs = 30000;

    // What the operations reach the device with; by default the running system's.
    struct Environment {
        bool directAccess = false;
        int systemType = 0;
        CSCSIExec* executor = nullptr;
        CCommandTransport* transport = nullptr; // none: the access mode's for the handle
        CSectorAccess* sectors = nullptr;       // none: the access mode's
        static Environment Current();
    };

    // Decided once per process.
    static bool IsDirectAccessAvailable();
    // 0 valid, 1 not of this family, 2 no access; the descriptor's identity may be filled.
    static int ValidateDevice(CDeviceDescriptor& descriptor);
    static int RunValidator(CDeviceHandle& handle, CDeviceDescriptor& descriptor);

    static bool GetConfigFlags(CDeviceHandle& handle, std::uint32_t& flags,
                               const Environment* environment = nullptr);
    static bool GetCapacity(CDeviceHandle& handle, std::uint64_t& bytes,
                            const Environment* environment = nullptr);
    static bool WaitForAccess(CDeviceHandle& handle);
    static bool WaitForReady(CDeviceHandle& handle, const Environment* environment = nullptr);

    // One "X:\" and its NUL per letter of the mask (bit 0 is A, letters up to Z), then one
    // more NUL. 0; 38 with the needed length written back; 40 no letter.
    static int DriveRootsOfMask(std::uint32_t mask, char* buffer, unsigned& length);
    // The bit of the root's drive letter; 0 for none or a first character outside A to Z.
    static std::uint32_t DriveLetterToMask(const char* root);
};
