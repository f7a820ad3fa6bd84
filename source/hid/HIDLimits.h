#pragma once
#include <windows.h>

// The limits of the HID exchange, on the program's clock. Every wait of an exchange and of
// the reader has one, so that a lost report ends the command with a failure.
struct CHIDLimits {
    // Another thread or process holding the device's exchange mutex.
    static constexpr DWORD kMutexWaitMs = 30000;
    // One read of the reader, from its issue until the reader cancels it.
    static constexpr DWORD kReadLimitMs = 5000;
    // A cancelled read coming back.
    static constexpr DWORD kCancelWaitMs = 10000;
    // The steps of the reader's alertable waits.
    static constexpr DWORD kAlertableStepMs = 500;
    // The exchange's wait for the reader's answer to one read: a report or the failure
    // marker, which the reader gives within the read and cancel limits.
    static constexpr DWORD kReportWaitMs = kReadLimitMs + kCancelWaitMs + kAlertableStepMs;
    // Room in a queue, and the reader thread's start.
    static constexpr DWORD kQueueWaitMs = 10000;
    // Further reads after a failed one, for each data chunk and for the status report.
    static constexpr int kReadRetries = 5;
};
