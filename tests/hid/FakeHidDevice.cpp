#include "tests/hid/FakeHidDevice.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

namespace {

constexpr DWORD kReport = 63;
constexpr DWORD kPayload = 62;

// Little-endian: bytes 00 02 00 00 give 512. The top byte is widened to unsigned before the shift,
// so that a value of 0x80 or more does not run into the sign bit of an int.
std::uint32_t Read32(const unsigned char* bytes) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t(bytes[3]) << 24;
}

// Message mode keeps write boundaries, so one read returns one report. Windows wants the same
// instance limit for each instance of a name, hence both callers pass m_instances.
HANDLE CreateInstance(const std::string& name, int instances) {
    return CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX,
                            PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, instances, 8192,
                            8192, 0, nullptr);
}

bool Connect(HANDLE pipe) {
    // A client that opened the pipe between its creation and this call makes ConnectNamedPipe
    // return zero with ERROR_PIPE_CONNECTED, which is a good connection.
    return ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
}

} // namespace

FakeHidDevice::FakeHidDevice(const std::string& serial, int instances) : m_instances(instances) {
    static std::atomic<int> count{0};
    // Process id and counter keep the names apart between test processes running together and
    // between devices of one process.
    m_name = "\\\\.\\pipe\\tessary-hid-" + std::to_string(GetCurrentProcessId()) + "-" +
             std::to_string(++count);
    descriptor.SetSerial(serial.c_str());
    descriptor.SetKind(DeviceKind::kHid);
    descriptor.SetStatus(CDeviceDescriptor::kStatusConnected);
    descriptor.SetPath(m_name.c_str(), DeviceKind::kDevice, -1);
    m_writer = CreateInstance(m_name, m_instances);
    // Started last, because the thread uses m_writer at once.
    m_thread = CreateThread(nullptr, 0, &Serve, this, 0, nullptr);
}

FakeHidDevice::~FakeHidDevice() {
    // A server still waiting for its first client gets one, so that it can end.
    bool connected;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        connected = m_connected;
    }
    // The short-lived client ends the blocking connect; closing it makes the next read fail, and
    // Loop returns. A device that was connected ends when the host closes its writing handle.
    if (!connected) {
        HANDLE client = CreateFileA(m_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        if (client != INVALID_HANDLE_VALUE)
            CloseHandle(client);
    }
    WaitForSingleObject(m_thread, 10000);
    CloseHandle(m_thread);
    if (m_reader != INVALID_HANDLE_VALUE)
        CloseHandle(m_reader);
    CloseHandle(m_writer);
}

bool FakeHidDevice::WaitForReader() {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_readerCreated; });
}

bool FakeHidDevice::WaitForReports(int count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The count runs from construction, not from this call, so reports that arrived earlier
    // satisfy it at once.
    return m_changed.wait_for(lock, std::chrono::seconds(10),
                              [this, count] { return m_reports >= count; });
}

void FakeHidDevice::SetBehaviour(const Behaviour& behaviour) {
    std::lock_guard<std::mutex> guard(m_mutex);
    // Answer copies the behaviour when it starts, so a change applies from the next answer on.
    m_behaviour = behaviour;
}

void FakeHidDevice::ReleaseHeld() {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_released = true;
    }
    m_changed.notify_all();
}

std::vector<FakeHidDevice::Command> FakeHidDevice::Commands() {
    std::lock_guard<std::mutex> guard(m_mutex);
    // A command is listed as soon as its header arrives; its data may still be incomplete.
    return m_commands;
}

int FakeHidDevice::ReportsReceived() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_reports;
}

DWORD WINAPI FakeHidDevice::Serve(void* device) {
    static_cast<FakeHidDevice*>(device)->Loop();
    return 0;
}

void FakeHidDevice::Loop() {
    if (!Connect(m_writer))
        return;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_connected = true;
    }
    // The second instance exists only once the first is taken, so that the host's writing
    // handle is always the first client.
    if (m_instances > 1)
        m_reader = CreateInstance(m_name, m_instances);
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_readerCreated = true;
    }
    m_changed.notify_all();
    unsigned char report[kReport];
    for (;;) {
        DWORD read = 0;
        // A closed client or a message of another size ends the thread.
        if (!ReadFile(m_writer, report, kReport, &read, nullptr) || read != kReport)
            return;
        OnReport(report);
    }
}

void FakeHidDevice::OnReport(const unsigned char* report) {
    Command command;
    bool complete = false;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        ++m_reports;
        // While data is outstanding each report counts as data, whatever it contains. Otherwise a
        // report without the signature at bytes 11 to 14 is counted and ignored.
        if (m_remainingOut > 0) {
            m_commands.back().data.emplace_back(report + 1, report + kReport);
            complete = --m_remainingOut == 0;
        } else if (std::memcmp(report + 11, "VODO", 4) == 0) {
            m_commands.push_back(Command{{report + 1, report + 24}, {}});
            bool in = report[15] == 1;
            // Rounds up to whole reports: 512 bytes give (512 + 61) / 62 = 9, and 0 bytes give 0.
            std::uint32_t reports = (Read32(report + 3) + kPayload - 1) / kPayload;
            if (!in)
                m_remainingOut = reports;
            complete = in || reports == 0;
        }
        if (complete)
            command = m_commands.back();
    }
    m_changed.notify_all();
    if (complete)
        Answer(command);
}

void FakeHidDevice::Answer(const Command& command) {
    Behaviour behaviour;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        behaviour = m_behaviour;
        if (behaviour.held) {
            m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_released; });
            m_released = false;
        }
    }
    if (behaviour.silent)
        return;
    std::uint16_t code = static_cast<std::uint16_t>(command.header[0] | command.header[1] << 8);
    std::uint32_t length = Read32(&command.header[2]);
    if (command.header[14] == 1) {
        for (std::uint32_t offset = 0; offset < length; offset += kPayload) {
            if (behaviour.shortReportFirst) {
                unsigned char broken[10] = {};
                Send(broken, sizeof broken);
            }
            unsigned char report[kReport] = {};
            std::uint32_t chunk = std::min<std::uint32_t>(kPayload, length - offset);
            for (std::uint32_t i = 0; i < chunk; ++i) {
                std::uint32_t at = offset + i;
                report[1 + i] = at < behaviour.dataIn.size() ? behaviour.dataIn[at] : 0;
            }
            Send(report, kReport);
        }
    }
    // The detach-and-attach and swap-to-disk commands send no status.
    if (code == 0x48 || code == 0x306)
        return;
    std::uint16_t echoed = static_cast<std::uint16_t>(code + behaviour.codeOffset);
    unsigned char status[kReport] = {};
    status[3] = static_cast<unsigned char>(echoed);
    status[4] = static_cast<unsigned char>(echoed >> 8);
    status[7] = static_cast<unsigned char>(behaviour.status);
    status[8] = static_cast<unsigned char>(behaviour.status >> 8);
    Send(status, kReport);
}

void FakeHidDevice::Send(const unsigned char* bytes, DWORD size) {
    if (m_reader == INVALID_HANDLE_VALUE)
        return;
    // Connecting at the first answer rather than in Loop lets reports come in before the host has
    // opened its reading handle; this call blocks until it does.
    if (!m_readerConnected)
        m_readerConnected = Connect(m_reader);
    DWORD written = 0;
    WriteFile(m_reader, bytes, size, &written, nullptr);
}
