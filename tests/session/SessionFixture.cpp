/*
 * Binds a test process to a simulated machine's folder and supplies plugged devices, recorders and
 * arithmetic for checking session messages. A global environment sets the folder before the tests
 * run: the parent process creates it and passes it on in environment variables, and a child
 * process takes it over. PluggedDevice reads that folder, so none may be built before the
 * environment is set up. The recorders install hooks in their constructors and clear them in their
 * destructors, so they must be alive while the commands of interest run. Their bytes come from
 * fixed seeds, which makes the draws repeatable.
 */
#include "tests/session/SessionFixture.h"

#include "platform/Clock.h"
#include "platform/Random.h"
#include "simulator/Password.h"
#include "simulator/Session.h"
#include "tests/simulator/TestMachine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

namespace sessiontest {
namespace {

std::string g_folder;
bool g_parent = false;

// The machine, made fresh by the parent process; a child works on its parent's.
class SessionMachine : public ::testing::Environment {
public:
    void SetUp() override {
        char existing[MAX_PATH] = {};
        // Asked with no buffer, the call returns the size needed, so nonzero means that the
        // variable exists. Both variables must be there: one marks a child, the other names the
        // folder it takes over.
        if (::GetEnvironmentVariableA("TESSARY_SESSION_CHILD", nullptr, 0) &&
            ::GetEnvironmentVariableA("TESSARY_SIMULATOR", existing, sizeof existing)) {
            g_folder = existing;
            return;
        }
        // Set before the folder is made, so that TearDown removes it even when Create fails. In a
        // child it stays false, and the folder is left for the parent.
        g_parent = true;
        g_folder = testing_machine::FreshFolder("session");
        std::string error;
        ASSERT_TRUE(simulator::Machine::Create(g_folder, 0, error)) << error;
        ::SetEnvironmentVariableA("TESSARY_SIMULATOR", g_folder.c_str());
        ::SetEnvironmentVariableA("TESSARY_SESSION_CHILD", "1"); // for the children
    }
    void TearDown() override {
        if (g_parent)
            testing_machine::RemoveFolder(g_folder);
    }
};

// Initialising this constant registers the environment before RUN_ALL_TESTS. gtest then owns the
// object and deletes it.
const auto* g_environment = ::testing::AddGlobalTestEnvironment(new SessionMachine);

// One xorshift step; the new state is also the output. Zero would map to zero for ever, so a seed
// must be nonzero.
uint32_t NextWord(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

void Fill(uint32_t& state, uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i)
        bytes[i] = uint8_t(NextWord(state) >> 24);
}

int VendorCodeOf(const Bytes& cdb) {
    // The code stands low byte first: FF 60 03 gives 0x360. Anything else gives -1, which no
    // 16-bit code can equal.
    return cdb.size() >= 3 && cdb[0] == 0xFF ? cdb[1] | cdb[2] << 8 : -1;
}

} // namespace

const std::string& MachineFolder() {
    return g_folder;
}

// Unique across the processes of a test run too: the session lock is named by the serial.
std::string NewSerial(const char* prefix) {
    static std::atomic<unsigned> counter{0};
    char tail[16];
    // Six hex digits of the process id and four decimal digits of the counter make ten characters;
    // with the six of the prefix the serial has 16.
    std::snprintf(tail, sizeof tail, "%06lX%04u",
                  (unsigned long)(::GetCurrentProcessId() & 0xFFFFFF), ++counter % 10000);
    std::string serial = std::string(prefix).substr(0, 6);
    serial.resize(6, '0');
    return serial + tail;
}

simulator::DeviceConfig SessionDevice(const std::string& serial, const char* firmware,
                                      uint32_t sessionMode) {
    simulator::DeviceConfig config;
    config.serial = serial;
    config.firmware = firmware;
    config.totalSectors = 65536;
    config.presentation = "disk";
    config.sessionMode = sessionMode;
    return config;
}

Bytes PasswordBlock(const std::string& password) {
    Bytes block(16, 0);
    std::memcpy(block.data(), password.data(), std::min<size_t>(16, password.size()));
    return block;
}

// On failure the constructor returns early with m_letter still 0 and no library object, so a test
// must check Ready() before it calls Object().
PluggedDevice::PluggedDevice(simulator::DeviceConfig config, Plug plug)
    : m_config(std::move(config)), m_owned(plug == Plug::Now) {
    simulator::Machine machine(g_folder);
    std::string error;
    if (m_owned && (!machine.AddDevice(m_config, error) || !machine.Plug(m_config.serial, error))) {
        ADD_FAILURE() << error;
        return;
    }
    const simulator::BusEntry* entry = nullptr;
    simulator::BusState bus = machine.Bus();
    entry = bus.Find(m_config.serial);
    if (!entry || !entry->attached || entry->letters.empty()) {
        ADD_FAILURE() << "the device got no drive letter";
        return;
    }
    m_letter = entry->letters[0];
    m_descriptor.SetSerial(m_config.serial.c_str());
    m_descriptor.SetFirmwareVersion(CFirmwareVersion(m_config.firmware.c_str()));
    // One bit per drive letter, with A as bit 0: E gives 1 << 4, or 0x10.
    m_descriptor.SetDriveLetters(1u << (m_letter - 'A'));
    m_descriptor.SetKind(DeviceKind::kDisk);
    m_descriptor.SetStatus(CDeviceDescriptor::kStatusConnected);
    m_object = std::make_unique<CDeviceImpl>(m_descriptor);
}

PluggedDevice::~PluggedDevice() {
    std::string error;
    if (m_letter && m_owned)
        simulator::Machine(g_folder).Unplug(m_config.serial, error);
}

simulator::Device PluggedDevice::Device() const {
    return simulator::Device(simulator::Machine(g_folder), m_config.serial);
}

uint64_t PluggedDevice::Generation() const {
    simulator::BusState bus = simulator::Machine(g_folder).Bus();
    const simulator::BusEntry* entry = bus.Find(m_config.serial);
    return entry ? entry->generation : 0;
}

void PluggedDevice::AddFault(const std::string& line) {
    simulator::FaultRule rule;
    std::string error;
    ASSERT_TRUE(simulator::FaultRule::FromLine(line, rule, error)) << error;
    ASSERT_TRUE(Device().AddFault(rule));
}

std::vector<int> PluggedDevice::SentCodes() const {
    std::istringstream text(Device().Transcript());
    // The space at each end keeps process 12 from matching a line of process 123.
    const std::string pid = " pid=" + std::to_string(::GetCurrentProcessId()) + " ";
    std::vector<int> codes;
    for (std::string line; std::getline(text, line);) {
        // The five characters of the marker are skipped, and strtoul stops at the space after the
        // hex digits.
        size_t at = line.find(" v=0x");
        if (line.find(pid) != std::string::npos && at != std::string::npos)
            codes.push_back(int(std::strtoul(line.c_str() + at + 5, nullptr, 16)));
    }
    return codes;
}

simulator::DeviceState PluggedDevice::State() const {
    simulator::DeviceState state;
    EXPECT_TRUE(Device().ReadState(state));
    return state;
}

// Writes the digest straight into the stored state, so no configure command is sent. The state is
// read first to keep its other fields.
void PluggedDevice::SetPassword(const std::string& password) {
    simulator::DeviceState state = State();
    Bytes block = PasswordBlock(password);
    simulator::PasswordDigest digest = simulator::DigestPassword(block.data());
    state.secureUnits = 16;
    state.salt = digest.salt;
    state.digest = digest.digest;
    ASSERT_TRUE(Device().WriteState(state));
}

// Data out takes precedence over inLength; with neither, the request keeps its default direction.
// The signature fills bytes 10 to 13.
simulator::Reply PluggedDevice::Execute(uint16_t code, const Bytes& dataOut, uint32_t inLength) {
    simulator::Request request;
    request.path = "SPT-D";
    request.target = std::string(1, m_letter);
    request.cdb.assign(14, 0);
    request.cdb[0] = 0xFF;
    request.cdb[1] = uint8_t(code);
    request.cdb[2] = uint8_t(code >> 8);
    std::memcpy(&request.cdb[10], "VODO", 4);
    if (!dataOut.empty()) {
        request.direction = simulator::Direction::Out;
        request.length = uint32_t(dataOut.size());
        request.dataOut = dataOut;
    } else if (inLength) {
        request.direction = simulator::Direction::In;
        request.length = inLength;
    }
    return Device().Execute(request, Generation());
}

RandomRecorder::RandomRecorder() {
    platform::SetRandomSourceForTests([this](void* buffer, DWORD size) {
        std::lock_guard<std::mutex> guard(m_lock);
        uint8_t* bytes = static_cast<uint8_t*>(buffer);
        // Decided before the draw is recorded, since an empty list is what marks the first draw.
        const bool fail = (m_failFirst && m_draws.empty()) || size == m_failSize;
        // A failing draw still advances the state and is recorded with its real bytes; the caller
        // gets zeros and false. Later draws therefore do not depend on whether this one failed.
        Fill(m_state, bytes, size);
        m_draws.emplace_back(bytes, bytes + size);
        if (fail)
            std::memset(bytes, 0, size);
        return !fail;
    });
}

RandomRecorder::~RandomRecorder() {
    platform::SetRandomSourceForTests(nullptr);
}

Bytes RandomRecorder::LastDraw(DWORD size) const {
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto it = m_draws.rbegin(); it != m_draws.rend(); ++it) {
        if (it->size() == size)
            return *it;
    }
    return {};
}

