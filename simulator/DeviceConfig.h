#pragma once
// What a simulated device is (its configuration, fixed when it is added) and what it
// remembers (its state). Both live as "key=value" files in the device's folder.
#include <cstdint>
#include <string>

#include "simulator/Files.h"
#include "simulator/Firmware.h"

namespace simulator {

struct DeviceConfig {
    std::string vendor = "Tervalnk";     // INQUIRY vendor, up to 8 characters
    std::string product = "Stashdrive";  // INQUIRY product, up to 16 characters
    std::string serial;                  // exactly 16 characters
    std::string firmware = "4.70";       // 4 characters and an optional letter
    std::string makerShort = "TRVLK";    // maker id, 5 characters
    std::string makerLong = "TERVALINK"; // maker id, 9 characters
    std::string family = "STASHDRV1";    // family id, 9 characters
    uint32_t totalSectors = 262144;
    uint32_t unitSectors = 256;
    uint32_t attemptLimit = 5;
    uint32_t sessionMode = 0;
    uint32_t flag4 = 0;
    uint32_t flag5 = 0;
    std::string presentation = "auto";   // auto, cd, disk or cd+disk
    std::string letters;                 // fixed drive letters ("EF"); empty: lowest free
    bool strict = true;                  // a host length or direction off the command's fails
    bool strictPages = false;            // 0x131 fails when the mode is not the page's type
    bool identifierVersion = true;       // MAINTENANCE IN carries the version text at 41
    int inquiryType = -1;                // INQUIRY byte 0; -1: by the LUN (5 CD-ROM, 0 disk)
    std::string geometry = "normal";     // MODE SENSE: normal, zeros, odd (S 70, H 80, C 2000),
                                         // or fewheads (S 100, H 2)
    uint32_t notReadyMs = 0;             // not-ready window after each arrival (device clock)
    uint32_t layoutNotReadyMs = 0;       // not-ready window after a new layout (0x41)
    uint32_t switchNotReadyMs = 0;       // not-ready window after a 0x42 that changes the side
    uint32_t attentionPolls = 0;         // REQUEST SENSE gives 6/28/00 this often after a change
    bool hid = false;                    // shows its HID interface (on the NT family)
    uint32_t vid = 0x3A5D, pid = 0x0101; // USB vendor and product ids
    uint32_t hidVersion = 0x0100;        // HidD_GetAttributes VersionNumber
    std::string hidProduct;              // HID product string, up to 16; empty: the product
    std::string hidSerial;               // HID serial string; empty: the serial
    std::string hidManufacturer;         // HID manufacturer string, up to 8; empty: the vendor
    // Input and output data index counts, then the usage pages of the 3 input value caps.
    std::string hidIdentity = "3,1,0xFF00,0xFF01,0xFF02";
    std::string modulus;              // the device key, hex; empty: the built-in test key
    std::string privateExponent3;     // d for e = 3
    std::string privateExponent65537; // d for e = 65537

    Firmware Version() const { return Firmware(firmware); }
    // The firmware text as INQUIRY sends it: 4 characters, space-padded, plus the letter.
    std::string FirmwareText() const;
    uint32_t PageCount() const;
    // Configuration flag bit 0 as the host derives it from 0x360: session mode 1, firmware
    // 4.3 and later. The host then formats only the secure area after 0x41.
    bool FormatsOnlySecureArea() const { return Version().AtLeast("4.3") && sessionMode == 1; }
    // Configuration flag bit 1 (session mode 1 or 2 from 4.3): the host counts two arrivals
    // after a leave-and-return, so the device shows both volumes.
    bool CountsTwoArrivals() const {
        return Version().AtLeast("4.3") && (sessionMode == 1 || sessionMode == 2);
    }
    // The five HID identity values; false when hidIdentity is not five numbers.
    bool HidIdentity(uint16_t values[5]) const;
    std::string HidProduct() const { return hidProduct.empty() ? product : hidProduct; }
    std::string HidSerial() const { return hidSerial.empty() ? serial : hidSerial; }
    std::string HidManufacturer() const {
        return hidManufacturer.empty() ? vendor : hidManufacturer;
    }

    Settings ToSettings() const;
    static DeviceConfig FromSettings(const Settings& settings);
    // Changes the named settings (keys of ToSettings); false with a reason for an unknown key
    // or a configuration no device can have, and then nothing changes.
    bool Change(const Settings& changes, std::string& error);
    // Empty when the configuration is one a device can have; else what is wrong.
    std::string Problem() const;
};

struct DeviceState {
    uint32_t secureUnits = 0;
    std::string salt;   // hex
    std::string digest; // hex: salted digest of the 16-byte password block
    uint32_t wrongAttempts = 0;
    bool configLocked = false;
    bool secureVisible = false;
    uint8_t senseKey = 0, senseCode = 0, senseQualifier = 0; // pending sense
    uint64_t generation = 0;    // the arrival this state was brought up for
    int64_t notReadyUntil = 0;  // shared real milliseconds
    uint32_t attentionLeft = 0; // REQUEST SENSE polls still answering 6/28/00
    uint64_t sequence = 0;      // commands received (kept in device.lock, not in state.ini)
    uint32_t sessionPhase = 0;  // the secure session's phase (simulator/Session.h)
    uint32_t sessionPid = 0;    // the process that holds the session's values
    // A 0x41 left the public area zeroed since the last arrival (see Device::Sync).
    bool publicFormatDue = false;

    uint32_t SecureSectors(const DeviceConfig& c) const { return secureUnits * c.unitSectors; }
    uint32_t PublicSectors(const DeviceConfig& c) const {
        uint64_t secure = uint64_t(secureUnits) * c.unitSectors;
        return secure >= c.totalSectors ? 0 : uint32_t(c.totalSectors - secure);
    }
    uint32_t VisibleSectors(const DeviceConfig& c) const {
        return secureVisible ? SecureSectors(c) : PublicSectors(c);
    }

    Settings ToSettings() const;
    static DeviceState FromSettings(const Settings& settings);
};

} // namespace simulator
