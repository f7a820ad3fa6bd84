#pragma once
#include "source/access/DeviceDescriptor.h"

#include <windows.h>

#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

// A device behind a named pipe that speaks the HID report protocol: the first client is the
// host's writing handle, the second its reading handle. Reports are 63-byte messages.
class FakeHidDevice {
public:
    struct Behaviour {
        std::vector<unsigned char> dataIn; // what a command from the device returns
        std::uint16_t status = 0;
        std::uint16_t codeOffset = 0;  // added to the code the status report echoes
        bool silent = false;           // answers nothing at all
        bool shortReportFirst = false; // a broken report before each input report
        bool held = false;             // answers once the test releases it (ReleaseHeld)
    };
    struct Command {
        std::vector<unsigned char> header; // report bytes 1 to 23
        std::vector<std::vector<unsigned char>> data;
    };

    // instances: how many clients the pipe takes (1 leaves no room for the reading handle).
    explicit FakeHidDevice(const std::string& serial, int instances = 2);
    ~FakeHidDevice();
    FakeHidDevice(const FakeHidDevice&) = delete;
    FakeHidDevice& operator=(const FakeHidDevice&) = delete;

    // Waits until the pipe has room for the host's reading handle.
    bool WaitForReader();
    // Waits until that many reports have arrived.
    bool WaitForReports(int count);
    void SetBehaviour(const Behaviour& behaviour);
    // Lets a held answer go.
    void ReleaseHeld();
    std::vector<Command> Commands();
    int ReportsReceived();

    CDeviceDescriptor descriptor;

private:
    static DWORD WINAPI Serve(void* device);
    void Loop();
    void OnReport(const unsigned char* report);
    void Answer(const Command& command);
    void Send(const unsigned char* bytes, DWORD size);

    std::string m_name;
    int m_instances;
    HANDLE m_writer = INVALID_HANDLE_VALUE; // the host writes here
    HANDLE m_reader = INVALID_HANDLE_VALUE; // the host reads from here
    bool m_readerConnected = false;
    HANDLE m_thread = nullptr;
    bool m_connected = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_readerCreated = false;
    Behaviour m_behaviour;
    std::vector<Command> m_commands;
    int m_reports = 0;
    bool m_released = false;
    std::uint32_t m_remainingOut = 0;
};
