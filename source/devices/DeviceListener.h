#pragma once
#include <atomic>
#include <memory>

class CPKTSDK;
class CSDKDevice;
class CDeviceListener;

// What the dispatcher's lists hold.
class CDeviceEventSink {
public:
    virtual ~CDeviceEventSink() = default;
    virtual void OnEvent(CPKTSDK* dispatcher, CSDKDevice& device, int& code) = 0;
};

// Passes the dispatcher's event codes on to the listener's operations.
class CListenerAdapter : public CDeviceEventSink {
public:
    explicit CListenerAdapter(CDeviceListener& listener) : m_listener(listener) {}
    void OnEvent(CPKTSDK* dispatcher, CSDKDevice& device, int& code) override;

    CDeviceListener& Listener() const { return m_listener; }
    // Counts the stops, so that a registration under way can tell it was called off.
    unsigned Stops() const { return m_stops.load(); }
    void CountStop() { ++m_stops; }
    // Between a start and a stop of its listener.
    bool Listening() const { return m_listening.load(); }
    void SetListening(bool listening) { m_listening = listening; }

private:
    CDeviceListener& m_listener;
    std::atomic<unsigned> m_stops{0};
    std::atomic<bool> m_listening{false};
};

// A client told of device arrivals and removals, on the poll thread.
//
// A derived listener calls StopListening in its own destructor. The base destructor runs
// only once the derived part is gone, and an event delivered before it would reach an object
// half destroyed; it logs an error when it finds the listener still listening.
class CDeviceListener {
public:
    CDeviceListener();
    virtual ~CDeviceListener();
    CDeviceListener(const CDeviceListener&) = delete;
    CDeviceListener& operator=(const CDeviceListener&) = delete;

    virtual void DeviceConnected(CSDKDevice& device) = 0;
    virtual void DeviceDisconnected(CSDKDevice& device) = 0;
    virtual void DeviceReconnected(CSDKDevice&) {}

    // Starts the poll thread when it does not run, and queues the listener: at the end of
    // the next cycle it is told of the connected devices and then registered.
    void StartListening();
    // Leaves the dispatcher's lists and the poll thread's queue; may be called from inside
    // the listener's own operations.
    void StopListening();

private:
    std::unique_ptr<CListenerAdapter> m_adapter;
};
