#pragma once
#include "source/access/DeviceDescriptor.h"

#include <memory>

class CDevicePollImpl;

// One notification of a device arriving or leaving, as the poller found it.
class CDeviceEvent {
public:
    static constexpr int kMaxTests = 150;

    CDeviceEvent() = default;
    CDeviceEvent(const CDeviceEvent&) = default;
    CDeviceEvent& operator=(const CDeviceEvent&) = default;
    virtual ~CDeviceEvent() = default;

    virtual bool TestReady() { return true; }
    virtual void Dispatch(CDevicePollImpl& poller) = 0;
    virtual bool IsSameDevice(const CDeviceEvent& other) = 0;
    virtual std::unique_ptr<CDeviceEvent> Clone() const = 0;
    virtual void OnRepeat(const CDeviceEvent&) {}
    // Arrivals and removals are never merged into each other.
    virtual bool IsArrival() const = 0;

    CDeviceDescriptor& GetDescriptor() { return m_descriptor; }
    const CDeviceDescriptor& GetDescriptor() const { return m_descriptor; }
    void AddRepeat(const CDeviceEvent& other);
    // TestReady, counted whatever its answer; a test that throws is logged and counts as
    // not ready, for this event alone.
    bool CountedTestReady();
    bool CanRetry() const { return m_tests < kMaxTests; }
    // Called from inside TestReady, this sets the counter to 150 and CountedTestReady then raises
    // it to 151, so CanRetry is false right after that test.
    void GiveUp() { m_tests = kMaxTests; }
    unsigned GetRepeatCount() const { return m_repeats; }

private:
    CDeviceDescriptor m_descriptor;
    unsigned m_repeats = 0;
    int m_tests = 0;
};

class CDeviceEventConnect : public CDeviceEvent {
public:
    void Dispatch(CDevicePollImpl& poller) override;
    bool IsArrival() const override { return true; }
};

class CDeviceEventDisconnect : public CDeviceEvent {
public:
    void Dispatch(CDevicePollImpl& poller) override;
    bool IsArrival() const override { return false; }
};
