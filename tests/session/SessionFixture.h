#pragma once
// A simulated machine bound to the test process, one plugged device per test, and the
// recorders with which the tests recompute the session's messages on their own.
#include "simulator/BigNumber.h"
#include "simulator/Bytes.h"
#include "simulator/Device.h"
#include "simulator/Machine.h"
#include "source/access/DeviceDescriptor.h"
#include "source/devices/DeviceImpl.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sessiontest {

using simulator::BigNumber;
using simulator::Bytes;

// The bound machine's folder.
const std::string& MachineFolder();

// A device added to the machine and plugged for the length of a test, with a descriptor of
// it for the library.
class PluggedDevice {
public:
    enum class Plug { Now, Already };
    // Now: adds and plugs the device, and unplugs it at the end; Already: a device that
    // another process plugged.
    explicit PluggedDevice(simulator::DeviceConfig config, Plug plug = Plug::Now);
    ~PluggedDevice();
    PluggedDevice(const PluggedDevice&) = delete;
    PluggedDevice& operator=(const PluggedDevice&) = delete;

    bool Ready() const { return m_letter != 0; }
    const std::string& Serial() const { return m_config.serial; }
    CDeviceDescriptor& Descriptor() { return m_descriptor; }
    // The library's device object for it.
    CDeviceImpl& Object() { return *m_object; }
    simulator::Device Device() const;
    uint64_t Generation() const;

    void AddFault(const std::string& line);
    // The vendor codes this process sent since the device was plugged, in order.
    std::vector<int> SentCodes() const;
    simulator::DeviceState State() const;
    void SetPassword(const std::string& password);
    // One command straight to the device (no seam, no library).
    simulator::Reply Execute(uint16_t code, const Bytes& dataOut = {}, uint32_t inLength = 0);

private:
    simulator::DeviceConfig m_config;
    CDeviceDescriptor m_descriptor;
    std::unique_ptr<CDeviceImpl> m_object;
    char m_letter = 0;
    bool m_owned = true;
};

// A unique 16-character serial.
std::string NewSerial(const char* prefix);
simulator::DeviceConfig SessionDevice(const std::string& serial, const char* firmware = "4.70",
                                      uint32_t sessionMode = 1);

// The 16-byte password block of a text.
Bytes PasswordBlock(const std::string& password);

// Stands in for the library's random generator: deterministic bytes, every draw recorded;
// the draw of a chosen size can be made to fail.
class RandomRecorder {
public:
    RandomRecorder();
    ~RandomRecorder();
    void FailDrawsOf(DWORD size) { m_failSize = size; }
    void FailFirstDraw() { m_failFirst = true; }
    // The last draw of the size (empty when none).
    Bytes LastDraw(DWORD size) const;
    size_t Draws() const;

private:
    mutable std::mutex m_lock;
    std::vector<Bytes> m_draws;
    uint32_t m_state = 0x2545F491u;
    DWORD m_failSize = 0;
    bool m_failFirst = false;
};

// Stands in for the device's random generator likewise.
class DeviceRandomRecorder {
public:
    DeviceRandomRecorder();
    ~DeviceRandomRecorder();
    Bytes Draw(size_t index) const;

private:
    mutable std::mutex m_lock;
    std::vector<Bytes> m_draws;
    uint32_t m_state = 0x9E3779B9u;
};

// Every command the device receives in this process, whole.
class MessageRecorder {
public:
    struct Message {
        int code;
        Bytes out; // the host's data
        Bytes in;  // the device's data
        bool good;
    };
    explicit MessageRecorder(std::string serial);
    ~MessageRecorder();
    // The last message with the vendor code; fails the test when there is none.
    Message Last(int code) const;

private:
    mutable std::mutex m_lock;
    std::string m_serial;
    std::vector<Message> m_messages;
};

// 64-byte little-endian values and the arithmetic of the simulator (not the library's).
BigNumber Number(const Bytes& value);
Bytes Value(const BigNumber& number);
BigNumber PowMod(const Bytes& base, const BigNumber& exponent, const BigNumber& modulus);

// Whether another thread could take the named mutex now (it is released at once).
bool MutexIsFree(const std::string& name);

} // namespace sessiontest