size_t RandomRecorder::Draws() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_draws.size();
}

DeviceRandomRecorder::DeviceRandomRecorder() {
    simulator::SetSessionRandomForTests([this](uint8_t* bytes, size_t count) {
        std::lock_guard<std::mutex> guard(m_lock);
        Fill(m_state, bytes, count);
        m_draws.emplace_back(bytes, bytes + count);
        return true;
    });
}

DeviceRandomRecorder::~DeviceRandomRecorder() {
    simulator::SetSessionRandomForTests(nullptr);
}

Bytes DeviceRandomRecorder::Draw(size_t index) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return index < m_draws.size() ? m_draws[index] : Bytes();
}

MessageRecorder::MessageRecorder(std::string serial) : m_serial(std::move(serial)) {
    // The observer holds a pointer to this recorder, so the destructor has to clear it before the
    // object goes. Commands to other serials are skipped.
    simulator::Device::SetCommandObserverForTests([this](const std::string& serial,
                                                         const simulator::Request& request,
                                                         const simulator::Reply& reply) {
        if (serial != m_serial)
            return;
        std::lock_guard<std::mutex> guard(m_lock);
        m_messages.push_back({VendorCodeOf(request.cdb), request.dataOut, reply.dataIn,
                              reply.outcome == simulator::Outcome::Good});
    });
}

