#include "source/devices/DeviceImpl.h"

#include "source/accessmode/AccessModeFactory.h"
#include "source/access/CommandTransport.h"
#include "source/access/DeviceHandle.h"
#include "source/access/DriveStringProvider.h"
#include "source/access/OSPlatform.h"
#include "source/commands/FirmwareThresholds.h"
#include "source/devices/PKTSDKUtils.h"
#include "source/commands/VendorCommands.h"

#include <bit>
#include <cstring>

namespace {

constexpr int kOk = 0;
constexpr int kNoText = 1;
constexpr int kFailed = 3;
constexpr int kNotAvailable = 21;
constexpr int kTooSmall = 38;
constexpr int kInvalidArgument = 39;

// A text with its NUL into the caller's buffer; 38 with the needed length when short.
int CopyText(const std::string& text, char* buffer, unsigned& length) {
    unsigned needed = static_cast<unsigned>(text.size()) + 1;
    // A text of 4 characters needs 5 bytes: with length 4 the caller gets 38 and length 5, and the
    // buffer is left untouched. On success length keeps the buffer size passed in.
    if (length < needed) {
        length = needed;
        return kTooSmall;
    }
    std::memcpy(buffer, text.c_str(), needed);
    return kOk;
}

// As CopyText, and the needed length is written back in every case.
int CopyIdentityText(const char* text, char* buffer, unsigned& length) {
    int result = CopyText(text, buffer, length);
    // Set after the copy, since CopyText must first compare the caller's own buffer size.
    length = static_cast<unsigned>(std::strlen(text)) + 1;
    return result;
}

// A handle on the descriptor for the length of one query.
class CQueryHandle {
public:
    explicit CQueryHandle(CDeviceDescriptor& descriptor) : m_handle(descriptor) {
        m_handle.Open(DeviceKind::kDevice, -1);
    }
    ~CQueryHandle() { m_handle.Close(); }
    CDeviceHandle& get() { return m_handle; }
    bool IsOpen() const { return m_handle.IsOpen(); }

private:
    CDeviceHandle m_handle;
};

} // namespace

// The registry starts empty rather than null, because GetApi and FindApi use it without a check.
CDeviceImpl::CDeviceImpl(const CDeviceDescriptor& descriptor)
    : m_descriptor(descriptor), m_apis(std::make_shared<CAPIRegistry>()),
      m_ready(true, false, nullptr) {
    BuildApis();
    UpdateReadiness();
}

CDeviceImpl::~CDeviceImpl() = default;

// The new registry is filled completely before the swap, so a lookup finds either the old set or
// the new one. UpdateFrom calls this with the lock already held, which requires the lock to be
// re-entrant. Without an installed builder the registry is empty.
void CDeviceImpl::BuildApis() {
    auto apis = std::make_shared<CAPIRegistry>();
    if (CAPIBuilder* builder = CAPIBuilder::Installed())
        builder->registerAPIsForVersion(Descriptor().GetFirmwareVersion(), *apis, this);
    // The guard is declared after apis and so destroyed before it: the old registry is let go only
    // after this guard has released the lock.
    CLockGuard guard(m_lock);
    m_apis.swap(apis);
}

void CDeviceImpl::UpdateReadiness() {
    if (CDeviceReadyPolicy::Instance()->IsReady(this))
        m_ready.Set();
}

void CDeviceImpl::TakeLocation(const CDeviceDescriptor& descriptor) {
    const CDevicePathCache paths = descriptor.GetPathCache();
    CLockGuard guard(m_lock);
    m_descriptor.SetDriveLetters(descriptor.GetDriveLetters());
    m_descriptor.SetKind(descriptor.GetKind());
    m_descriptor.SetPath(paths.devicePath, DeviceKind::kDevice, -1);
    m_descriptor.SetPath(paths.diskPath, DeviceKind::kDisk, -1);
    m_descriptor.SetPath(paths.cdromPath, DeviceKind::kCdrom, -1);
}

bool CDeviceImpl::UpdateFrom(const CDeviceDescriptor& incoming) {
    CDeviceDescriptor update = incoming;
    CLockGuard guard(m_lock);
    if (std::strncmp(m_descriptor.GetSerial(), update.GetSerial(),
                     CDeviceDescriptor::kSerialWidth) != 0) {
        m_descriptor = update;
        m_ready.Reset();
        BuildApis();
        UpdateReadiness();
        return true;
    }
    m_descriptor.SetStatus(update.GetStatus());
    MergeLocation(m_descriptor, update, CSDKUtils::IsDirectAccessAvailable());
    UpdateReadiness();
    return false;
}

