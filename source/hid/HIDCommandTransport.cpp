#include "source/hid/HIDCommandTransport.h"

#include "source/hid/HIDChannel.h"
#include "source/hid/HIDCommandHeader.h"
#include "source/hid/ProcessHIDChannel.h"

bool CHIDCommandTransport::exec(CDeviceHandle& handle, CDeviceCommand& command) {
    CHIDChannel* channel = m_channel ? m_channel : CProcessHIDChannel::Instance()->Get();
    if (channel == nullptr)
        return false;
    CHIDCommandHeader header(command);
    return channel->execute(handle, header);
}
