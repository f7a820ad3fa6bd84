#pragma once
#include "source/access/CommandTransport.h"

class CHIDChannel;

// Vendor commands as HID report exchanges on the process's HID channel.
class CHIDCommandTransport : public CCommandTransport {
public:
    // Over the given channel; none: the process's channel.
    explicit CHIDCommandTransport(CHIDChannel* channel = nullptr) : m_channel(channel) {}
    bool exec(CDeviceHandle& handle, CDeviceCommand& command) override;

private:
    CHIDChannel* m_channel;
};
