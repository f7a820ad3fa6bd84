#pragma once
// A scripted QVOp for the dialog tests, linked in place of the real one: each operation
// answers from the script and records what the dialogs asked of it.
#include "src/operations/QVOp.h"

#include <atomic>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace fakeop {

struct Script {
    // Results of successive calls; the last one repeats once the queue is down to it.
    std::deque<int> loginResults{0};
    std::deque<int> logoutResults{0};
    std::deque<int> remainingAttempts{-1};
    bool attemptCounter = false;
    bool securePartition = true;
    std::string hint;
    // Runs on the format worker's thread inside ConfigurePartitions (size 0 for a format
    // without secure area); gives the call's result.
    std::function<int(CWnd* owner, std::uint32_t size)> format = [](CWnd*, std::uint32_t) {
        return 0;
    };

    // What the dialogs asked.
    std::vector<std::string> passwords;
    std::vector<std::string> hints;
    std::vector<std::uint32_t> formatSizes;
    std::vector<bool> unmountFirst;
    // The buffers of the last password and hint the facade was given, to see them wiped.
    const char* lastPasswordBuffer = nullptr;
    int lastPasswordLength = 0;
    const char* lastHintBuffer = nullptr;
    int lastHintLength = 0;
    // Whether the owner window was shown when Login or Logout was called.
    std::vector<bool> ownerVisible;
    // Sizes and the device questions of the settings dialogs. A failed size read leaves the
    // caller's values untouched, as the facade does.
    std::uint64_t diskSize = 0;
    std::uint64_t secureSize = 0;
    bool sizesReadable = true;
    // RoundSecureSize rounds up to whole units of this many bytes (0: unchanged).
    std::uint64_t allocationUnit = 0;
    bool canChangePassword = true;
    std::string firmware = "4.30";
    // Results of successive ChangePassword calls; the call may change the remaining attempts
    // (remainingAttempts) before it returns, as the device does.
    std::deque<int> changePasswordResults{0};
    std::function<void()> onChangePassword;
    std::vector<std::string> oldPasswords;
    std::vector<std::uint64_t> roundRequests;
    const char* lastOldPasswordBuffer = nullptr;
    int lastOldPasswordLength = 0;
    int changePasswordCalls = 0;
    int loginCalls = 0;
    int logoutCalls = 0;
    std::atomic<int> references{0};
    std::atomic<int> formatCalls{0};
};

Script& State();
// A fresh script.
void Reset();
// True when every byte of the buffer is zero.
bool Wiped(const char* buffer, int length);

} // namespace fakeop
