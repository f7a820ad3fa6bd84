#pragma once
#include "source/devices/SDKDevice.h"
#include "source/base/CriticalSection.h"
#include "source/base/Singleton.h"
#include "source/devices/DeviceListener.h"

#include <windows.h>

#include <list>
#include <map>

// The library's own listener: numbers every notification and posts it to its windows (none
// are listed in this program): the message, the number as wParam, 0. Starts listening when it
// is built; its operations run on the poll thread.
class CDeviceWindowNotifier : public CDeviceListener, public CSingleton<CDeviceWindowNotifier, 1> {
public:
    static constexpr UINT kConnected = 0x524;
    static constexpr UINT kDisconnected = 0x525;
    static constexpr UINT kReconnected = 0x526;

    CDeviceWindowNotifier();
    ~CDeviceWindowNotifier() override;

    void DeviceConnected(CSDKDevice& device) override { Post(kConnected, device); }
    void DeviceDisconnected(CSDKDevice& device) override { Post(kDisconnected, device); }
    void DeviceReconnected(CSDKDevice& device) override { Post(kReconnected, device); }

    // Numbers the notification (from 1) and posts it to every listed window that exists.
    void Post(UINT message, CSDKDevice& device);
    std::size_t Notifications();
    // Lists a window for the notifications from now on, or takes it off the list.
    void AddWindow(HWND window);
    void RemoveWindow(HWND window);

private:
    CCriticalSection m_lock{LockRank::kWindowNotifier};
    std::map<int, CSDKDevice> m_notifications;
    std::list<HWND> m_windows;
};
