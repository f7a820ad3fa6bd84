// The seam's HID functions as a bound process answers them: the simulated HID interfaces go
// to the simulated machine, everything else to Win32.
#include "platform/SimulationTable.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/SimulatedHid.h"
#include "simulator/Device.h"

namespace platform::simulated {
namespace {

// What the simulator hands out for preparsed data and interface lists; a set of live ones
// tells them from the system's.
struct SimulatedPreparsed {
    uint16_t identity[5];
};

struct SimulatedInfoSet {
    std::vector<std::string> paths;
};

std::mutex& Lock() {
    static auto* lock = new std::mutex;
    return *lock;
}
std::set<const void*>& Live() {
    static auto* live = new std::set<const void*>;
    return *live;
}

bool IsLive(const void* p) {
    std::lock_guard<std::mutex> guard(Lock());
    return Live().count(p) != 0;
}

void Keep(const void* p) {
    std::lock_guard<std::mutex> guard(Lock());
    Live().insert(p);
}

bool Drop(const void* p) {
    std::lock_guard<std::mutex> guard(Lock());
    return Live().erase(p) != 0;
}

// The configuration of the device behind a simulated HID handle that is still on the bus.
enum class Lookup { NotOurs, Gone, Found };

Lookup ConfigOf(HANDLE device, simulator::DeviceConfig& config) {
    auto h = simulated::Find(device);
    if (!h)
        return Lookup::NotOurs;
    if (h->kind != simulated::Handle::Kind::Hid) {
        ::SetLastError(ERROR_INVALID_FUNCTION);
        return Lookup::Gone;
    }
    for (const simulated::HidInterface& i : simulated::HidInterfaces()) {
        if (i.serial == h->serial && i.generation == h->generation &&
            simulator::Device(*simulated::BoundMachine(), h->serial).ReadConfig(config))
            return Lookup::Found;
    }
    ::SetLastError(ERROR_DEVICE_NOT_CONNECTED);
    return Lookup::Gone;
}

// A HID string: UTF-16 with its terminating zero, when it fits the caller's bytes.
BOOLEAN CopyString(const std::string& text, PVOID buffer, ULONG length) {
    if (!buffer || (text.size() + 1) * 2 > length) {
        ::SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    auto* wide = static_cast<WCHAR*>(buffer);
    for (size_t i = 0; i < text.size(); ++i)
        wide[i] = WCHAR(static_cast<unsigned char>(text[i]));
    wide[text.size()] = 0;
    return TRUE;
}

bool IsHidGuid(const GUID* guid) {
    return guid &&
           std::memcmp(guid, &simulated::kHidClassGuid, sizeof simulated::kHidClassGuid) == 0;
}

// The seam's functions, each with the Win32 signature of its name.

void HidD_GetHidGuid(LPGUID guid) {
    if (simulated::BoundMachine()) {
        *guid = simulated::kHidClassGuid;
        return;
    }
    ::HidD_GetHidGuid(guid);
}

BOOLEAN HidD_GetAttributes(HANDLE device, PHIDD_ATTRIBUTES attributes) {
    simulator::DeviceConfig config;
    switch (ConfigOf(device, config)) {
    case Lookup::NotOurs:
        return ::HidD_GetAttributes(device, attributes);
    case Lookup::Gone:
        return FALSE;
    case Lookup::Found:
        break;
    }
    attributes->Size = sizeof(HIDD_ATTRIBUTES);
    attributes->VendorID = USHORT(config.vid);
    attributes->ProductID = USHORT(config.pid);
    attributes->VersionNumber = USHORT(config.hidVersion);
    return TRUE;
}

// One of the interface's strings: the simulator's for a simulated interface, else the
// system's.
BOOLEAN HidString(HANDLE device, PVOID buffer, ULONG length,
                         BOOLEAN(__stdcall* system)(HANDLE, PVOID, ULONG),
                         std::string (simulator::DeviceConfig::*text)() const) {
    simulator::DeviceConfig config;
    Lookup found = ConfigOf(device, config);
    if (found == Lookup::NotOurs)
        return system(device, buffer, length);
    return found == Lookup::Found && CopyString((config.*text)(), buffer, length);
}

BOOLEAN HidD_GetProductString(HANDLE device, PVOID buffer, ULONG length) {
    return HidString(device, buffer, length, ::HidD_GetProductString,
                     &simulator::DeviceConfig::HidProduct);
}

BOOLEAN HidD_GetSerialNumberString(HANDLE device, PVOID buffer, ULONG length) {
    return HidString(device, buffer, length, ::HidD_GetSerialNumberString,
                     &simulator::DeviceConfig::HidSerial);
}

BOOLEAN HidD_GetManufacturerString(HANDLE device, PVOID buffer, ULONG length) {
    return HidString(device, buffer, length, ::HidD_GetManufacturerString,
                     &simulator::DeviceConfig::HidManufacturer);
}

BOOLEAN HidD_GetPreparsedData(HANDLE device, PHIDP_PREPARSED_DATA* data) {
    simulator::DeviceConfig config;
    Lookup found = ConfigOf(device, config);
    if (found == Lookup::NotOurs)
        return ::HidD_GetPreparsedData(device, data);
    if (found == Lookup::Gone || !data)
        return FALSE;
    auto* preparsed = new SimulatedPreparsed;
    if (!config.HidIdentity(preparsed->identity)) {
        delete preparsed;
        return FALSE;
    }
    Keep(preparsed);
    *data = reinterpret_cast<PHIDP_PREPARSED_DATA>(preparsed);
    return TRUE;
}

BOOLEAN HidD_FreePreparsedData(PHIDP_PREPARSED_DATA data) {
    if (Drop(data)) {
        delete reinterpret_cast<SimulatedPreparsed*>(data);
        return TRUE;
    }
    return ::HidD_FreePreparsedData(data);
}

BOOLEAN HidD_FlushQueue(HANDLE device) {
    auto h = simulated::Find(device);
    if (!h)
        return ::HidD_FlushQueue(device);
    if (h->kind != simulated::Handle::Kind::Hid) {
        ::SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    return simulated::HidFlush(*h);
}

NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA data, PHIDP_CAPS caps) {
    if (!IsLive(data))
        return ::HidP_GetCaps(data, caps);
    const auto* p = reinterpret_cast<const SimulatedPreparsed*>(data);
    std::memset(caps, 0, sizeof *caps);
    caps->UsagePage = 0xFF00;
    caps->Usage = 1;
    caps->InputReportByteLength = 63;
    caps->OutputReportByteLength = 63;
    caps->NumberLinkCollectionNodes = 1;
    caps->NumberInputValueCaps = 3;
    caps->NumberInputDataIndices = p->identity[0];
    caps->NumberOutputValueCaps = 1;
    caps->NumberOutputDataIndices = p->identity[1];
    return HIDP_STATUS_SUCCESS;
}

NTSTATUS HidP_GetSpecificValueCaps(HIDP_REPORT_TYPE type, USAGE usagePage, USHORT linkCollection,
                                   USAGE usage, PHIDP_VALUE_CAPS caps, PUSHORT count,
                                   PHIDP_PREPARSED_DATA data) {
    if (!IsLive(data))
        return ::HidP_GetSpecificValueCaps(type, usagePage, linkCollection, usage, caps, count,
                                           data);
    const auto* p = reinterpret_cast<const SimulatedPreparsed*>(data);
    // Three input values (one per identity usage page), one output value, no features.
    std::vector<HIDP_VALUE_CAPS> all;
    auto add = [&](USAGE page, USHORT index) {
        HIDP_VALUE_CAPS v = {};
        v.UsagePage = page;
        v.BitSize = 8;
        v.ReportCount = type == HidP_Output ? 62 : 20;
        v.LogicalMax = 255;
        v.NotRange.Usage = USAGE(index + 1);
        v.NotRange.DataIndex = index;
        if ((usagePage == 0 || usagePage == page) && (usage == 0 || usage == index + 1) &&
            linkCollection == 0)
            all.push_back(v);
    };
    if (type == HidP_Input) {
        for (USHORT i = 0; i < 3; ++i)
            add(p->identity[2 + i], i);
    } else if (type == HidP_Output) {
        add(0xFF00, 0);
    }
    if (!count)
        return HIDP_STATUS_INVALID_PREPARSED_DATA;
    if (all.empty()) {
        *count = 0;
        return HIDP_STATUS_USAGE_NOT_FOUND;
    }
    USHORT room = *count;
    *count = USHORT(all.size());
    if (room < all.size() || !caps)
        return HIDP_STATUS_BUFFER_TOO_SMALL;
    std::copy(all.begin(), all.end(), caps);
    return HIDP_STATUS_SUCCESS;
}

HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator, HWND parent, DWORD flags) {
    if (!simulated::BoundMachine() || !IsHidGuid(classGuid) || !(flags & DIGCF_DEVICEINTERFACE))
        return ::SetupDiGetClassDevsA(classGuid, enumerator, parent, flags);
    auto* set = new SimulatedInfoSet;
    for (const simulated::HidInterface& i : simulated::HidInterfaces())
        set->paths.push_back(i.path);
    Keep(set);
    return reinterpret_cast<HDEVINFO>(set);
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA info, const GUID* interfaceGuid,
                                 DWORD index, PSP_DEVICE_INTERFACE_DATA interfaceData) {
    if (!IsLive(set))
        return ::SetupDiEnumDeviceInterfaces(set, info, interfaceGuid, index, interfaceData);
    auto* ours = reinterpret_cast<SimulatedInfoSet*>(set);
    if (!interfaceData || interfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
        ::SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (!IsHidGuid(interfaceGuid) || index >= ours->paths.size()) {
        ::SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    interfaceData->InterfaceClassGuid = simulated::kHidClassGuid;
    interfaceData->Flags = SPINT_ACTIVE;
    interfaceData->Reserved = ULONG_PTR(index + 1);
    return TRUE;
}

BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA interfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD size,
                                      PDWORD required, PSP_DEVINFO_DATA info) {
    if (!IsLive(set))
        return ::SetupDiGetDeviceInterfaceDetailA(set, interfaceData, detail, size, required, info);
    auto* ours = reinterpret_cast<SimulatedInfoSet*>(set);
    if (!interfaceData || interfaceData->Reserved == 0 ||
        interfaceData->Reserved > ours->paths.size()) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string& path = ours->paths[interfaceData->Reserved - 1];
    DWORD needed = DWORD(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + path.size() + 1);
    if (required)
        *required = needed;
    if (!detail || size < needed) {
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
        ::SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    std::memcpy(detail->DevicePath, path.c_str(), path.size() + 1);
    return TRUE;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) {
    if (Drop(set)) {
        delete reinterpret_cast<SimulatedInfoSet*>(set);
        return TRUE;
    }
    return ::SetupDiDestroyDeviceInfoList(set);
}

} // namespace

void FillHidCalls(simulation::Table& table) {
    table.HidD_GetHidGuid = HidD_GetHidGuid;
    table.HidD_GetAttributes = HidD_GetAttributes;
    table.HidD_GetProductString = HidD_GetProductString;
    table.HidD_GetSerialNumberString = HidD_GetSerialNumberString;
    table.HidD_GetManufacturerString = HidD_GetManufacturerString;
    table.HidD_GetPreparsedData = HidD_GetPreparsedData;
    table.HidD_FreePreparsedData = HidD_FreePreparsedData;
    table.HidD_FlushQueue = HidD_FlushQueue;
    table.HidP_GetCaps = HidP_GetCaps;
    table.HidP_GetSpecificValueCaps = HidP_GetSpecificValueCaps;
    table.SetupDiGetClassDevsA = SetupDiGetClassDevsA;
    table.SetupDiEnumDeviceInterfaces = SetupDiEnumDeviceInterfaces;
    table.SetupDiGetDeviceInterfaceDetailA = SetupDiGetDeviceInterfaceDetailA;
    table.SetupDiDestroyDeviceInfoList = SetupDiDestroyDeviceInfoList;
}

} // namespace platform::simulated
