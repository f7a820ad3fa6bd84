#pragma once
#include "source/base/CriticalSection.h"
#include "source/access/DeviceDescriptor.h"
#include "source/base/Singleton.h"

#include <map>
#include <memory>
#include <string>

class CDeviceHandle;
class CNamedMutex;

// Per device serial, what outlives one HID exchange: the second handle on the device, opened
// for overlapped reads, from which the reader thread reads input reports; and the named
// mutex that serialises exchanges with the device across threads and processes.
// Created on first use by whichever thread needs it first: exchanges run on any thread.
class CHIDHandleMgr : public CSingleton<CHIDHandleMgr, 1, CCriticalSection> {
public:
    static constexpr const char* kMutexPrefix = "PKT_SDK_HID_MUTEX_";

    CHIDHandleMgr();
    ~CHIDHandleMgr();
    CHIDHandleMgr(const CHIDHandleMgr&) = delete;
    CHIDHandleMgr& operator=(const CHIDHandleMgr&) = delete;

    // The reading handle of the caller's device, opened when it is not open (it stays
    // closed when the device cannot be opened). The caller shares it: a close by the
    // manager takes effect when the last user lets it go.
    std::shared_ptr<CDeviceHandle> getHandleOf(const CDeviceHandle& caller);
    // Gives up the stored handle of the serial, which closes once no reader uses it; the
    // next getHandleOf opens a new one. None or an unknown serial: nothing.
    void closeHandleOf(const char* serial);
    // Gives up every stored handle.
    void closeAll();
    // The serial's mutex, created on first use; none when it cannot be created.
    CNamedMutex* getMutexOf(const char* serial);

private:
    // A reading handle on its own copy of the caller's descriptor, which lives as long as
    // the handle.
    static std::shared_ptr<CDeviceHandle> NewReadingHandle(const CDeviceDescriptor& descriptor);

    CCriticalSection m_lock;
    std::map<std::string, std::shared_ptr<CDeviceHandle>> m_handles;
    std::map<std::string, std::shared_ptr<CNamedMutex>> m_mutexes;
};
