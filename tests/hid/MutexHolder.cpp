// hid_mutex_holder SERIAL READY RELEASE: takes the HID mutex of the serial, signals the event
// READY and keeps the mutex until the event RELEASE is signalled.
#include "platform/Clock.h"
#include "source/hid/HIDHandleMgr.h"
#include "source/base/NamedMutex.h"

#include <windows.h>

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    CNamedMutex* mutex = CHIDHandleMgr::Instance()->getMutexOf(argv[1]);
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[2]);
    HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, argv[3]);
    if (!mutex || !ready || !release || mutex->Lock() != 0)
        return 3;
    SetEvent(ready);
    platform::WaitForSingleObject(release, 60000);
    mutex->Unlock();
    return 0;
}
