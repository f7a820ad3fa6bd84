/*
 * Wraps the command in a header and sends it over the given HID channel, else the platform's;
 * without either it fails.
 */
#include "source/HIDCommandTransport.h"

#include "source/HIDChannel.h"
#include "source/HIDCommandHeader.h"
#include "source/OSPlatform.h"

bool CHIDCommandTransport::exec(CDeviceHandle& handle, CDeviceCommand& command) {
    CHIDChannel* channel = m_channel ? m_channel : COSPlatform::Instance()->GetHIDChannel();
    if (channel == nullptr)
        return false;
    CHIDCommandHeader header(command);
    return channel->execute(handle, header);
}
