#include "source/devices/DeviceWindowNotifier.h"

CDeviceWindowNotifier::CDeviceWindowNotifier() {
    StartListening();
}

CDeviceWindowNotifier::~CDeviceWindowNotifier() {
    StopListening();
}

void CDeviceWindowNotifier::Post(UINT message, CSDKDevice& device) {
    CLockGuard guard(m_lock);
    // Entries are never erased, so size plus one is always free.
    int number = static_cast<int>(m_notifications.size()) + 1;
    m_notifications.emplace(number, device);
    for (HWND window : m_windows)
        if (::IsWindow(window))
            ::PostMessageA(window, message, static_cast<WPARAM>(number), 0);
}

void CDeviceWindowNotifier::AddWindow(HWND window) {
    CLockGuard guard(m_lock);
    m_windows.push_back(window);
}

void CDeviceWindowNotifier::RemoveWindow(HWND window) {
    CLockGuard guard(m_lock);
    m_windows.remove(window);
}

std::size_t CDeviceWindowNotifier::Notifications() {
    CLockGuard guard(m_lock);
    return m_notifications.size();
}
