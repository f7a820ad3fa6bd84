#pragma once
// One hidden-area page in host memory: a 32-bit type word and a 508-byte payload.
#include "source/hiddenarea/HACommands.h"

#include <cstdint>
#include <memory>
#include <vector>

class CHAStore;

inline constexpr std::uint32_t kHADataPageType = 2;
inline constexpr std::uint32_t kHAHeaderPageType = 3;

class CHAPage {
public:
    CHAPage(CHAStore& store, std::uint16_t number);
    virtual ~CHAPage() = default;
    CHAPage(const CHAPage&) = delete;
    CHAPage& operator=(const CHAPage&) = delete;

    // Stores the type word; with write set, returns the result of write, else 0.
    virtual int setType(std::uint32_t type, bool write);
    // Copies length bytes (cut at the payload's end) to the payload's start, then setType.
    virtual int setPayload(std::uint32_t type, const unsigned char* data, std::uint32_t length,
                           bool write);
    // 0x131 with the mode into the buffer: 0 success, 1 failure.
    virtual int read(std::uint32_t mode);
    // A zero payload, then setType(2, write).
    virtual int clear(bool write);
    // 0x130 with the buffer: 0 success, 1 failure.
    virtual int write();
    // Copies into the payload at the offset; what lies past the payload is cut.
    virtual void copyIn(const unsigned char* data, std::uint32_t length, std::uint32_t offset);

    unsigned char* payload(std::uint32_t offset = 0) { return m_buffer + 4 + offset; }
    std::uint32_t payloadSize() const { return kHAPayloadSize; }
    std::uint32_t type() const;
    std::uint16_t number() const { return m_number; }
    const unsigned char* buffer() const { return m_buffer; }

protected:
    CHAStore& m_store;

private:
    std::uint16_t m_number;
    unsigned char m_buffer[kHAPageSize] = {};
};

// Type 2: a page of the item chain. Changing it without writing marks it to be written.
class CHADataPage : public CHAPage {
public:
    using CHAPage::CHAPage;
    int setType(std::uint32_t type, bool write) override;
};

// A record that the device keeps enciphered in a page of its own, found by a 32-bit key
// through the header's index.
struct CHAProtectedRecord {
    unsigned char data[60] = {};
    std::uint16_t value = 0;
    unsigned char byte = 0;
};

// One entry of the header's index of protected records.
struct CHAIndexEntry {
    std::uint16_t page = 0;
    std::uint32_t reserved = 0;
    std::uint32_t key = 0;
};

// Type 3: page 0, with the magic, the format version and the index of protected records.
class CHAHeaderPage : public CHAPage {
public:
    static constexpr unsigned char kMagic[5] = {'A', 'H', 'A', '3', 0};
    static constexpr unsigned char kVersion = 2;
    static constexpr std::uint32_t kIndexOffset = 8;
    static constexpr std::uint32_t kIndexEntrySize = 10;
    static constexpr std::uint32_t kMaxIndexEntries =
        (kHAPayloadSize - kIndexOffset) / kIndexEntrySize;

    using CHAPage::CHAPage;
    // A zero payload, an empty index and the header built; then setType(3, write).
    int clear(bool write) override;

    // Reads the index from the payload; a count that does not fit the page gives an empty
    // index and false.
    bool parseIndex();
    // Writes magic, version, count and entries into the payload.
    void buildHeader();
    std::vector<CHAIndexEntry>& index() { return m_index; }

private:
    std::vector<CHAIndexEntry> m_index;
};

// Type above 3: none; 2 a data page; 3 a header page; 0 and 1 a plain page.
std::unique_ptr<CHAPage> createPage(CHAStore& store, std::uint16_t number, std::uint32_t type);
