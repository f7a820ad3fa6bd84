#include "source/devices/DevicePollWinHID.h"

#include "platform/Device.h"
#include "platform/Hid.h"
#include "source/access/DeviceHandle.h"
#include "source/access/OSPlatform.h"
#include "source/accessmode/AccessModeFactory.h"
#include "source/base/Logger.h"
#include "source/commands/VendorCommands.h"
#include "source/devices/DeviceEventWin.h"
#include "source/devices/PKTSDKUtils.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr int kLastDrive = 25;
constexpr WPARAM kResumeAutomatic = 7; // PBT_APMRESUMEAUTOMATIC
// Sizes in bytes, as the HidD string calls take them: 34 bytes are 17 wide characters and 18 are
// 9, terminator included.
constexpr ULONG kProductBytes = 34;
constexpr ULONG kSerialBytes = 34;
constexpr ULONG kMakerBytes = 18;

// Drive 0 gives "A:\" and drive 25 gives "Z:\"; either one fills the four bytes exactly,
// terminator included.
void RootOf(int drive, char (&root)[4]) {
    std::snprintf(root, sizeof root, "%c:\\", 'A' + drive);
}

int KindOfDrive(UINT type) {
    if (type == DRIVE_REMOVABLE)
        return DeviceKind::kDisk;
    if (type == DRIVE_CDROM)
        return DeviceKind::kCdrom;
    return DeviceKind::kDevice;
}

// The device type is checked first, since only the device-interface form of the broadcast has a
// class GUID to read.
bool IsHidInterface(const DEV_BROADCAST_HDR* header) {
    if (header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE)
        return false;
    GUID hid;
    platform::HidD_GetHidGuid(&hid);
    auto* broadcast = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(header);
    return IsEqualGUID(broadcast->dbcc_classguid, hid) != 0;
}

// Given an explicit count, WideCharToMultiByte converts the zero padding too, and so terminates a
// string shorter than its buffer. It returns 0, and this function false, when the converted text
// does not fit.
bool Narrow(const wchar_t* wide, int characters, char* out, int size) {
    return ::WideCharToMultiByte(CP_ACP, 0, wide, characters, out, size, nullptr, nullptr) > 0;
}

} // namespace

CDevicePollWinHID::~CDevicePollWinHID() {
    destroyWindow();
}

void CDevicePollWinHID::start() {
    // Drives already present cause no arrival message, so the scan announces them.
    scanDrives();
    createWindow();
}

void CDevicePollWinHID::stop() {
    destroyWindow();
}

// Device and power broadcasts are sent, not posted: PeekMessage calls WindowProc for them while it
// looks at the queue, so no DispatchMessage is needed. At most one posted message is taken per
// call, and it is dropped.
void CDevicePollWinHID::pump() {
    MSG message;
    ::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
}

