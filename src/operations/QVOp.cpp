/*
 * One shared, reference-counted object through which the user interface and the format worker
 * reach the device. Library callbacks on the poll thread keep the device, its drive letter and
 * m_status up to date, and -1 in m_status makes most queries answer with their failure value.
 * Queries and operations open a new storage facade on the current device for each use. Login and
 * format remember an owner window, and the library's callbacks become messages posted to it.
 * Exceptions from the library are mostly stopped by Guarded.
 */
#include "src/operations/QVOp.h"

#include "framework/CException.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "source/access/AccessServerClient.h"
#include "source/api/APIObjects.h"
#include "source/base/ResultCodes.h"
#include "source/devices/DeviceImpl.h"
#include "source/format/FATLayout.h"
#include "source/storage/DepositImpl.h"
#include "source/storage/PartitionDescriptor.h"
#include "source/storage/StorageFacade.h"
#include "src/services/ShellHelper.h"
#include "src/toolkit/TYMessageBoxDlg.h"
#include "src/services/Trace.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

const char kSourceFile[] = "src\\QVOp.cpp";
constexpr unsigned kTextBuffer = 260;
constexpr unsigned kHintBuffer = 261;
constexpr std::uint64_t kSecureMargin = 131072;
constexpr std::uint64_t kSectorBytes = 512;
constexpr DWORD kExplorerClosePauseMs = 1000;
constexpr int kLibraryStatusFailed = 1;
constexpr int kNoTwin = -2;
constexpr int kNoLimit = -1;
constexpr int kMaxProgress = 0xFFFF;
constexpr UINT kErrorImage = 190;
const char kVolumeLabel[] = "REMOVABLE";
const double kAttemptCounterRevision = 4.3;

// A null window would post to the calling thread's queue: nothing is posted then.
void PostTo(HWND window, UINT message, WPARAM wp, LPARAM lp) {
    if (window)
        ::PostMessageA(window, message, wp, lp);
}

// Runs work, and turns any exception into the one debugger line; false after one.
template <typename Work> bool Guarded(int line, Work work) {
    // work hands its answer out through captured variables, so after an exception the caller
    // returns whatever they held before. That is why callers start them with a failure value.
    try {
        work();
        return true;
    } catch (CException* exception) {
        TraceException("CException", kSourceFile, line);
        // An MFC exception is caught by pointer and has to be deleted by whoever handles it.
        exception->Delete();
    } catch (...) {
        TraceException("Exception ...", kSourceFile, line);
    }
    return false;
}

std::mutex g_instanceLock; // guards g_instance and g_references
QVOp* g_instance = nullptr;
unsigned g_references = 0;

// The revision text of the device cut to count characters; false when it cannot be read.
bool ReadRevision(const CSDKDevice& device, std::size_t count, std::string& revision) {
    char buffer[kTextBuffer] = {};
    unsigned length = kTextBuffer;
    if (device.getRevision(buffer, length) != 0)
        return false;
    // strnlen stops at the terminator or at count, whichever comes first: with count 3, "4.30"
    // becomes "4.3".
    revision.assign(buffer, strnlen(buffer, count));
    return true;
}

} // namespace

QVOp::QVOp() = default;

QVOp::~QVOp() {
    // A listener leaves the library before it goes, so the poll thread never calls one
    // being destroyed.
    StopListening();
    m_notificationWindow = nullptr;
    m_formatOwner = nullptr;
}

QVOp* QVOp::GetInstance() {
    std::lock_guard<std::mutex> guard(g_instanceLock);
    // Created on the first call, and again after the last release. Each call adds a reference that
    // one ReleaseInstance must give back.
    if (!g_instance)
        g_instance = new QVOp;
    ++g_references;
    return g_instance;
}

unsigned QVOp::ReleaseInstance() {
    QVOp* gone = nullptr;
    unsigned count;
    {
        std::lock_guard<std::mutex> guard(g_instanceLock);
        // A release too many is ignored, as the unsigned count would otherwise wrap to a huge
        // number.
        if (g_references == 0)
            return 0;
        count = --g_references;
        // The pointer is taken out under the lock but deleted after it, so the destructor, which
        // stops the listening, does not hold up other threads that need the lock. A GetInstance in
        // between creates a new object.
        if (count == 0)
            std::swap(gone, g_instance);
    }
    delete gone;
    return count;
}

