#include "source/devices/DeviceListener.h"

#include "source/base/Logger.h"
#include "source/devices/DevicePollThread.h"
#include "source/devices/DeviceRegistry.h"
#include "source/devices/PKTSDK.h"

void CListenerAdapter::OnEvent(CPKTSDK*, CSDKDevice& device, int& code) {
    switch (code) {
    case CDeviceRegistry::kConnected:
        m_listener.DeviceConnected(device);
        break;
    case CDeviceRegistry::kDisconnected:
        m_listener.DeviceDisconnected(device);
        break;
    case CDeviceRegistry::kReconnected:
        m_listener.DeviceReconnected(device);
        break;
    default:
        break;
    }
}

CDeviceListener::CDeviceListener() : m_adapter(std::make_unique<CListenerAdapter>(*this)) {}

CDeviceListener::~CDeviceListener() {
    if (m_adapter->Listening())
        PKT_ERROR("CDeviceListener - destroyed while listening: the derived destructor must call "
                  "StopListening");
    StopListening();
}

void CDeviceListener::StartListening() {
    CDevicePollThread* thread = CDevicePollThread::Instance();
    if (!thread->isRunning())
        thread->start();
    m_adapter->SetListening(true);
    thread->QueueListener(m_adapter.get());
}

void CDeviceListener::StopListening() {
    m_adapter->SetListening(false);
    m_adapter->CountStop();
    if (CDevicePollThread* thread = CDevicePollThread::Live())
        thread->DropListener(m_adapter.get());
    CPKTSDK::Instance()->RemoveListener(m_adapter.get());
}
