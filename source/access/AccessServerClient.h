#pragma once
#include <windows.h>

// COM on the calling thread: 0 when the library initialised it on this thread before or
// does now; otherwise what CoInitialize answered (1 when someone else initialised it, and
// that thread is not remembered). The library never uninitialises COM.
HRESULT EnsureComInitialised();

// The class of the access server: the configured one unless replaced.
void SetAccessServerClass(const CLSID& clsid);

// Whether the access server's object can be created (it is released at once).
bool CanCreateAccessServer();

// A handle on the path opened by the maker's access server for this process, or
// INVALID_HANDLE_VALUE when the server is missing or opened nothing.
HANDLE OpenDeviceThroughAccessServer(const char* path);