bool QVOp::WaitForReferencesAtMost(unsigned count, DWORD milliseconds) {
    constexpr DWORD kPollMs = 20;
    DWORD start = platform::GetTickCount();
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(g_instanceLock);
            // Tested before the time, so even a wait of 0 milliseconds looks once.
            if (g_references <= count)
                return true;
        }
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // it is 32.
        if (platform::GetTickCount() - start >= milliseconds)
            return false;
        platform::Sleep(kPollMs);
    }
}

int QVOp::AttachWindow(HWND window) {
    // Stored before the listening starts, so that a device reported at once already has a window
    // to be announced to.
    m_notificationWindow = window;
    StartListening();
    return 1;
}

int QVOp::DetachWindow() {
    StopListening();
    return 1;
}

CSDKDevice QVOp::Device() const {
    CSDKDevice device;
    // Reads the atomic pointer once; callers then work on this handle even if the poll thread
    // changes m_device meanwhile.
    device.assign(m_device.load());
    return device;
}

CStorageFacade QVOp::OpenDeviceInterfaces(const CSDKDevice& device) const {
    return device.isEmpty() ? CStorageFacade() : CStorageFacade(device);
}

void QVOp::Post(CWnd* owner, UINT message, WPARAM wp) {
    if (owner)
        PostTo(owner->GetSafeHwnd(), message, wp, 0);
}

// Listener side (poll thread).

bool QVOp::MatchesIdentity(CSDKDevice& device, const char* identity) {
    char vendor[kTextBuffer] = {};
    char product[kTextBuffer] = {};
    unsigned vendorLength = kTextBuffer;
    unsigned productLength = kTextBuffer;
    int vendorId = 0;
    int productId = 0;
    // An unread or empty text would occur in any identity.
    if (device.getVendor(vendor, vendorLength, vendorId) != 0 ||
        device.getProduct(product, productLength, productId) != 0)
        return false;
    if (vendor[0] == 0 || product[0] == 0)
        return false;
    // The device's texts are looked for inside the identity, not the other way round: vendor "AB"
    // and product "CD" match the identity "AB CD 1".
    return std::strstr(identity, vendor) && std::strstr(identity, product);
}

bool QVOp::IsKnownDevice(CSDKDevice& device) {
    return MatchesIdentity(device, kDeviceIdentity);
}

bool QVOp::IsAlternateIdentity(CSDKDevice& device) {
    return MatchesIdentity(device, kAlternateIdentity);
}

void QVOp::DeviceConnected(CSDKDevice& device) {
    Guarded(__LINE__, [&] {
        if (!IsKnownDevice(device))
            return;
        std::uint16_t count = m_knownDevices.load();
        // The count stops at its largest value instead of wrapping to 0, which would make the next
        // device look like the first.
        if (count < UINT16_MAX)
            m_knownDevices = ++count;
        HWND window = m_notificationWindow.load();
        // A further known device is counted and announced with 0 in lParam, but does not replace
        // the one in use. The first device's message carries m_status there instead, 1 or -1.
        if (count > 1) {
            PostTo(window, WM_QV_DEVICE_ARRIVED, static_cast<WPARAM>(GetDriveLetter()), 0);
            return;
        }
        // Stored before GetDriveLetter runs below, as that asks the device held in m_device.
        m_device = device.device();
        bool supported = false;
        // A device without the secure-area API is one of ours this program cannot serve: it
        // is forgotten but announced with the status -1, so the user is told so at once.
        if (OpenDeviceInterfaces(device).isFirmware25OrLater(supported) != 0)
            m_device = nullptr;
        if (supported) {
            m_driveLetter = GetDriveLetter();
            // Set after the device and the letter, so a thread that finds the device ready finds
            // both of them too.
            m_status = 1;
        }
        PostTo(window, WM_QV_DEVICE_ARRIVED, static_cast<WPARAM>(m_driveLetter.load()),
               static_cast<LPARAM>(m_status.load()));
    });
}

void QVOp::DeviceDisconnected(CSDKDevice& device) {
    Guarded(__LINE__, [&] {
        if (!IsKnownDevice(device))
            return;
        std::uint16_t count = m_knownDevices.load();
        // A removal without a counted arrival changes nothing; counting down from 0 would wrap to
        // 65535.
        if (count == 0)
            return;
        m_knownDevices = --count;
        // With two known devices connected, the first removal takes the count from 2 to 1 and ends
        // here; the state is cleared at 0.
        if (count != 0)
            return;
        m_device = nullptr;
        // Posted before the letter and the status are reset, so the message still carries the
        // values the device had.
        PostTo(m_notificationWindow.load(), WM_QV_DEVICE_REMOVED,
               static_cast<WPARAM>(m_driveLetter.load()), static_cast<LPARAM>(m_status.load()));
        m_driveLetter = 0;
        m_status = -1;
    });
}

