#include "tests/dialogs/FakeQVOp.h"

#include "framework/CWnd.h"

#include <memory>

namespace fakeop {

namespace {
// Held by pointer because the atomics make a Script unassignable; Reset has to swap the whole
// object.
std::unique_ptr<Script>& Current() {
    static std::unique_ptr<Script> script = std::make_unique<Script>();
    return script;
}

// Needs at least one entry. {1, 0} gives 1, then 0 on each later call.
int Next(std::deque<int>& results) {
    int result = results.front();
    if (results.size() > 1)
        results.pop_front();
    return result;
}
} // namespace

Script& State() {
    return *Current();
}

// Ends the life of the old script: references from an earlier State() dangle, and the reference
// count starts again at 0.
void Reset() {
    Current() = std::make_unique<Script>();
}

void WipeRecords() {
    Script& script = State();
    for (auto* texts : {&script.passwords, &script.hints, &script.oldPasswords}) {
        for (std::string& text : *texts)
            ::SecureZeroMemory(text.data(), text.size());
        texts->clear();
    }
}

// A length of 0 counts as wiped, without a read of the buffer.
bool Wiped(const char* buffer, int length) {
    for (int i = 0; i < length; ++i) {
        if (buffer[i] != 0)
            return false;
    }
    return true;
}

} // namespace fakeop

using fakeop::State;

QVOp::QVOp() = default;
QVOp::~QVOp() = default;

void QVOp::DeviceConnected(CSDKDevice&) {}
void QVOp::DeviceDisconnected(CSDKDevice&) {}
bool QVOp::IsAlternateIdentity(CSDKDevice&) {
    return false;
}

// Posted, so the worker does not wait for the dialog's thread. Without an owner the report is
// dropped.
void QVOp::progress(int percent) {
    if (CWnd* owner = m_formatOwner.load())
        owner->PostMessage(WM_QV_FORMAT_PROGRESS, static_cast<WORD>(percent));
}
void QVOp::opDone() {
    if (CWnd* owner = m_formatOwner.load())
        owner->PostMessage(WM_QV_FORMAT_DONE);
}
// Taking the owner out makes the error the last message of a format: later progress, done or error
// calls find no owner. opDone leaves it in place, so an error can still follow a done.
void QVOp::opError(int code, const char*) {
    if (CWnd* owner = m_formatOwner.exchange(nullptr))
        owner->PostMessage(WM_QV_FORMAT_ERROR, static_cast<WPARAM>(code));
}
void QVOp::reconnectionDone() {}
void QVOp::reconnectionError(int, const char*) {}

// The object lives until the process ends; only the count, kept in the script, tells whether
// callers paired their calls.
QVOp* QVOp::GetInstance() {
    static QVOp* instance = new QVOp();
    ++State().references;
    return instance;
}

// A release at 0 returns 0 and does not push the count below zero.
unsigned QVOp::ReleaseInstance() {
    int count = State().references.load();
    if (count > 0)
        count = --State().references;
    return static_cast<unsigned>(count);
}

