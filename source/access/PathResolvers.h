#pragma once
#include <windows.h>

#include <string>

class CDeviceDescriptor;

// Turns a device descriptor into the path of one device kind.
class CDevicePathResolver {
public:
    static constexpr int kResolved = 0;
    static constexpr int kNoPath = 1;

    explicit CDevicePathResolver(int kind) : m_kind(kind) {}
    virtual ~CDevicePathResolver() = default;

    // Writes the path of the resolver's kind into out (size bytes). The wanted index is a
    // drive number (0 for A) or -1 for any. 0 written, 1 no path, 38 out too small.
    virtual int Resolve(const CDeviceDescriptor& descriptor, char* out, unsigned size,
                        int wantedIndex) = 0;
    // Kind 0 takes the wanted drive; other kinds the drives of their own drive type.
    virtual bool Accept(const char* letter, bool wanted);

    int Kind() const { return m_kind; }

    // 6 for a removable drive, 2 for a CD-ROM drive, 0 for anything else or no text.
    static int pathKindOfDrive(const char* text);

protected:
    // The first drive of the descriptor that Accept takes, as an upper-case letter; or the
    // result code 1 (none) or 38 (out size below the minimum).
    int ChooseDrive(const CDeviceDescriptor& descriptor, unsigned size, unsigned minimum,
                    int wantedIndex, char& letter);

private:
    int m_kind;
};

// Windows Me: the connection event stores the ASPI address as the path itself.
class CNullPathResolver : public CDevicePathResolver {
public:
    using CDevicePathResolver::CDevicePathResolver;
    int Resolve(const CDeviceDescriptor& descriptor, char* out, unsigned size,
                int wantedIndex) override;
};

// Windows 2000 and XP: the volume path "\\.\X:" of one of the device's drives.
class CNTPathResolver : public CDevicePathResolver {
public:
    static constexpr unsigned kMinimumSize = 7;
    using CDevicePathResolver::CDevicePathResolver;
    int Resolve(const CDeviceDescriptor& descriptor, char* out, unsigned size,
                int wantedIndex) override;
};

// Where Windows 98 keeps the enumeration of its devices.
struct CWin98EnumKeys {
    HKEY dynamicHive = HKEY_DYN_DATA;
    std::string dynamicEnum = "Config Manager\\Enum";
    HKEY machineHive = HKEY_LOCAL_MACHINE;
    std::string hardwareRoot = "Enum\\";
    std::string usbRoot = "Enum\\USB\\";
    std::string makerRoot = "Software\\Tervalink\\";
};

// Windows 98 and 98 SE: the device's symbolic name from the enumeration registry.
class CWin98PathResolver : public CDevicePathResolver {
public:
    static constexpr unsigned kMinimumSize = 128;

    explicit CWin98PathResolver(int kind, CWin98EnumKeys keys = {});
    int Resolve(const CDeviceDescriptor& descriptor, char* out, unsigned size,
                int wantedIndex) override;

    // The USB device id and serial of the disk whose drive letter is the given one.
    bool FindHardwareIdForLetter(char letter, std::string& id, std::string& serial);
    // "SymbolicName" under the USB enumeration key, else under the maker's key.
    bool FindSymbolicName(const std::string& id, const std::string& serial, std::string& name);

private:
    CWin98EnumKeys m_keys;
};
