#pragma once
#include "source/access/DeviceDescriptor.h"
#include "source/access/DeviceHandle.h"
#include "source/base/Event.h"

#include <cstdint>

class CDeviceImpl;
class COperationCallback;

// One reconnection: sends the command that makes the device leave and return, counts the
// removals and arrivals the registry hands over, and keeps the device object's record up to
// date. The manager's lock guards every change.
class CTransparentReconnect {
public:
    static constexpr int kBack = 0;
    static constexpr int kNotSent = 3;
    static constexpr int kTimedOut = 9;
    static constexpr int kRemoved = 1;
    static constexpr int kArrived = 0;

    // The request's handle is on its own copy of the device's record.
    CTransparentReconnect(CDeviceImpl* device, int timeoutSeconds, bool command, bool reportRemovalOnFailure,
                          COperationCallback* callback);
    virtual ~CTransparentReconnect();
    CTransparentReconnect(const CTransparentReconnect&) = delete;
    CTransparentReconnect& operator=(const CTransparentReconnect&) = delete;

    // 0 the device came back, 3 the command failed, 9 the time ran out.
    int exec();
    void status(int what, const CDeviceDescriptor& descriptor);

    CDeviceImpl* Device() const { return m_device; }
    COperationCallback* Callback() const { return m_callback; }
    bool ReportsRemovalOnFailure() const { return m_reportRemoval; }
    // Whether the device was seen arriving at all, counted or out of order.
    bool Returned() const { return m_returned; }
    int ExpectedRemovals() const { return m_expectedRemovals; }
    int ExpectedArrivals() const { return m_expectedArrivals; }

protected:
    virtual bool execImpl() = 0;
    virtual void reconnectedCallback(const CDeviceDescriptor&) {}
    // Both counts become these when the device's flags have bit 1 set.
    void ExpectWhenFlagged(int removals, int arrivals);
    // The removals and arrivals that make the reconnection (1 and 1 unless changed).
    void Expect(int removals, int arrivals);

    CDeviceHandle& Handle();
    CDeviceDescriptor& Tracked() { return m_tracked; }
    bool CommandFlag() const { return m_command; }

private:
    CDeviceImpl* m_device;
    CDeviceDescriptor m_tracked;
    CEvent m_done;
    int m_timeoutSeconds;
    CDeviceHandle m_handle;
    bool m_removalsComplete = false;
    bool m_command;
    bool m_reportRemoval;
    COperationCallback* m_callback;
    int m_expectedRemovals = 1;
    int m_expectedArrivals = 1;
    int m_seenRemovals = 0;
    int m_seenArrivals = 0;
    bool m_returned = false;
};

class CTransparentReconnectDetachAttach : public CTransparentReconnect {
public:
    static constexpr int kTimeoutSeconds = 20;
    CTransparentReconnectDetachAttach(CDeviceImpl* device, COperationCallback* callback);

protected:
    bool execImpl() override;
    void reconnectedCallback(const CDeviceDescriptor& arrived) override;
};

class CTransparentReconnectSwapToDisk : public CTransparentReconnect {
public:
    static constexpr int kTimeoutSeconds = 40;
    CTransparentReconnectSwapToDisk(CDeviceImpl* device, COperationCallback* callback);

    // The volume serial of a boot sector, or of the one the master boot record's first
    // partition starts with; 0 when it cannot be read.
    static std::uint32_t VolumeSerial(CDeviceHandle& handle);
    // Whether the 8-byte file-system field of the sector names FAT.
    static bool IsBootSector(const unsigned char* sector);

protected:
    bool execImpl() override;
    void reconnectedCallback(const CDeviceDescriptor& arrived) override;
};

// Whether a device needs a reconnection for the swap to disk or the detach and attach, and
// the reconnection itself; false when it could not be made, was rejected, or failed.
bool TransparentSwapToDisk(CDeviceImpl* device, COperationCallback* callback);
bool TransparentDetachAttach(CDeviceImpl* device, COperationCallback* callback);