int QVOp::AttachWindow(HWND) {
    return 1;
}
int QVOp::DetachWindow() {
    return 1;
}
bool QVOp::IsDeviceReady() const {
    return true;
}
bool QVOp::CanAccessDevice() {
    return true;
}
bool QVOp::IsDeviceSupported() {
    return true;
}
bool QVOp::IsLoggedIn() {
    return false;
}
bool QVOp::HasSecurePartition() {
    return State().securePartition;
}
bool QVOp::HasIncompatibleConfiguration() {
    return false;
}
bool QVOp::HasDeviceAttemptCounter() {
    return State().attemptCounter;
}
bool QVOp::CanChangePassword() {
    return State().canChangePassword;
}
CString QVOp::GetFirmwareVersion() {
    return CString(State().firmware);
}
char QVOp::GetDriveLetter() {
    return State().driveLetter;
}
std::uint64_t QVOp::GetDiskSize() {
    return State().diskSize;
}
bool QVOp::GetPartitionSizes(std::uint64_t& publicBytes, std::uint64_t& secureBytes,
                             std::uint64_t& thirdBytes) {
    const fakeop::Script& script = State();
    if (!script.sizesReadable)
        return false;
    publicBytes = script.diskSize - script.secureSize;
    secureBytes = script.secureSize;
    thirdBytes = 0;
    return true;
}
std::int64_t QVOp::GetMinimumSecureSize() {
    return -1;
}
std::uint64_t QVOp::RoundSecureSize(std::uint64_t bytes) {
    State().roundRequests.push_back(bytes);
    std::uint64_t unit = State().allocationUnit;
    return unit == 0 ? bytes : (bytes + unit - 1) / unit * unit;
}
std::uint64_t QVOp::MaximumAreaBytes() {
    return State().maximumArea;
}
bool QVOp::FitsTwoAreas() {
    return State().diskSize <= 2 * MaximumAreaBytes();
}
int QVOp::GetRemainingLoginAttempts() {
    int remaining = State().remainingAttempts.front();
    if (State().remainingAttempts.size() > 1)
        State().remainingAttempts.pop_front();
    return remaining;
}
CString QVOp::GetHint() {
    return CString(State().hint);
}

int QVOp::Login(CString& password, CWnd* owner) {
    fakeop::Script& script = State();
    ++script.loginCalls;
    // A null owner is recorded as not visible.
    script.ownerVisible.push_back(owner && owner->IsWindowVisible());
    script.passwords.emplace_back(password.str());
    // The text above is a copy; this is the caller's own buffer, which a test later checks for
    // zeros.
    script.lastPasswordBuffer = password.str().data();
    script.lastPasswordLength = password.GetLength();
    return fakeop::Next(script.loginResults);
}

int QVOp::Logout(CWnd* owner) {
    ++State().logoutCalls;
    State().ownerVisible.push_back(owner && owner->IsWindowVisible());
    return fakeop::Next(State().logoutResults);
}

int QVOp::ChangePassword(CString& oldPassword, CString& newPassword, CString& hint,
                         int& hintResult) {
    fakeop::Script& script = State();
    ++script.changePasswordCalls;
    script.oldPasswords.emplace_back(oldPassword.str());
    script.passwords.emplace_back(newPassword.str());
    script.hints.emplace_back(hint.str());
    script.lastOldPasswordBuffer = oldPassword.str().data();
    script.lastOldPasswordLength = oldPassword.GetLength();
    script.lastPasswordBuffer = newPassword.str().data();
    script.lastPasswordLength = newPassword.GetLength();
    script.lastHintBuffer = hint.str().data();
    script.lastHintLength = hint.GetLength();
    if (script.onChangePassword)
        script.onChangePassword();
    int changed = fakeop::Next(script.changePasswordResults);
    hintResult = changed == 0 ? fakeop::Next(script.hintResults) : 1;
    return changed;
}

int QVOp::ConfigurePartitions(CString& password, CString& hint, std::uint32_t secureBytes,
                              CWnd* owner, bool unmountFirst) {
    fakeop::Script& script = State();
    ++script.formatCalls;
    script.passwords.emplace_back(password.str());
    script.hints.emplace_back(hint.str());
    script.formatSizes.push_back(secureBytes);
    script.unmountFirst.push_back(unmountFirst);
    script.lastPasswordBuffer = password.str().data();
    script.lastPasswordLength = password.GetLength();
    script.lastHintBuffer = hint.str().data();
    script.lastHintLength = hint.GetLength();
    // Must be set before the script runs, as its progress, done and error calls post to this
    // owner.
    m_formatOwner = owner;
    return script.format(owner, secureBytes);
}

// Recorded as a format of size 0 with empty password and hint. Both buffer pointers then belong to
// the local below and are stale after the return.
int QVOp::FormatWithoutSecurePartition(CWnd* owner, bool unmountFirst) {
    CString none;
    return ConfigurePartitions(none, none, 0, owner, unmountFirst);
}

bool QVOp::CloseExplorerWindowsOnDevice() {
    return true;
}
bool QVOp::IsKnownDevice(CSDKDevice&) {
    return true;
}
bool QVOp::IsAccessHelperAvailable() {
    return true;
}