MessageRecorder::~MessageRecorder() {
    simulator::Device::SetCommandObserverForTests(nullptr);
}

MessageRecorder::Message MessageRecorder::Last(int code) const {
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto it = m_messages.rbegin(); it != m_messages.rend(); ++it) {
        if (it->code == code)
            return *it;
    }
    // Marks the test as failed but still returns a message, since a function with a result cannot
    // use ASSERT.
    ADD_FAILURE() << "no message " << code;
    return {code, {}, {}, false};
}

BigNumber Number(const Bytes& value) {
    return BigNumber::FromLittleEndian(value.data(), value.size());
}

Bytes Value(const BigNumber& number) {
    Bytes bytes(64, 0);
    number.ToLittleEndian(bytes.data(), bytes.size());
    return bytes;
}

BigNumber PowMod(const Bytes& base, const BigNumber& exponent, const BigNumber& modulus) {
    return BigNumber::ModExp(Number(base), exponent, modulus);
}

bool MutexIsFree(const std::string& name) {
    bool free = false;
    // A Windows mutex can be taken again by the thread that owns it, so a wait on the caller's own
    // thread would succeed even while it is held.
    std::thread other([&] {
        HANDLE mutex = ::OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str());
        if (!mutex) {
            free = true; // nobody has it open, so nobody holds it
            return;
        }
        DWORD result = platform::WaitForSingleObject(mutex, 0);
        // An abandoned mutex also passes to the waiter, so in both cases it has to be released
        // again.
        free = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
        if (free)
            ::ReleaseMutex(mutex);
        ::CloseHandle(mutex);
    });
    other.join();
    return free;
}

} // namespace sessiontest