void CDeviceImpl::MergeLocation(CDeviceDescriptor& record, const CDeviceDescriptor& incoming,
                                bool directAccess) {
    CDeviceDescriptor update = incoming;
    record.SetDriveLetters(record.GetDriveLetters() | update.GetDriveLetters());
    int kind = update.GetKind();
    bool interfaceUpdate = kind == DeviceKind::kHid;
    bool interfaceRecord = record.GetKind() == DeviceKind::kHid;
    if (directAccess && interfaceUpdate && !interfaceRecord)
        return;
    bool volumeTakesOver = directAccess && interfaceRecord && !interfaceUpdate;
    record.SetPath(update.GetPath(kind, -1), kind, -1);
    if (volumeTakesOver) {
        record.SetKind(kind);
        record.SetPath("", DeviceKind::kDevice, -1);
    }
    if (record.GetPathCache().devicePath[0] == 0)
        record.SetPath(update.GetPath(DeviceKind::kDevice, -1), DeviceKind::kDevice, -1);
}

// The tests run from strongest to weakest: equal serial, a shared drive letter, then the device
// path. The path counts only when the other descriptor has no serial; with a differing serial it
// is another device, even on the same path.
bool CDeviceImpl::Matches(const CDeviceDescriptor& other) const {
    CDeviceDescriptor mine = Descriptor();
    CDeviceDescriptor theirs = other;
    if (std::strncmp(mine.GetSerial(), theirs.GetSerial(), CDeviceDescriptor::kSerialWidth) == 0)
        return true;
    if (mine.GetDriveLetters() & theirs.GetDriveLetters())
        return true;
    if (theirs.GetSerial()[0] != 0)
        return false;
    return std::strcmp(mine.GetPath(DeviceKind::kDevice, -1),
                       theirs.GetPath(DeviceKind::kDevice, -1)) == 0;
}

void CDeviceImpl::SetStatus(int status) {
    CLockGuard guard(m_lock);
    m_descriptor.SetStatus(status);
}

int CDeviceImpl::GetStatus() const {
    CLockGuard guard(m_lock);
    return m_descriptor.GetStatus();
}

std::string CDeviceImpl::GetSerial() const {
    CLockGuard guard(m_lock);
    return m_descriptor.GetSerial();
}

void CDeviceImpl::MarkDisconnected() {
    // Both changes happen under one lock, so Descriptor() cannot return a disconnected record that
    // still has its old paths.
    CLockGuard guard(m_lock);
    m_descriptor.SetStatus(CDeviceDescriptor::kStatusDisconnected);
    m_descriptor.ClearPaths();
}

CDeviceDescriptor CDeviceImpl::Descriptor() const {
    CLockGuard guard(m_lock);
    return m_descriptor;
}

// The returned pointer belongs to the current registry and is valid only while that lives; FindApi
// is the one to use when a rebuild may come in between.
CAPIBase* CDeviceImpl::GetApi(const std::string& name) const {
    CLockGuard guard(m_lock);
    return m_apis->find(name);
}

std::shared_ptr<CAPIBase> CDeviceImpl::FindApi(const std::string& name) const {
    CLockGuard guard(m_lock);
    CAPIBase* api = m_apis->find(name);
    if (api == nullptr)
        return nullptr;
    // This shared pointer points at the API object but shares ownership of the registry, which
    // therefore outlives a swap in BuildApis.
    return std::shared_ptr<CAPIBase>(m_apis, api);
}

int CDeviceImpl::WaitReady(bool& signalled, unsigned milliseconds) {
    signalled = m_ready.WaitFor(milliseconds);
    return signalled ? 0 : 1;
}

