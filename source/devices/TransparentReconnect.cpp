#include "source/devices/TransparentReconnect.h"

#include "platform/Clock.h"
#include "source/accessmode/AccessModeFactory.h"
#include "source/access/OSPlatform.h"
#include "source/apibase/OperationCallback.h"
#include "source/base/Logger.h"
#include "source/base/Runnable.h"
#include "source/commands/VendorCommands.h"
#include "source/devices/DeviceImpl.h"
#include "source/devices/PKTSDKUtils.h"
#include "source/devices/SystemPopupSuppressor.h"
#include "source/devices/TransparentReconnectionsManager.h"

#include <cstring>
#include <string>

namespace {

constexpr std::uint32_t kDetachWord0 = 1000;
constexpr std::uint32_t kDetachWord1 = 40000;
constexpr std::uint32_t kSwapWord0 = 40;
constexpr std::uint32_t kSwapWord1 = 4000;
// Offsets in a FAT12 or FAT16 boot sector: the type text at 54 and the volume serial number at 39.
// The first partition's start sector is in the master boot record, 8 bytes into the table at 446,
// hence 454.
constexpr std::size_t kFileSystemField = 54;
constexpr std::size_t kFileSystemFieldSize = 8;
constexpr std::size_t kVolumeSerialOffset = 39;
constexpr std::size_t kFirstPartitionStart = 454;
// GetConfigFlags sets this bit for session modes 1 and 2.
constexpr std::uint32_t kFlagFullySwapped = 1u << 1;

std::uint32_t Le32(const unsigned char* bytes) {
    // Lowest byte first: 78 56 34 12 gives 0x12345678. The top byte is cast before its shift,
    // because from 0x80 on it would not fit a signed int.
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

bool RunOn(CDeviceHandle& handle, CDeviceCommand& command) {
    CCommandTransport* transport = CAccessModeFactory::Instance()->GetTransport(handle);
    return transport != nullptr && transport->run(handle, command);
}

// Tells the callback, on a thread of its own, that no reconnection was needed.
class CDoneRunnable : public CRunnable {
public:
    explicit CDoneRunnable(COperationCallback* callback) : m_callback(callback) {}
    void run() override { CSafeCallback(m_callback).reconnectionDone(); }

private:
    COperationCallback* m_callback;
};

// Whether the system leaves the re-enumeration to the library and the device is not yet in
// the kind the command would bring it to.
bool ReconnectionNeeded(CDeviceImpl* device, int kindDone) {
    COSPlatform* platform = COSPlatform::Instance();
    bool followsItself = CSDKUtils::IsDirectAccessAvailable() &&
                         (platform->IsReconnectCapable() ||
                          platform->GetType() == COSPlatform::kWindowsMe);
    return !followsItself && device->Descriptor().GetKind() != kindDone;
}

// Nothing to do: the callback hears it is done, on a thread of its own; false when that
// thread could not start, for then it never hears.
bool NothingToDo(COperationCallback* callback) {
    if (callback == nullptr || StartThread(new CDoneRunnable(callback)))
        return true;
    PKT_ERROR("TransparentReconnect - no thread to call the callback back");
    return false;
}

bool FlaggedSystem() {
    int type = COSPlatform::Instance()->GetType();
    return type == COSPlatform::kWindows98SE || type == COSPlatform::kWindows2000SP3 ||
           type == COSPlatform::kWindowsXP;
}

} // namespace

// The request works on its own copy of the descriptor. The handle is built from that copy, so
// m_tracked has to be constructed before m_handle.
CTransparentReconnect::CTransparentReconnect(CDeviceImpl* device, int timeoutSeconds,
                                             bool command, bool reportRemovalOnFailure,
                                             COperationCallback* callback)
    : m_device(device), m_tracked(device->Descriptor()), m_done(false, false, nullptr),
      m_timeoutSeconds(timeoutSeconds), m_handle(m_tracked), m_command(command),
      m_reportRemoval(reportRemovalOnFailure), m_callback(callback) {}

CTransparentReconnect::~CTransparentReconnect() = default;

CDeviceHandle& CTransparentReconnect::Handle() {
    return m_handle;
}

void CTransparentReconnect::ExpectWhenFlagged(int removals, int arrivals) {
    std::uint32_t flags = 0;
    if (CSDKUtils::GetConfigFlags(m_handle, flags) && (flags & kFlagFullySwapped))
        Expect(removals, arrivals);
}

void CTransparentReconnect::Expect(int removals, int arrivals) {
    m_expectedRemovals = removals;
    m_expectedArrivals = arrivals;
}

int CTransparentReconnect::exec() {
    PKT_TRACE("CTransparentReconnect::exec - enter");
    int result = kNotSent;
    // Nothing was sent, so no event will come and waiting would just use up the timeout.
    if (!execImpl()) {
        PKT_DEBUG("CTransparentReconnect::exec - execImpl failed");
    } else {
        PKT_DEBUG("CTransparentReconnect::exec - execImpl did ok, waiting...");
        // The prompts of the removal are closed before the wait. The timeout starts afterwards, so
        // exec can take longer than m_timeoutSeconds.
        CSystemPopupSuppressor::Instance()->ClosePopups();
        result = m_done.WaitFor(static_cast<DWORD>(m_timeoutSeconds) * 1000) ? kBack : kTimedOut;
        PKT_DEBUG("CTransparentReconnect::exec - waiting done, status %s",
                  result == kBack ? "ok" : "not connected");
        // The pop-ups of the return ("System Settings Change", the wizard) come with it.
        if (result == kBack)
            CSystemPopupSuppressor::Instance()->ClosePopups();
    }
    PKT_TRACE("CTransparentReconnect::exec - leave");
    return result;
}

void CTransparentReconnect::status(int what, const CDeviceDescriptor& descriptor) {
    if (what == kArrived)
        m_returned = true;
    if (what == kRemoved && !m_removalsComplete) {
        ++m_seenRemovals;
        PKT_DEBUG("CTransparentReconnect::status - device disconnected (%d out of %d)",
                  m_seenRemovals, m_expectedRemovals);
        m_tracked.SetDriveLetters(m_tracked.GetDriveLetters() & ~descriptor.GetDriveLetters());
        if (m_seenRemovals >= m_expectedRemovals) {
            for (int kind : {DeviceKind::kDevice, DeviceKind::kCdrom, DeviceKind::kDisk})
                m_tracked.SetPath("", kind, -1);
            m_removalsComplete = true;
        }
    } else if (what == kArrived && m_removalsComplete) {
        ++m_seenArrivals;
        m_tracked.SetDriveLetters(m_tracked.GetDriveLetters() | descriptor.GetDriveLetters());
        PKT_DEBUG("CTransparentReconnect::status - device reconnected (%d out of %d)",
                  m_seenArrivals, m_expectedArrivals);
        reconnectedCallback(descriptor);
        if (m_seenArrivals == m_expectedArrivals)
            m_done.Set();
    } else {
        PKT_DEBUG("CTransparentReconnect::status - something went wrong with the transparent "
                  "reconnection flaw");
        if (what != kRemoved)
            return;
        // Not counted, but a volume beyond the expected ones (the CD-ROM and the disk of a
        // device shown with both) takes its letter with it.
        m_tracked.SetDriveLetters(m_tracked.GetDriveLetters() & ~descriptor.GetDriveLetters());
    }
    m_device->TakeLocation(m_tracked);
}

CTransparentReconnectDetachAttach::CTransparentReconnectDetachAttach(CDeviceImpl* device,
                                                                     COperationCallback* callback)
    : CTransparentReconnect(device, kTimeoutSeconds, true, true, callback) {
    int type = COSPlatform::Instance()->GetType();
    // A device of the HID kind is expected to leave once, another kind twice; both are expected to
    // arrive twice.
    if (FlaggedSystem() || type == COSPlatform::kWindowsMe)
        ExpectWhenFlagged(Tracked().GetKind() == DeviceKind::kHid ? 1 : 2, 2);
}

bool CTransparentReconnectDetachAttach::execImpl() {
    CDetachAttachCmd command(kDetachWord0, kDetachWord1, CommandFlag() ? 1 : 0);
    return RunOn(Handle(), command);
}

void CTransparentReconnectDetachAttach::reconnectedCallback(const CDeviceDescriptor& arrived) {
    CDeviceDescriptor d = arrived;
    PKT_DEBUG("CTransparentReconnectDetachAttach::reconnectedCallback - serial number: %s",
              d.GetSerial());
    const char* devicePath = d.GetPath(DeviceKind::kDevice, -1, nullptr);
    // An arrival without a device path must not erase the one an earlier arrival brought.
    if (*devicePath)
        Tracked().SetPath(devicePath, DeviceKind::kDevice, -1);
    std::string path = d.GetPath(d.GetKind(), -1, nullptr);
    Tracked().SetPath(path.c_str(), d.GetKind(), -1);
    PKT_DEBUG("CTransparentReconnectDetachAttach::reconnectedCallback - device path: %s",
              path.c_str());
    // The kind follows the latest arrival, so after two arrivals the second decides.
    Tracked().SetKind(d.GetKind());
}

CTransparentReconnectSwapToDisk::CTransparentReconnectSwapToDisk(CDeviceImpl* device,
                                                                 COperationCallback* callback)
    : CTransparentReconnect(device, kTimeoutSeconds, false, true, callback) {
    if (FlaggedSystem())
        ExpectWhenFlagged(1, 2);
}

bool CTransparentReconnectSwapToDisk::IsBootSector(const unsigned char* sector) {
    const char* field = reinterpret_cast<const char*>(sector + kFileSystemField);
    // The field need not end in a NUL, so the length is capped at 8. "FAT16   " matches, as the
    // text is searched for and not compared.
    std::string text(field, strnlen(field, kFileSystemFieldSize));
    return text.find("FAT") != std::string::npos;
}

// Zero stands for failure when a sector cannot be read, and execImpl then sends no swap command.
std::uint32_t CTransparentReconnectSwapToDisk::VolumeSerial(CDeviceHandle& handle) {
    unsigned char sector[CReadSectorCmd::kSize] = {};
    CReadSectorCmd first(0, sector);
    if (!RunOn(handle, first))
        return 0;
    // Sector 0 is either the boot sector itself or a partition table. In the second case the start
    // of the first partition is read into the same buffer: bytes 3F 00 00 00 lead to sector 63.
    if (!IsBootSector(sector)) {
        CReadSectorCmd boot(Le32(sector + kFirstPartitionStart), sector);
        if (!RunOn(handle, boot))
            return 0;
    }
    return Le32(sector + kVolumeSerialOffset);
}

bool CTransparentReconnectSwapToDisk::execImpl() {
    // Without direct access the disk comes back known by its volume serial number alone, so the
    // request is also added under that number. This has to precede the command, or the arrival
    // could come before anyone expects it.
    if (!CSDKUtils::IsDirectAccessAvailable()) {
        std::uint32_t serial = VolumeSerial(Handle());
        if (serial == 0)
            return false;
        CTransparentReconnectionsManager::Instance()->add(std::to_string(serial), this);
    }
    CSwapToDiskCmd command(kSwapWord0, kSwapWord1);
    bool sent = RunOn(Handle(), command);
    // Closed whether or not the command was sent, as the handle belongs to the device in its old
    // form.
    Handle().Close();
    return sent;
}

void CTransparentReconnectSwapToDisk::reconnectedCallback(const CDeviceDescriptor& arrived) {
    CDeviceDescriptor d = arrived;
    std::string devicePath = d.GetPath(DeviceKind::kDevice, -1, nullptr);
    PKT_DEBUG("CTransparentReconnectSwapToDisk::reconnectedCallback - device path: %s",
              devicePath.c_str());
    Tracked().SetPath(devicePath.c_str(), DeviceKind::kDevice, -1);
    std::string path = d.GetPath(d.GetKind(), -1, nullptr);
    Tracked().SetPath(path.c_str(), d.GetKind(), -1);
    Tracked().SetKind(d.GetKind());
    // A different serial means that the arrival was matched by the volume serial number added in
    // execImpl. That extra entry has served its purpose and is removed.
    if (!CSDKUtils::IsDirectAccessAvailable() &&
        std::strcmp(d.GetSerial(), Tracked().GetSerial()) != 0) {
        CTransparentReconnectionsManager::Instance()->remove(d.GetSerial());
        // The arrival is the poller's own event record: it takes the device's serial.
        const_cast<CDeviceDescriptor&>(arrived).SetSerial(Tracked().GetSerial());
    }
}

bool TransparentSwapToDisk(CDeviceImpl* device, COperationCallback* callback) {
    if (!ReconnectionNeeded(device, DeviceKind::kDisk))
        return NothingToDo(callback);
    auto request = std::make_unique<CTransparentReconnectSwapToDisk>(device, callback);
    return CTransparentReconnectionsManager::Instance()->Register(std::move(request),
                                                                  device->GetSerial(), !callback);
}

bool TransparentDetachAttach(CDeviceImpl* device, COperationCallback* callback) {
    if (!ReconnectionNeeded(device, DeviceKind::kCdrom))
        return NothingToDo(callback);
    auto request = std::make_unique<CTransparentReconnectDetachAttach>(device, callback);
    return CTransparentReconnectionsManager::Instance()->Register(std::move(request),
                                                                  device->GetSerial(), !callback);
}
