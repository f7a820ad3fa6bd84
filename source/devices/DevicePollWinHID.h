#pragma once
#include "source/devices/DevicePollImpl.h"

#include <windows.h>
#include <dbt.h>

#include <cstdint>

// The Windows poller: a scan of the drive letters at start-up and after a resume, and the
// device-change messages of volumes and HID interfaces, received by a hidden window of the
// poll thread. The window lives from start to stop, on the poll thread.
class CDevicePollWinHID : public CDevicePollImpl {
public:
    static constexpr char kClassName[] = "CDevicePollWinHID";
    static constexpr std::uint32_t kVolumeMaskLimit = 0x4000000; // bits A to Z only

    CDevicePollWinHID() = default;
    ~CDevicePollWinHID() override;

    void start() override;
    void stop() override;
    void pump() override;

    HWND Window() const { return m_window; }
    // Whether the window was registered for HID interface notifications (the NT family).
    bool ReceivesHidNotifications() const { return m_notification != nullptr; }

    void deviceArrivel(std::uint32_t unitMask);
    void deviceArrivel(const DEV_BROADCAST_DEVICEINTERFACE_A& broadcast);
    void deviceRemoval(std::uint32_t unitMask);
    void hidRemoval(const DEV_BROADCAST_DEVICEINTERFACE_A& broadcast);
    static bool identifyHidDevice(CDeviceDescriptor& descriptor);
    void scanDrives();

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void createWindow();
    void destroyWindow();
    void handleDeviceChange(WPARAM event, const DEV_BROADCAST_HDR* header);

    HWND m_window = nullptr;
    HDEVNOTIFY m_notification = nullptr;
};

class COSPlatform;

// A new poller for the platform's system, the caller's to delete; none for a system without
// one.
CDevicePollImpl* CreatePollImplementation(const COSPlatform& platform);
