#pragma once
// The result codes of the library's operations; 0 is success.

namespace result {

inline constexpr int kOk = 0;
inline constexpr int kStatusFailed = 1;        // the status command failed, or no firmware version is known
inline constexpr int kWriteFailed = 1;         // the hidden area: a page could not be written
inline constexpr int kFailed = 3;              // opening the device or a command failed
inline constexpr int kReconnectFailed = 6;     // the final reconnection failed
inline constexpr int kDeviceInUse = 7;         // the device's volumes cannot be locked
inline constexpr int kNoDevice = 9;            // no device, an empty handle, or it did not come back in time
inline constexpr int kNoSecureArea = 14;
inline constexpr int kNoSecureSession = 16;    // no secure session was established
inline constexpr int kStepFailed = 17;         // not ready or not accessible after a step, or a format failed
inline constexpr int kHintNotStored = 18;
inline constexpr int kLoggedIn = 19;           // the device is logged in to the secure area
inline constexpr int kConfigurationLocked = 20;
inline constexpr int kNotAvailable = 21;       // interface or feature not available on this device
inline constexpr int kPageFull = 27;           // a hidden-area page is full
inline constexpr int kNoRoom = 28;             // the hidden area has no room for the value
inline constexpr int kNotFound = 30;           // no such value
inline constexpr int kPageWriteFailed = 31;    // a hidden-area page could not be written
inline constexpr int kFormatTooNew = 32;       // the hidden area's format is newer than this library's
inline constexpr int kBufferTooSmall = 38;     // the needed length is written back
inline constexpr int kInvalidArgument = 39;
inline constexpr int kNoDriveLetter = 40;      // no drive letter, or not reopened as a removable disk
inline constexpr int kDeviceTooLarge = 41;     // larger than any split the formatter serves

} // namespace result
