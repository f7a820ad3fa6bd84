#pragma once

// Starts the device library: logging, the long-lived singletons and the poll thread, which
// runs when this returns. May be called again after SDKFini.
void SDKInit();
// Quiets the library: closes the HID handles, stops the poll thread (its window goes with
// it), drops the queued events and releases the device objects.
void SDKFini();
const char* SDKVersion();
