#pragma once
// The entries of a version-1 hidden area: pages of entries whose texts are enciphered under
// a key built from the device's serial field. Read only, to convert them.
#include <cstdint>
#include <string>
#include <vector>

class CHAEntry {
public:
    // serialField: the 16-character serial and its terminating zero.
    explicit CHAEntry(const unsigned char* serialField);

    // Parses the entry at the start of bytes, of which length are available; false for an
    // entry that is invalid or does not fit.
    bool parse(const unsigned char* bytes, std::uint32_t length);

    const std::string& section() const { return m_texts[0]; }  // A
    const std::string& typeName() const { return m_texts[1]; } // B
    const std::string& name() const { return m_texts[2]; }     // C
    const std::string& hint() const { return m_texts[3]; }     // D
    const std::string& value() const { return m_texts[4]; }    // E
    const std::string& guard() const { return m_texts[5]; }    // F
    bool isProtected() const { return m_protection == kProtected; }
    unsigned char version() const { return m_version; }
    std::uint32_t storedSize() const { return m_storedSize; }
    std::uint32_t computedSize() const { return m_computedSize; }

private:
    static constexpr unsigned char kProtected = 2;

    bool decipher(const unsigned char* part, std::uint32_t length);

    unsigned char m_serialField[17];
    std::string m_texts[6];
    unsigned char m_version = 0;
    unsigned char m_protection = 0;
    std::uint32_t m_storedSize = 0;
    std::uint32_t m_computedSize = 0;
};

class CHAEntryPage {
public:
    CHAEntryPage(const unsigned char* payload, std::uint16_t page, const unsigned char* serialField);

    std::uint16_t page() const { return m_page; }
    const std::vector<CHAEntry>& entries() const { return m_entries; }

private:
    std::uint16_t m_page;
    std::vector<CHAEntry> m_entries;
};