int CDeviceImpl::GetCapacity(std::uint64_t& bytes) {
    CDeviceDescriptor descriptor = Descriptor();
    // A negative capacity means not yet known. Once read from the device it is kept in the record,
    // so later calls answer without opening a handle.
    if (descriptor.GetCapacityBytes() >= 0) {
        bytes = static_cast<std::uint64_t>(descriptor.GetCapacityBytes());
        return kOk;
    }
    CQueryHandle handle(descriptor);
    if (!handle.IsOpen())
        return kFailed;
    bytes = 0;
    if (!CSDKUtils::GetCapacity(handle.get(), bytes))
        return kFailed;
    // The value goes into m_descriptor, as the local descriptor is only a copy.
    CLockGuard guard(m_lock);
    m_descriptor.SetCapacityBytes(static_cast<std::int64_t>(bytes));
    return kOk;
}

int CDeviceImpl::GetFirmwareVersionText(char* buffer, unsigned& length) const {
    // Length 0 is refused, so a caller that wants to learn the needed size passes a buffer of at
    // least one byte and gets 38 with the size.
    if (buffer == nullptr || length == 0)
        return kInvalidArgument;
    std::string text = Descriptor().GetFirmwareVersion().ToString();
    if (text.empty())
        return kNoText;
    return CopyText(text, buffer, length);
}

int CDeviceImpl::GetFirmwareVersion(CFirmwareVersion& version) const {
    version = Descriptor().GetFirmwareVersion();
    return kOk;
}

int CDeviceImpl::GetDriveRoots(char* buffer, unsigned& length) const {
    if (buffer == nullptr || length == 0)
        return kInvalidArgument;
    std::memset(buffer, 0, length);
    CDriveStringProvider* provider = COSPlatform::Instance()->GetDriveStringProvider();
    if (provider == nullptr)
        return kFailed;
    std::uint32_t letters = Descriptor().GetDriveLetters();
    int result = provider->driveMaskToRoots(letters, buffer, length);
    // Counts one root for each letter bit plus a final NUL: mask 0x30 gives two roots and 1. On
    // failure length is whatever the provider left.
    if (result == kOk)
        length = DriveRoot('A').size() * static_cast<unsigned>(std::popcount(letters)) + 1;
    return result;
}

int CDeviceImpl::GetConfigFlags(std::uint32_t& flags) {
    CDeviceDescriptor descriptor = Descriptor();
    // A device that is not connected is not opened; its status number itself is returned as the
    // result.
    if (descriptor.GetStatus() != CDeviceDescriptor::kStatusConnected)
        return descriptor.GetStatus();
    CQueryHandle handle(descriptor);
    if (!handle.IsOpen())
        return kFailed;
    return CSDKUtils::GetConfigFlags(handle.get(), flags) ? kOk : kFailed;
}

int CDeviceImpl::GetProduct(char* buffer, unsigned& length, int& productId) const {
    if (buffer == nullptr || length == 0)
        return kInvalidArgument;
    CDeviceDescriptor descriptor = Descriptor();
    // Set before the text is copied, so the caller has the identifier even when the buffer is too
    // short.
    productId = descriptor.GetUsbProductId();
    return CopyIdentityText(descriptor.GetProduct(), buffer, length);
}

int CDeviceImpl::GetVendor(char* buffer, unsigned& length, int& vendorId) const {
    if (buffer == nullptr || length == 0)
        return kInvalidArgument;
    CDeviceDescriptor descriptor = Descriptor();
    vendorId = descriptor.GetUsbVendorId();
    return CopyIdentityText(descriptor.GetVendor(), buffer, length);
}

int CDeviceImpl::IsConfigurationLocked(bool& locked) {
    CDeviceDescriptor descriptor = Descriptor();
    CQueryHandle handle(descriptor);
    if (!handle.IsOpen())
        return kFailed;
    // The firmware is checked after opening, so a device that cannot be opened gives 3 even when
    // its firmware is too old for the command. The output is written only on success.
    if (descriptor.GetFirmwareVersion() < kLockStatusFirmware)
        return kNotAvailable;
    CLockStatusCmd command;
    CCommandTransport* transport = CAccessModeFactory::Instance()->GetTransport(handle.get());
    if (transport == nullptr || !transport->run(handle.get(), command))
        return kFailed;
    locked = command.isLocked();
    return kOk;
}

// A missing transport and a failed command both give false.
bool RefreshFileSystem(CDeviceHandle& handle) {
    CRefreshCmd command;
    CCommandTransport* transport = CAccessModeFactory::Instance()->GetTransport(handle);
    return transport != nullptr && transport->run(handle, command);
}
