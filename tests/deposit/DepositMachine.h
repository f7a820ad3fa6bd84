#pragma once
// The simulated machine of the deposit tests: started once per process with the library,
// a fresh device per test, and what the tests read back from the device.
#include "source/apibase/OperationCallback.h"
#include "source/storage/StorageFacade.h"

#include "simulator/Device.h"
#include "simulator/DeviceConfig.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CDeviceImpl;

namespace deposit_test {

constexpr std::uint32_t kTotalSectors = 65536; // 32 MiB
constexpr std::uint32_t kUnitSectors = 256;

std::string Folder();
// Adds and plugs a device of its own, changed by the adjust function, and waits until the
// library reports it connected; its serial.
std::string PlugFresh(const std::string& firmware,
                      const std::function<void(simulator::DeviceConfig&)>& adjust = {});
void Unplug(const std::string& serial);
// Plugs an unplugged device again and waits as PlugFresh does.
void Replug(const std::string& serial);
// Waits on the program clock for a condition; false when the generous limit ran out.
bool WaitFor(const std::function<bool()>& done, unsigned long milliseconds = 600000);
CStorageFacade Facade(const std::string& serial);
// The library's object of a connected device, or null.
CDeviceImpl* DeviceObject(const std::string& serial);
simulator::Device Simulated(const std::string& serial);
std::string Transcript(const std::string& serial);
// The area's exported volume passes fsck.fat -n, and mdir reads it with the label.
void ExpectVolume(const std::string& serial, bool secure, const std::string& label);

// Everything an operation reports.
class Recorder : public COperationCallback {
public:
    void progress(int value) override { values.push_back(value); }
    void opDone() override { ++done; }
    void opError(int code, const char*) override { errors.push_back(code); }
    void reconnectionDone() override { ++reconnections; }
    void reconnectionError(int code, const char*) override { errors.push_back(code); }

    // The secure area's values within 0-49, then the public area's within 50-100, never
    // falling, ending at 100 or just below.
    void expectProgressInTwoRanges() const;
    // All values within 0-100, never falling.
    void expectProgressInOneRange() const;

    std::vector<int> values;
    int done = 0;
    int reconnections = 0;
    std::vector<int> errors;
};

} // namespace deposit_test
