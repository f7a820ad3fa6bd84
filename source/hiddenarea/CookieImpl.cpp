#include "source/hiddenarea/CookieImpl.h"

#include "source/base/ResultCodes.h"
#include "source/base/Logger.h"
#include "source/base/NamedMutex.h"
#include "source/devices/DeviceImpl.h"
#include "source/hiddenarea/HADirectory.h"
#include "source/hiddenarea/HAStore.h"

#include <cstring>
#include <string>

namespace {

// The area's page 0 could not be read: there is nothing to find and no room to use.
constexpr int kAreaUnreadable = -1;

} // namespace

// The opening and closing around one operation: the lock, the area opened, and on every
// way out the cache dropped, the free list emptied and the lock released.
class CCookieImpl::COperation {
public:
    explicit COperation(CCookieImpl& cookie) : m_cookie(cookie) {}
    // Cached pages go before the lock does, since another process may change the area as soon as
    // it is released.
    ~COperation() {
        if (m_began) {
            m_cookie.m_store->dropCache();
            m_cookie.m_directory->clearFree();
        }
        if (m_locked)
            m_cookie.m_lock->Unlock();
    }
    COperation(const COperation&) = delete;
    COperation& operator=(const COperation&) = delete;

    // result::kOk, kLockTimedOut, result::kFormatTooNew or kAreaUnreadable.
    int begin() {
        CNamedMutex& lock = *m_cookie.m_lock;
        // Without a mutex from the system the operation runs unlocked.
        if (!lock.IsEmpty()) {
            if (lock.LockFor(kLockWaitMs) != 0) {
                PKT_ERROR("CCookieImpl - the hidden area's lock was not given in time");
                return kLockTimedOut;
            }
            m_locked = true;
        }
        m_cookie.m_descriptor = m_cookie.getDevice()->Descriptor();
        m_began = true;
        try {
            if (m_cookie.m_store->open() != CHAStore::kOpened)
                return kAreaUnreadable;
        } catch (const pkt::CHAWrongVersionException& newer) {
            PKT_ERROR("CCookieImpl - hidden area of version %d", newer.version());
            return result::kFormatTooNew;
        }
        return result::kOk;
    }

private:
    CCookieImpl& m_cookie;
    bool m_locked = false;
    bool m_began = false;
};

CCookieImpl::CCookieImpl() : CAPIBase(kName) {}

// Copies the base part only; clone() attaches the copy, which builds its own store, directory and
// lock.
CCookieImpl::CCookieImpl(const CCookieImpl& other) : CAPIBase(other) {}

CCookieImpl::~CCookieImpl() {
    m_lock.reset();
    // The directory works on the store by reference, so it goes first.
    m_directory.reset();
    m_store.reset();
}

CAPIBase* CCookieImpl::clone() const {
    // Owned here until release(), so the copy is freed if attach() throws.
    std::unique_ptr<CCookieImpl> copy(new CCookieImpl(*this));
    if (getDevice() != nullptr)
        copy->attach(getDevice());
    return copy.release();
}

void CCookieImpl::attach(CDeviceImpl* device) {
    CAPIBase::attach(device);
    m_directory.reset();
    m_store.reset();
    m_lock.reset();
    if (device == nullptr)
        return;
    m_descriptor = device->Descriptor();
    // Made before the store: the operations test only m_store and then use m_lock unchecked, so a
    // store must imply a lock.
    m_lock = std::make_unique<CNamedMutex>((kMutexPrefix + device->GetSerial()).c_str());
    m_store = std::make_unique<CHAStore>(m_descriptor);
    m_directory = std::make_unique<CHADirectory>(*m_store);
}

int CCookieImpl::setCookie(const char* section, const char* entry, const char* value) {
    if (section == nullptr || entry == nullptr || value == nullptr)
        return result::kInvalidArgument;
    if (!m_store)
        return result::kNoDevice;
    COperation operation(*this);
    int result = operation.begin();
    if (result == kAreaUnreadable)
        return result::kNoRoom;
    if (result != result::kOk)
        return result;
    CHAStringValue key{std::string(section), std::string(entry), std::string(value)};
    result = m_directory->store(m_directory->find(key, kHAValueKind), key);
    // A failed store leaves the device as it was: the cache is dropped unwritten.
    if (result == result::kOk)
        result = m_store->flush();
    return result;
}

int CCookieImpl::getCookie(const char* section, const char* entry, char* buffer,
                           unsigned& length) {
    if (section == nullptr || entry == nullptr || buffer == nullptr || length == 0)
        return result::kInvalidArgument;
    if (!m_store)
        return result::kNoDevice;
    COperation operation(*this);
    const int result = operation.begin();
    if (result == kAreaUnreadable)
        return result::kNotFound;
    if (result != result::kOk)
        return result;
    CHAStringValue key{std::string(section), std::string(entry)};
    std::unique_ptr<CHAItem> found = m_directory->find(key, kHAValueKind);
    const auto* record = dynamic_cast<const CHAStringValue*>(found.get());
    if (record == nullptr)
        return result::kNotFound;
    const std::string& text = record->value();
    const unsigned needed = static_cast<unsigned>(text.size()) + 1;
    if (length < needed) {
        length = needed;
        return result::kBufferTooSmall;
    }
    std::memcpy(buffer, text.c_str(), needed);
    return result::kOk;
}