// Callback side (format worker, inside the library's call).

void QVOp::progress(int percent) {
    // The mask keeps the low 16 bits, so a negative percent arrives as a positive number: -1
    // becomes 65535.
    Post(m_formatOwner.load(), WM_QV_FORMAT_PROGRESS, static_cast<WPARAM>(percent & kMaxProgress));
}

void QVOp::opDone() {
    Post(m_formatOwner.load(), WM_QV_FORMAT_DONE, 0);
}

void QVOp::opError(int code, const char*) {
    // A busy answer that ConfigurePartitions will try again is not shown to the owner.
    if (code == kBusy && m_busyWillBeRetried.load())
        return;
    // exchange takes the owner away as it posts, so a second error of the same call finds no
    // window and posts nothing.
    Post(m_formatOwner.exchange(nullptr), WM_QV_FORMAT_ERROR, static_cast<WPARAM>(code));
}

void QVOp::reconnectionDone() {
    // This and reconnectionError both take the owner, so only the first of them posts for a login
    // or logout.
    Post(m_loginOwner.exchange(nullptr), WM_QV_RECONNECTION_DONE, 0);
}

void QVOp::reconnectionError(int, const char*) {
    Post(m_loginOwner.exchange(nullptr), WM_QV_RECONNECTION_FAILED, 0);
}

// Queries.

bool QVOp::IsDeviceReady() const {
    return m_status.load() != -1;
}

bool QVOp::CanAccessDevice() {
    bool result = false;
    Guarded(__LINE__, [&] {
        OSVERSIONINFOA version = {};
        version.dwOSVersionInfoSize = sizeof version;
        // Windows outside the NT line does not restrict raw device access by account. A failed
        // version query is treated the same way.
        if (!::GetVersionExA(&version) || version.dwPlatformId != VER_PLATFORM_WIN32_NT) {
            result = true;
            return;
        }
        // Opening a volume for writing normally needs administrator rights, so this serves as the
        // test for them. Nothing is read or written, and the handle is closed at once.
        HANDLE volume = platform::CreateFileA("\\\\.\\C:", GENERIC_READ | GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              OPEN_EXISTING, 0, nullptr);
        if (volume != INVALID_HANDLE_VALUE && volume != nullptr) {
            platform::CloseHandle(volume);
            result = true;
            return;
        }
        // Without those rights, access depends on whether the access server can be created.
        result = IsAccessHelperAvailable();
    });
    return result;
}

bool QVOp::IsAccessHelperAvailable() {
    return CanCreateAccessServer();
}

bool QVOp::IsDeviceSupported() {
    bool result = false;
    Guarded(__LINE__, [&] {
        bool supported = false;
        // The call must succeed and also say yes. IsDeviceReady is not asked here, so the answer
        // comes from the device and not from m_status.
        result = OpenDeviceInterfaces(Device()).isFirmware25OrLater(supported) == 0 && supported;
    });
    return result;
}

bool QVOp::IsLoggedIn() {
    bool result = false;
    Guarded(__LINE__, [&] {
        bool open = false;
        // The order matters: && stops at a device that is not ready, before a facade is opened,
        // and open is looked at only after a successful read.
        result = IsDeviceReady() && OpenDeviceInterfaces(Device()).isLoggedIn(open) == 0 && open;
    });
    return result;
}

bool QVOp::HasSecurePartition() {
    bool result = false;
    Guarded(__LINE__, [&] {
        bool exists = false;
        result =
            IsDeviceReady() && OpenDeviceInterfaces(Device()).hasSecureArea(exists) == 0 && exists;
    });
    return result;
}

bool QVOp::HasIncompatibleConfiguration() {
    std::uint32_t mask = 0;
    Device().getCapabilities(mask);
    // The mask starts at 0, so capabilities that cannot be read count as no conflict.
    return (mask & 0x3u) != 0;
}

