#pragma once
#include "source/base/CriticalSection.h"
#include "source/base/Singleton.h"

#include <memory>

class CHIDChannel;

// The process's HID report channel, made on first request; its reader thread starts with it.
class CProcessHIDChannel : public CSingleton<CProcessHIDChannel, 1, CCriticalSection> {
public:
    CProcessHIDChannel();
    ~CProcessHIDChannel();
    CProcessHIDChannel(const CProcessHIDChannel&) = delete;
    CProcessHIDChannel& operator=(const CProcessHIDChannel&) = delete;

    CHIDChannel* Get();
    // Ends the channel's reader thread, when there is a channel; the next exchange starts it.
    void Stop();

private:
    CCriticalSection m_lock;
    std::unique_ptr<CHIDChannel> m_channel;
};
