#pragma once

// The library's version, as SDKVersion and getLibraryVersion give it.
inline constexpr const char* kLibraryVersion = "4.0.0.44";
