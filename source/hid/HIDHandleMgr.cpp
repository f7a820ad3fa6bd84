/*
 * Keeps one reading handle and one named mutex per device serial, each created on first request
 * under the manager's lock. Handles are shared with their users and can be given up at any time.
 * Mutexes are handed out as raw pointers and stay in their map for the manager's lifetime, so
 * closing handles leaves those pointers valid.
 */
#include "source/hid/HIDHandleMgr.h"

#include "source/access/DeviceHandle.h"
#include "source/base/Logger.h"
#include "source/base/NamedMutex.h"

#include <new>

CHIDHandleMgr::CHIDHandleMgr() = default;

CHIDHandleMgr::~CHIDHandleMgr() = default;

std::shared_ptr<CDeviceHandle>
CHIDHandleMgr::NewReadingHandle(const CDeviceDescriptor& descriptor) {
    struct Owned {
        explicit Owned(const CDeviceDescriptor& caller)
            : descriptor(caller), handle(descriptor, true, CDeviceHandle::kReadWrite,
                                         CDeviceHandle::kShareReadWrite, FILE_FLAG_OVERLAPPED) {}
        // Must stay declared before the handle, which is built from it and has to be destroyed
        // first.
        CDeviceDescriptor descriptor;
        CDeviceHandle handle;
    };
    auto owned = std::make_shared<Owned>(descriptor);
    // The returned pointer addresses the handle but shares ownership of the whole Owned object, so
    // the descriptor lives until the last user lets go.
    return std::shared_ptr<CDeviceHandle>(owned, &owned->handle);
}

std::shared_ptr<CDeviceHandle> CHIDHandleMgr::getHandleOf(const CDeviceHandle& caller) {
    const CDeviceDescriptor& descriptor = caller.GetDescriptor();
    CLockGuard guard(m_lock);
    // A serial not seen before gets an empty entry here, filled just below.
    std::shared_ptr<CDeviceHandle>& handle = m_handles[descriptor.GetSerial()];
    if (!handle)
        handle = NewReadingHandle(descriptor);
    handle->Open(DeviceKind::kDevice, -1);
    return handle;
}

void CHIDHandleMgr::closeHandleOf(const char* serial) {
    if (serial == nullptr)
        return;
    CLockGuard guard(m_lock);
    m_handles.erase(serial);
}

void CHIDHandleMgr::closeAll() {
    CLockGuard guard(m_lock);
    m_handles.clear();
}

CNamedMutex* CHIDHandleMgr::getMutexOf(const char* serial) {
    std::string key = serial ? serial : "";
    CLockGuard guard(m_lock);
    auto found = m_mutexes.find(key);
    if (found != m_mutexes.end())
        return found->second.get();
    std::string name = kMutexPrefix + key;
    auto mutex = std::shared_ptr<CNamedMutex>(new (std::nothrow) CNamedMutex(name.c_str()));
    if (!mutex || mutex->IsEmpty()) {
        PKT_ERROR("CHIDHandleMgr::getMutexOf - mutex allocation failed");
        return nullptr;
    }
    PKT_ERROR("CHIDHandleMgr::getMutexOf - mutex allocation ok [%s]", name.c_str());
    m_mutexes[key] = mutex;
    return mutex.get();
}
