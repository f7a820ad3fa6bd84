#pragma once
// The application's one gateway to the device library: a device listener that turns arrivals
// and removals into window messages for the start-up controller, the operation callback that
// turns format progress into messages for the format progress dialog, and every device
// operation the dialogs need. One process-wide, reference-counted instance.
#include "framework/CString.h"
#include "source/apibase/OperationCallback.h"
#include "source/devices/SDKDevice.h"
#include "source/devices/DeviceListener.h"

#include <windows.h>

#include <atomic>
#include <cstdint>

class CDeviceImpl;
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
    // The product's identity: a device is known when its vendor text and its product text
    // both occur in it (neither may be empty).
    static constexpr const char* kDeviceIdentity = "Tervalnk Stashdrive";
    static constexpr const char* kAlternateIdentity = "Tervalnk Stashdrive Twin";

    // Results of Login and Logout besides 0 (done): the device took the call but the secure
    // area stayed as it was (at login: a wrong password); no usable device; a device error
    // (the library's own 1, the status command failed, comes back as this, so that 1 means
    // only the unchanged area). Every other library code is passed on as it is.
    static constexpr int kAreaUnchanged = 1;
    static constexpr int kNoDevice = -1;
    static constexpr int kDeviceError = 3;
    // ConfigurePartitions: the volumes are in use; retried up to kBusyCalls calls in all.
    static constexpr int kBusy = 7;
    static constexpr int kBusyCalls = 5;
    static constexpr DWORD kBusyPauseMs = 500;
    static constexpr int kInvalidArgument = 39;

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
    // Waits on the program clock until at most count references are held; false when the
    // time ran out first.
    static bool WaitForReferencesAtMost(unsigned count, DWORD milliseconds);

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
    // Limit minus failures; -1 when the limit reads 0 or cannot be read, -2 without the Twin
    // API. 0 means locked.
    int GetRemainingLoginAttempts();
    CString GetHint();
    // 0, kAreaUnchanged, kNoDevice, kDeviceError or the library's code (39 for a password of
    // more than 16 characters). The owner hears 1050/1051 and is kept only after a success.
    int Login(CString& password, CWnd* owner);
    int Logout(CWnd* owner);
    // The library's result (0 changed; the hint store's code when the password changed but
    // the hint could not be stored); 1 without a usable device or after an exception.
    int ChangePassword(CString& oldPassword, CString& newPassword, CString& hint);
    // Runs on the format worker. secureBytes 0 makes no secure area; any other size is held
    // between the bounds of the device (kDeviceError when its minimal secure size or its
    // capacity cannot be read, kInvalidArgument when no secure size fits). The owner hears
    // 1240-1242 for every call; a busy result that is retried posts nothing.
    int ConfigurePartitions(CString& password, CString& hint, std::uint32_t secureBytes,
                            CWnd* owner, bool unmountFirst);
    int FormatWithoutSecurePartition(CWnd* owner, bool unmountFirst);
    bool CloseExplorerWindowsOnDevice();
    bool IsKnownDevice(CSDKDevice& device);
    bool IsAccessHelperAvailable();

    // The number of known devices attached now (it neither wraps nor goes below 0).
    unsigned KnownDeviceCount() const { return m_knownDevices.load(); }

private:
    QVOp();
    CStorageFacade OpenDeviceInterfaces(const CSDKDevice& device) const;
    CSDKDevice Device() const;
    static bool MatchesIdentity(CSDKDevice& device, const char* identity);
    static void Post(CWnd* owner, UINT message, WPARAM wp);
    int SwitchArea(bool login, const char* password, CWnd* owner);
    bool SecureSizeInBounds(std::uint32_t requested, std::uint32_t& secureBytes, int& error);

    // Written on the poll thread, read on the others; each is one word.
    std::atomic<CDeviceImpl*> m_device{nullptr};
    std::atomic<char> m_driveLetter{0};
    std::atomic<int> m_status{-1};
    std::atomic<std::uint16_t> m_knownDevices{0};
    std::atomic<HWND> m_notificationWindow{nullptr};
    std::atomic<CWnd*> m_formatOwner{nullptr};
    std::atomic<CWnd*> m_loginOwner{nullptr};
    // Set while a ConfigurePartitions call runs whose busy result will be retried.
    std::atomic<bool> m_busyWillBeRetried{false};
};
