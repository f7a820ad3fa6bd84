/* The template of the simulated Windows 98 storage driver's file: only its version resource
   matters; the simulator copies it into the system folder with the configured version. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
