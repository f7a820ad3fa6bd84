#pragma once
#include "source/apibase/APIRegistry.h"
#include "source/base/CriticalSection.h"
#include "source/access/DeviceDescriptor.h"
#include "source/base/Event.h"
#include "source/base/Singleton.h"

#include <cstdint>
#include <memory>
#include <string>

class CDeviceHandle;
class CDeviceImpl;

// Decides whether a device object counts as ready: it always does.
class CDeviceReadyPolicy : public CSingleton<CDeviceReadyPolicy, 1, CCriticalSection> {
public:
    bool IsReady(const CDeviceImpl*) const { return true; }
};

// The library's object for one accepted device, from its first arrival to library
// shut-down. Its descriptor is its own copy, guarded by its lock; queries work on a copy.
class CDeviceImpl {
public:
    explicit CDeviceImpl(const CDeviceDescriptor& descriptor);
    ~CDeviceImpl();
    CDeviceImpl(const CDeviceImpl&) = delete;
    CDeviceImpl& operator=(const CDeviceImpl&) = delete;

    void BuildApis();
    void UpdateReadiness();
    // Merges a later event's descriptor; true when it described another device (another
    // serial), which then replaces this one's record.
    bool UpdateFrom(const CDeviceDescriptor& descriptor);
    // Where a later event of the same device says it can be reached: its letters join the
    // record's, and its path the record's paths. With direct access a HID interface is no
    // way to the device: its path never replaces a volume's, and a volume's replaces it.
    static void MergeLocation(CDeviceDescriptor& record, const CDeviceDescriptor& update,
                              bool directAccess);
    bool Matches(const CDeviceDescriptor& descriptor) const;

    void SetStatus(int status);
    int GetStatus() const;
    std::string GetSerial() const;
    // Status 9, no drive letters, no paths.
    void MarkDisconnected();
    CDeviceDescriptor Descriptor() const;
    // Where the device is, as a transparent reconnection follows it: the drive letters, the
    // kind and the paths of the descriptor. The rest of the record stays as it is.
    void TakeLocation(const CDeviceDescriptor& descriptor);

    CAPIBase* GetApi(const std::string& name) const;
    // The API object together with the registry it lives in, which stays alive while the
    // pointer is held, also when the registry is rebuilt meanwhile.
    std::shared_ptr<CAPIBase> FindApi(const std::string& name) const;
    // 0 when the ready event was signalled within the time, else 1.
    int WaitReady(bool& signalled, unsigned milliseconds);

    // Queries; results are the library's result codes.
    int GetCapacity(std::uint64_t& bytes);
    int GetFirmwareVersionText(char* buffer, unsigned& length) const;
    int GetFirmwareVersion(CFirmwareVersion& version) const;
    int GetDriveRoots(char* buffer, unsigned& length) const;
    int GetConfigFlags(std::uint32_t& flags);
    int GetProduct(char* buffer, unsigned& length, int& productId) const;
    int GetVendor(char* buffer, unsigned& length, int& vendorId) const;
    int IsConfigurationLocked(bool& locked);

private:
    mutable CCriticalSection m_lock;
    CDeviceDescriptor m_descriptor;
    // Rebuilt whole and swapped in, never changed in place.
    std::shared_ptr<CAPIRegistry> m_apis;
    CEvent m_ready;
};

// The refresh vendor command through the access mode's transport.
bool RefreshFileSystem(CDeviceHandle& handle);