bool QVOp::HasDeviceAttemptCounter() {
    std::string revision;
    if (!ReadRevision(Device(), 3, revision))
        return true;
    // Three characters decide: "4.29" is cut to "4.2" and fails, while "4.30" is cut to "4.3" and
    // passes, being the same double as the constant.
    return std::atof(revision.c_str()) >= kAttemptCounterRevision;
}

bool QVOp::CanChangePassword() {
    bool result = false;
    Guarded(__LINE__, [&] {
        bool yes = false;
        result = IsDeviceReady() &&
                 OpenDeviceInterfaces(Device()).isFirmware30OrLater(yes) == 0 && yes;
    });
    return result;
}

CString QVOp::GetFirmwareVersion() {
    CString result;
    Guarded(__LINE__, [&] {
        std::string revision;
        if (IsDeviceReady() && ReadRevision(Device(), 4, revision))
            result = revision.c_str();
    });
    return result;
}

char QVOp::GetDriveLetter() {
    // The letter is kept from the first successful read until DeviceDisconnected sets it to 0,
    // which makes the next call ask the device again.
    if (char letter = m_driveLetter.load())
        return letter;
    char list[kTextBuffer] = {};
    unsigned length = kTextBuffer;
    if (Device().getDriveList(list, length) != 0)
        return 0;
    // The first character of the list is the first drive's letter. An empty list stores 0, which
    // counts as not yet known.
    m_driveLetter = list[0];
    return list[0];
}

std::uint64_t QVOp::GetDiskSize() {
    // 0 stands for a size that could not be read; SecureSizeInBounds treats it as a device error.
    std::uint64_t result = 0;
    Guarded(__LINE__, [&] {
        std::uint64_t bytes = 0;
        if (IsDeviceReady() && Device().getCapacity(bytes) == 0)
            result = bytes;
    });
    return result;
}

bool QVOp::GetPartitionSizes(std::uint64_t& publicBytes, std::uint64_t& secureBytes,
                             std::uint64_t& thirdBytes) {
    bool result = false;
    Guarded(__LINE__, [&] {
        std::uint64_t publicSize = 0;
        std::uint64_t secureSize = 0;
        // On this path the caller's variables stay untouched, so they need a value before the
        // call.
        if (!IsDeviceReady() ||
            OpenDeviceInterfaces(Device()).getAreaSizes(publicSize, secureSize) != 0)
            return;
        // UINT64_MAX in place of a size is handed on as 0, so it cannot enter the callers'
        // arithmetic as a huge number.
        publicBytes = publicSize == UINT64_MAX ? 0 : publicSize;
        secureBytes = secureSize == UINT64_MAX ? 0 : secureSize;
        thirdBytes = 0;
        result = true;
    });
    return result;
}

std::int64_t QVOp::GetMinimumSecureSize() {
    // Signed so that -1 can mean unread, which callers must test before they convert the value to
    // an unsigned type.
    std::int64_t result = -1;
    Guarded(__LINE__, [&] {
        std::uint64_t bytes = 0;
        if (IsDeviceReady() && OpenDeviceInterfaces(Device()).getMinimalSecureSize(bytes) == 0)
            result = static_cast<std::int64_t>(bytes);
    });
    return result;
}

std::uint64_t QVOp::RoundSecureSize(std::uint64_t bytes) {
    std::uint64_t rounded = 0;
    // When the device cannot round, the size comes back unchanged, so the result is not sure to be
    // a multiple of the device's step.
    return OpenDeviceInterfaces(Device()).roundSecureSize(bytes, rounded) == 0 ? rounded : bytes;
}

int QVOp::GetRemainingLoginAttempts() {
    CStorageFacade facade = OpenDeviceInterfaces(Device());
    // Negative answers mean no count: -2 without a twin, -1 when the numbers cannot be read or the
    // limit is 0. Otherwise a limit of 10 with 8 failures gives 2, and 0 means locked.
    if (!facade.hasTwin())
        return kNoTwin;
    int limit = 0;
    int failures = 0;
    if (facade.getLoginAttempts(limit, failures) != 0 || limit == 0)
        return kNoLimit;
    return limit - failures;
}

CString QVOp::GetHint() {
    CString result;
    // Does not use Guarded: here an exception is shown to the user in a box, and the hint comes
    // back empty.
    try {
        char hint[kHintBuffer] = {};
        if (IsDeviceReady() && OpenDeviceInterfaces(Device()).getHint(hint) == 0)
            result = hint;
    } catch (...) {
        CTYMessageBoxDlg box(nullptr);
        box.SetMessage("Unknown error,you need to upgrade your application", "Error", 0,
                       kErrorImage);
        box.DoModal();
        result.Empty();
    }
    return result;
}