void CDevicePollWinHID::createWindow() {
    // A repeated start keeps the existing window and its registration.
    if (m_window)
        return;
    WNDCLASSA windowClass = {};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &CDevicePollWinHID::WindowProc;
    windowClass.lpszClassName = kClassName;
    ::RegisterClassA(&windowClass);
    // A top-level window without WS_VISIBLE: a message-only window would not get the broadcast
    // volume and power messages. Messages sent during creation find no user data yet and go
    // straight to DefWindowProc.
    m_window = ::CreateWindowExA(WS_EX_NOPARENTNOTIFY, kClassName, "", WS_BORDER, 0, 0, 0, 0,
                                 nullptr, nullptr, nullptr, nullptr);
    if (!m_window)
        return;
    ::SetWindowLongPtrA(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    if (!COSPlatform::Instance()->IsNTFamily())
        return;
    // Volume messages reach top-level windows unasked; device-interface messages come only after
    // this registration, here limited to the HID class.
    DEV_BROADCAST_DEVICEINTERFACE_A filter = {};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    platform::HidD_GetHidGuid(&filter.dbcc_classguid);
    m_notification =
        platform::RegisterDeviceNotificationA(m_window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

// The window belongs to the thread that created it; stop runs there. A poller destroyed
// elsewhere while its window lives only detaches from it.
void CDevicePollWinHID::destroyWindow() {
    if (m_notification) {
        platform::UnregisterDeviceNotification(m_notification);
        m_notification = nullptr;
    }
    if (!m_window)
        return;
    ::SetWindowLongPtrA(m_window, GWLP_USERDATA, 0);
    // DestroyWindow works only on the owning thread, and the class can be unregistered only once
    // its window is gone. With the user data cleared, a window left behind just runs DefWindowProc
    // and cannot reach a destroyed poller.
    DWORD owner = ::GetWindowThreadProcessId(m_window, nullptr);
    if (owner == ::GetCurrentThreadId()) {
        ::DestroyWindow(m_window);
        ::UnregisterClassA(kClassName, nullptr);
    }
    m_window = nullptr;
}

LRESULT CALLBACK CDevicePollWinHID::WindowProc(HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
    auto* poller =
        reinterpret_cast<CDevicePollWinHID*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    if (poller) {
        if (message == WM_POWERBROADCAST && wParam == kResumeAutomatic) {
            PKT_DEBUG("System is back from suspend - handle connected devices");
            // Announces the removable and CD drives present now, whether or not they were known
            // before the suspend.
            poller->scanDrives();
        } else if (message == WM_DEVICECHANGE && lParam != 0) {
            poller->handleDeviceChange(wParam, reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam));
        }
    }
    return ::DefWindowProcA(window, message, wParam, lParam);
}

void CDevicePollWinHID::handleDeviceChange(WPARAM event, const DEV_BROADCAST_HDR* header) {
    // Both are views of the same memory; each is read only after the header's type has shown which
    // structure it is.
    auto* hid = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(header);
    auto* volume = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(header);
    if (event == DBT_DEVICEARRIVAL) {
        if (IsHidInterface(header)) {
            PKT_DEBUG("HID arrival - %s", hid->dbcc_name);
            deviceArrivel(*hid);
        } else if (header->dbch_devicetype == DBT_DEVTYP_VOLUME &&
                   volume->dbcv_unitmask < kVolumeMaskLimit) {
            // Only masks below 0x4000000 get here: 0x3FFFFFF, all of A to Z, still passes, while a
            // mask with bit 26 set is ignored whole.
            PKT_DEBUG("Volume arrival - %lu", static_cast<unsigned long>(volume->dbcv_unitmask));
            deviceArrivel(static_cast<std::uint32_t>(volume->dbcv_unitmask));
        }
    } else if (event == DBT_DEVICEREMOVECOMPLETE) {
        if (IsHidInterface(header)) {
            PKT_DEBUG("HID removal - %s", hid->dbcc_name);
            hidRemoval(*hid);
        } else if (header->dbch_devicetype == DBT_DEVTYP_VOLUME) {
            PKT_DEBUG("Volume removal - %lu", static_cast<unsigned long>(volume->dbcv_unitmask));
            deviceRemoval(static_cast<std::uint32_t>(volume->dbcv_unitmask));
        }
    }
}

void CDevicePollWinHID::deviceArrivel(std::uint32_t unitMask) {
    for (int drive = kLastDrive; drive >= 0; --drive) {
        std::uint32_t bit = 1u << drive;
        if (!(unitMask & bit))
            continue;
        std::unique_ptr<CDeviceEvent> event(CreateConnectEvent(*COSPlatform::Instance()));
        if (!event)
            return;
        char root[4];
        RootOf(drive, root);
        event->GetDescriptor().SetDriveLetters(bit);
        event->GetDescriptor().SetKind(KindOfDrive(platform::GetDriveTypeA(root)));
        PKT_DEBUG("CDevicePollWinHID::deviceArrivel - %lu arrived", static_cast<unsigned long>(bit));
        RegisterEvent(*event);
    }
}

void CDevicePollWinHID::deviceRemoval(std::uint32_t unitMask) {
    for (int drive = kLastDrive; drive >= 0; --drive) {
        std::uint32_t bit = 1u << drive;
        if (!(unitMask & bit))
            continue;
        char root[4];
        RootOf(drive, root);
        UINT type = platform::GetDriveTypeA(root);
        if (type != DRIVE_UNKNOWN && type != DRIVE_NO_ROOT_DIR)
            continue;
        std::unique_ptr<CDeviceEvent> event(CreateDisconnectEvent(*COSPlatform::Instance()));
        if (!event)
            return;
        event->GetDescriptor().SetDriveLetters(bit);
        PKT_DEBUG("CDevicePollWinHID::deviceRemoval - %lu removed", static_cast<unsigned long>(bit));
        RegisterEvent(*event);
    }
}

void CDevicePollWinHID::deviceArrivel(const DEV_BROADCAST_DEVICEINTERFACE_A& broadcast) {
    std::unique_ptr<CDeviceEvent> event(CreateConnectEvent(*COSPlatform::Instance()));
    if (!event)
        return;
    event->GetDescriptor().SetPath(broadcast.dbcc_name, DeviceKind::kDevice, -1);
    if (!identifyHidDevice(event->GetDescriptor()))
        return;
    PKT_DEBUG("CDevicePollWinHID::deviceArrivel - %s arrived", broadcast.dbcc_name);
    RegisterEvent(*event);
}

void CDevicePollWinHID::hidRemoval(const DEV_BROADCAST_DEVICEINTERFACE_A& broadcast) {
    std::unique_ptr<CDeviceEvent> event(CreateDisconnectEvent(*COSPlatform::Instance()));
    if (!event)
        return;
    event->GetDescriptor().SetPath(broadcast.dbcc_name, DeviceKind::kDevice, -1);
    RegisterEvent(*event);
}

bool CDevicePollWinHID::identifyHidDevice(CDeviceDescriptor& descriptor) {
    CDeviceHandle handle(descriptor);
    if (handle.Open(DeviceKind::kDevice, -1) == INVALID_HANDLE_VALUE || !handle.IsOpen())
        return false;
    CDeviceHandleGuard guard(handle);
    HIDD_ATTRIBUTES attributes = {};
    attributes.Size = sizeof attributes;
    wchar_t product[kProductBytes / 2] = {};
    wchar_t serial[kSerialBytes / 2] = {};
    wchar_t maker[kMakerBytes / 2] = {};
    char productText[17] = {};
    char serialText[17] = {};
    char makerText[9] = {};
    if (!platform::HidD_GetAttributes(handle.Get(), &attributes) ||
        !platform::HidD_GetProductString(handle.Get(), product, kProductBytes) ||
        !platform::HidD_GetSerialNumberString(handle.Get(), serial, kSerialBytes) ||
        !platform::HidD_GetManufacturerString(handle.Get(), maker, kMakerBytes) ||
        !Narrow(product, 17, productText, sizeof productText) ||
        !Narrow(serial, 17, serialText, sizeof serialText) ||
        !Narrow(maker, 9, makerText, sizeof makerText))
        return false;
    descriptor.SetUsbVendorId(attributes.VendorID);
    descriptor.SetVendor(makerText);
    descriptor.SetUsbProductId(attributes.ProductID);
    descriptor.SetProduct(productText);
    descriptor.SetSerial(serialText);
    descriptor.SetKind(DeviceKind::kHid);
    if (CSDKUtils::RunValidator(handle, descriptor) != 0)
        return false;
    // Through the access mode's transport: with direct access the interface takes no SCSI
    // request, so it is not identified and never stands for the device's volume.
    CFirmwareVersionCmd command;
    CCommandTransport* transport = CAccessModeFactory::Instance()->GetTransport(handle);
    if (transport == nullptr || !transport->run(handle, command))
        return false;
    descriptor.SetFirmwareVersion(command.version());
    return true;
}

void CDevicePollWinHID::scanDrives() {
    // All 26 roots need 26 * 4 + 1 = 105 bytes, so 128 suffice. A returned length of 128 or more
    // would be the size required, with no list to read.
    char roots[128] = {};
    DWORD length = platform::GetLogicalDriveStringsA(sizeof roots, roots);
    if (length == 0 || length >= sizeof roots)
        return;
    // The roots follow each other as "C:\", "D:\" and so on, each with its own terminator; an
    // empty string ends the list.
    for (const char* root = roots; *root; root += std::strlen(root) + 1) {
        // Clearing bit 0x20 makes the letter upper case: 'd' (0x64) becomes 'D' (0x44), which
        // gives the shift 3 and the mask 8. A and B are passed over.
        char letter = static_cast<char>(root[0] & ~0x20);
        if (letter < 'C' || letter > 'Z')
            continue;
        UINT type = platform::GetDriveTypeA(root);
        if (type == DRIVE_REMOVABLE || type == DRIVE_CDROM)
            deviceArrivel(1u << (letter - 'A'));
    }
}

CDevicePollImpl* CreatePollImplementation(const COSPlatform& platform) {
    switch (platform.GetType()) {
    case COSPlatform::kWindows98:
    case COSPlatform::kWindows98SE:
    case COSPlatform::kWindowsMe:
    case COSPlatform::kWindows2000:
    case COSPlatform::kWindows2000SP3:
    case COSPlatform::kWindowsXP:
        return new CDevicePollWinHID();
    default:
        return nullptr;
    }
}
