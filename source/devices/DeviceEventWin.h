#pragma once
#include "source/devices/DeviceEvent.h"

#include <windows.h>

#include <cstdint>

class CSCSIExec;
class CSCSIExecWinMe;

// Whether two notifications describe one device: equal non-empty drive-letter sets, or equal
// non-empty interface paths.
bool IsSameWindowsDevice(const CDeviceDescriptor& a, const CDeviceDescriptor& b);

// A volume or HID arrival on Windows: ready once the device validates and is either known
// from an earlier arrival, quiet for the kind's time window, or announced often enough.
class CDeviceEventConnectWin : public CDeviceEventConnect {
public:
    static constexpr int kRepeatStep = 2;  // the merged notification that widens the window
    static constexpr int kWindowWidening = 20;

    explicit CDeviceEventConnectWin(int multiplier);

    bool TestReady() override;
    bool IsSameDevice(const CDeviceEvent& other) override;
    std::unique_ptr<CDeviceEvent> Clone() const override;
    void OnRepeat(const CDeviceEvent& other) override;

    // In milliseconds, by the descriptor's kind.
    DWORD TimeWindow() const;
    unsigned RequiredRepeats() const;
    int Multiplier() const { return m_multiplier; }

protected:
    // What a test finds out about the device: the validator's answer (which fills the
    // descriptor's identity), the device marker, and the access mode.
    virtual int Validate(CDeviceDescriptor& descriptor);
    virtual bool IsKnown(const CDeviceDescriptor& descriptor);
    virtual void Remember(const CDeviceDescriptor& descriptor);
    virtual bool HasDirectAccess();

private:
    DWORD m_stamp;
    int m_multiplier;
};

// Windows Me: the device is found on an ASPI adapter, whose address "000nnn" becomes the
// descriptor's path, and in the system's SCSI enumeration keys.
class CDeviceEventConnectWinMe : public CDeviceEventConnectWin {
public:
    static constexpr unsigned kMaxAdapters = 255;

    // The ASPI executor is reloaded, so that devices attached since the last event are seen.
    explicit CDeviceEventConnectWinMe(CSCSIExec* executor);
    bool TestReady() override;
    std::unique_ptr<CDeviceEvent> Clone() const override;

    static bool FindDriveInScsiEnum(const CDeviceDescriptor& descriptor);
    // "000nnn" for adapter n.
    static void AdapterPath(unsigned adapter, char (&path)[7]);

private:
    CSCSIExecWinMe* m_aspi;
};

class CDeviceEventDisconnectWin : public CDeviceEventDisconnect {
public:
    bool IsSameDevice(const CDeviceEvent& other) override;
    std::unique_ptr<CDeviceEvent> Clone() const override;
};

class COSPlatform;

// New heap events for the platform's system, the caller's to delete; null where it has none.
CDeviceEvent* CreateConnectEvent(COSPlatform& platform);
CDeviceEvent* CreateDisconnectEvent(const COSPlatform& platform);