// Operations.

int QVOp::SwitchArea(bool login, const char* password, CWnd* owner) {
    int result = kNoDevice;
    Guarded(__LINE__, [&] {
        // Stored before the library is called, since the reconnection callbacks post to this
        // window.
        m_loginOwner = owner;
        // Runs before the device is asked to switch, and even when none is ready.
        CloseExplorerWindowsOnDevice();
        if (!IsDeviceReady())
            return;
        CStorageFacade facade = OpenDeviceInterfaces(Device());
        result = login ? facade.login(password) : facade.logout();
        bool open = false;
        // The device takes a wrong password and keeps the area closed; only the status
        // tells. A status that cannot be read is a device error, never a wrong password.
        if (result == 0)
            result = OpenDeviceInterfaces(Device()).isLoggedIn(open);
        if (result == kLibraryStatusFailed)
            result = kDeviceError;
        // The call went through but the area is not in the state asked for: still closed after a
        // login, or still open after a logout.
        if (result == 0 && open != login)
            result = kAreaUnchanged;
    });
    if (result != 0)
        m_loginOwner = nullptr;
    return result;
}

int QVOp::Login(CString& password, CWnd* owner) {
    return SwitchArea(true, password, owner);
}

int QVOp::Logout(CWnd* owner) {
    return SwitchArea(false, "", owner);
}

int QVOp::StoreHint(const char* hint) {
    // Without a device, or without this API on it, the cast leaves a null pointer and the answer
    // is kNotAvailable.
    CDeviceImpl* impl = Device().device();
    auto* deposit = impl ? dynamic_cast<CDepositImpl*>(impl->FindApi(kDepositApiName).get())
                         : nullptr;
    return deposit ? deposit->setHint(hint) : result::kNotAvailable;
}

// The password first, without the hint, so that what the device did with the password is
// known whatever the hint store answers afterwards.
int QVOp::ChangePassword(CString& oldPassword, CString& newPassword, CString& hint,
                         int& hintResult) {
    int changed = kLibraryStatusFailed;
    // Set before the device is asked, so hintResult also reads as failed when the password was not
    // changed and the hint never tried.
    hintResult = kLibraryStatusFailed;
    Guarded(__LINE__, [&] {
        if (!IsDeviceReady())
            return;
        changed = OpenDeviceInterfaces(Device()).changePassword(oldPassword, newPassword, nullptr);
        if (changed == result::kOk)
            hintResult = StoreHint(hint);
    });
    return changed;
}

std::uint64_t QVOp::MaximumAreaBytes() {
    // The largest area the formatter lays a volume over, whatever track its partition
    // starts on: counted down from one whose largest partition is too large.
    static const std::uint64_t largest = [] {
        // Starts at a size that should be just too large. The result is worked out once, on the
        // first call, and kept for the whole run.
        std::uint32_t sectors =
            FATLayout::kLargestPartitionSectors + FATLayout::kLargestPartitionStart + 1;
        while (sectors > 0 && !AreaCanBeFormatted(sectors))
            --sectors;
        return std::uint64_t(sectors) * kSectorBytes;
    }();
    return largest;
}

bool QVOp::FitsTwoAreas() {
    // Both areas obey the same limit, so a capacity above twice that limit cannot be divided into
    // two areas that can be formatted.
    return GetDiskSize() <= 2 * MaximumAreaBytes();
}

