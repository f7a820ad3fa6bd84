#pragma once
// The device's command executor: one CDB with its data phase in, status, sense and data
// out. Every access path (SCSI pass-through, ASPI, the Windows 98 driver, HID reports)
// hands its commands to this one executor. It works on the device's configuration, state
// and media; the caller holds the device's lock and stores the state afterwards.
#include <cstdint>

#include "simulator/Command.h"
#include "simulator/DeviceConfig.h"
#include "simulator/Files.h"

namespace simulator {

struct DeviceMedia {
    SectorImage publicArea;
    SectorImage secureArea;
    SectorImage hiddenPages; // one 512-byte "sector" per page
};

class DeviceModel {
public:
    DeviceModel(const DeviceConfig& config, DeviceState& state, DeviceMedia& media, int64_t now)
        : config_(config), state_(state), media_(media), now_(now) {}

    void Execute(const Request& request, Reply& reply);

private:
    struct StandardCommand;
    static const StandardCommand kStandard[];

    void Inquiry(const Request& r, Reply& out);
    void ReportIdentifier(const Request& r, Reply& out);
    void RequestSense(const Request& r, Reply& out);
    void Read(const Request& r, Reply& out);
    void Write(const Request& r, Reply& out);
    void Transfer(const Request& r, Reply& out, bool write);
    void ReadCapacity(const Request& r, Reply& out);
    void ModeSense(const Request& r, Reply& out);
    void Vendor(const Request& r, Reply& out);

    struct VendorCommand;
    static const VendorCommand kVendor[];
    void FirmwareVersion(const Request& r, const Bytes& data, Reply& out);
    void DepositStatus(const Request& r, const Bytes& data, Reply& out);
    void Configure(const Request& r, const Bytes& data, Reply& out);
    void SwitchSide(const Request& r, const Bytes& data, Reply& out);
    void Refresh(const Request& r, const Bytes& data, Reply& out);
    void DetachAttach(const Request& r, const Bytes& data, Reply& out);
    void LockStatus(const Request& r, const Bytes& data, Reply& out);
    void ChangePassword(const Request& r, const Bytes& data, Reply& out);
    void DeviceInfo(const Request& r, const Bytes& data, Reply& out);
    void SessionStep(const Request& r, const Bytes& data, Reply& out);
    void WritePage(const Request& r, const Bytes& data, Reply& out);
    void ReadPage(const Request& r, const Bytes& data, Reply& out);
    void ReadProtected(const Request& r, const Bytes& data, Reply& out);
    void ReadSector(const Request& r, const Bytes& data, Reply& out);
    void SwapToDisk(const Request& r, const Bytes& data, Reply& out);
    void Capabilities(const Request& r, const Bytes& data, Reply& out);

    // The readiness answer after a new layout or a switch of the visible side: not ready
    // (every command but REQUEST SENSE fails with 2/04/01) for the milliseconds of the
    // device's clock that layout-not-ready-ms or switch-not-ready-ms give; 0: ready.
    void NotReadyAfterChange(uint32_t milliseconds);
    bool AttemptsExhausted() const;
    void CountWrongAttempt();
    SectorImage& Visible() { return state_.secureVisible ? media_.secureArea : media_.publicArea; }
    // An "in" reply of the command's own size, cut to what the host asked for.
    void Answer(const Request& r, Bytes data, Reply& out);

    const DeviceConfig& config_;
    DeviceState& state_;
    DeviceMedia& media_;
    int64_t now_;
};

} // namespace simulator
