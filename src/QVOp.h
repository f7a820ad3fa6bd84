#pragma once
// The application's one gateway to the device library: a device listener that turns arrivals
// and removals into window messages for the start-up controller, the operation callback that
// turns format progress into messages for the format progress dialog, and every device
// operation the dialogs need. One process-wide, reference-counted instance.
#include "framework/CString.h"
#include "source/api/OperationCallback.h"
#include "source/api/SDKDevice.h"
#include "source/devices/DeviceListener.h"

#include <windows.h>

#include <atomic>
#include <cstdint>

class CStorageFacade;
class CWnd;

// Messages posted by the facade (never sent).
constexpr UINT WM_QV_DEVICE_ARRIVED = 1045;
constexpr UINT WM_QV_DEVICE_REMOVED = 1046;
constexpr UINT WM_QV_RECONNECTION_DONE = 1050;
constexpr UINT WM_QV_RECONNECTION_FAILED = 1051;
constexpr UINT WM_QV_FORMAT_PROGRESS = 1240;
constexpr UINT WM_QV_FORMAT_DONE = 1241;
constexpr UINT WM_QV_FORMAT_ERROR = 1242;

class QVOp : public CDeviceListener, public COperationCallback {
public:
    ~QVOp() override;

    void DeviceConnected(CSDKDevice& device) override;
    void DeviceDisconnected(CSDKDevice& device) override;
    virtual bool IsAlternateIdentity(CSDKDevice& device);

    void progress(int percent) override;
    void opDone() override;
    void opError(int code, const char* text) override;
    void reconnectionDone() override;
    void reconnectionError(int code, const char* text) override;

    // Creates the instance on first use; every call counts one reference.
    static QVOp* GetInstance();
    // Returns one reference; the last one destroys the instance. Returns the new count.
    static unsigned ReleaseInstance();

    int AttachWindow(HWND window);
    int DetachWindow();

    bool IsDeviceReady() const;
    bool CanAccessDevice();
    bool IsDeviceSupported();
    bool IsLoggedIn();
    bool HasSecurePartition();
    bool HasIncompatibleConfiguration();
    bool HasDeviceAttemptCounter();
    bool CanChangePassword();
    CString GetFirmwareVersion();
    char GetDriveLetter();
    std::uint64_t GetDiskSize();
    bool GetPartitionSizes(std::uint64_t& publicBytes, std::uint64_t& secureBytes,
                           std::uint64_t& thirdBytes);
    std::int64_t GetMinimumSecureSize();
    std::uint64_t RoundSecureSize(std::uint64_t bytes);
    int GetRemainingLoginAttempts();
    CString GetHint();
    int Login(CString& password, CWnd* owner);
    int Logout(CWnd* owner);
    int ChangePassword(CString& oldPassword, CString& newPassword, CString& hint);
    int ConfigurePartitions(CString& password, CString& hint, std::uint32_t secureBytes,
                            CWnd* owner, bool unmountFirst);
    int FormatWithoutSecurePartition(CWnd* owner, bool unmountFirst);
    bool CloseExplorerWindowsOnDevice();
    bool IsKnownDevice(CSDKDevice& device);
    bool IsAccessHelperAvailable();

private:
    QVOp();
    CStorageFacade OpenDeviceInterfaces(const CSDKDevice& device) const;

    CSDKDevice m_device;
    std::atomic<char> m_driveLetter{0};
    std::atomic<int> m_status{-1};
    std::atomic<std::uint16_t> m_knownDevices{0};
    std::atomic<HWND> m_notificationWindow{nullptr};
    std::atomic<CWnd*> m_formatOwner{nullptr};
    std::atomic<CWnd*> m_loginOwner{nullptr};
};