bool QVOp::SecureSizeInBounds(std::uint32_t requested, std::uint32_t& secureBytes, int& error) {
    // 0 asks for no secure area at all and passes without a question to the device; the bounds
    // below hold only for a real one.
    if (requested == 0) {
        secureBytes = 0;
        return true;
    }
    std::int64_t minimum = GetMinimumSecureSize();
    std::uint64_t capacity = GetDiskSize();
    if (minimum < 0 || capacity == 0) {
        error = kDeviceError;
        return false;
    }
    // Kept free on both sides: the secure area gets at least this much, and at least this much is
    // left over, before rounding.
    std::uint64_t margin = static_cast<std::uint64_t>(minimum) + kSecureMargin;
    if (capacity <= margin) {
        error = kInvalidArgument;
        return false;
    }
    // Each area within what the formatter takes: the public one (capacity - secure) too.
    const std::uint64_t largest = MaximumAreaBytes();
    if (capacity > 2 * largest) {
        error = kDeviceTooLarge;
        return false;
    }
    // What 1 byte is rounded to serves as the step for cutting the upper bound below. A step of 0
    // is left out there, as it would divide by zero.
    const std::uint64_t unit = RoundSecureSize(1);
    // What the public area cannot hold must go to the secure one: with a capacity of 150 and a
    // largest area of 100, at least 50.
    const std::uint64_t publicExcess = capacity > largest ? capacity - largest : 0;
    std::uint64_t lower = RoundSecureSize(std::max(margin, publicExcess));
    std::uint64_t upper = RoundSecureSize(capacity - margin);
    // Rounding may have carried the bound past the largest area, so it is cut to the last full
    // step: a largest area of 1000 with step 64 gives 960.
    if (upper > largest && unit > 0)
        upper = largest / unit * unit;
    // The bounds can cross after rounding, and a lower bound above 32 bits cannot be returned in
    // secureBytes.
    if (upper < lower || lower > UINT32_MAX) {
        error = capacity > largest ? kDeviceTooLarge : kInvalidArgument;
        return false;
    }
    std::uint64_t size = requested < lower ? lower : (requested > upper ? upper : requested);
    // The cast loses nothing: lower was checked against UINT32_MAX, and upper is chosen only when
    // it is below the 32-bit request.
    secureBytes = static_cast<std::uint32_t>(size);
    return true;
}

int QVOp::ConfigurePartitions(CString& password, CString& hint, std::uint32_t secureBytes,
                              CWnd* owner, bool unmountFirst) {
    int result = kNoDevice;
    Guarded(__LINE__, [&] {
        m_formatOwner = owner;
        CloseExplorerWindowsOnDevice();
        if (!IsDeviceReady())
            return;
        std::uint32_t size = 0;
        // A refusal writes its reason into result, which is then what the caller gets.
        if (!SecureSizeInBounds(secureBytes, size, result))
            return;
        CRemovablePartitionDescriptor descriptor;
        descriptor.setHint(hint);
        descriptor.setPassword(password);
        descriptor.setSecureSize(static_cast<int>(size));
        descriptor.setSecureLabel(kVolumeLabel);
        descriptor.setPublicLabel(kVolumeLabel);
        CStorageFacade facade = OpenDeviceInterfaces(Device());
        for (int call = 1; call <= kBusyCalls; ++call) {
            // Set again for each call, because an error reported during the previous one takes the
            // owner away.
            m_formatOwner = owner;
            // False on the last call, so that a device still busy then is reported to the owner by
            // opError.
            m_busyWillBeRetried = call < kBusyCalls;
            result = facade.configureDiskPartitions(descriptor, unmountFirst, this);
            m_busyWillBeRetried = false;
            if (result != kBusy)
                break;
            platform::Sleep(kBusyPauseMs);
        }
    });
    // Repeated here because an exception inside the library call skips the reset in the loop; a
    // true left behind would hide a later busy error.
    m_busyWillBeRetried = false;
    return result;
}

int QVOp::FormatWithoutSecurePartition(CWnd* owner, bool unmountFirst) {
    int result = kNoDevice;
    Guarded(__LINE__, [&] {
        if (!IsDeviceReady())
            return;
        CString none;
        CString noHint;
        // The size 0 passes SecureSizeInBounds as it is, so this shares the retries and messages
        // of ConfigurePartitions.
        result = ConfigurePartitions(none, noHint, 0, owner, unmountFirst);
    });
    return result;
}

bool QVOp::CloseExplorerWindowsOnDevice() {
    char list[kTextBuffer] = {};
    unsigned length = kTextBuffer;
    if (Device().getDriveList(list, length) != 0)
        return false;
    // The list holds roots of four characters each, such as "E:\" with its terminator, hence the
    // step of 4. An empty entry or the end of the buffer stops the loop.
    ShellHelper shell;
    for (const char* root = list; root < list + kTextBuffer && *root; root += 4)
        shell.CloseExplorerWindowsOnDrive(*root);
    // Gives the windows time to close and let go of the drive. The calling thread waits the full
    // second, even when no window was open.
    platform::Sleep(kExplorerClosePauseMs);
    return true;
}
