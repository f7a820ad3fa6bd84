#include "source/hid/ProcessHIDChannel.h"

#include "source/hid/HIDChannelWin.h"

CProcessHIDChannel::CProcessHIDChannel() = default;

CProcessHIDChannel::~CProcessHIDChannel() = default;

CHIDChannel* CProcessHIDChannel::Get() {
    CLockGuard guard(m_lock);
    if (!m_channel)
        m_channel = std::make_unique<CHIDChannelWin>();
    return m_channel.get();
}

void CProcessHIDChannel::Stop() {
    CLockGuard guard(m_lock);
    if (m_channel)
        m_channel->stop();
}
