#pragma once
// The items of the hidden area's chain (free blocks and value records) and the span through
// which an item reaches its bytes across the data pages.
#include "source/hiddenarea/HAPage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CHAStore;

inline constexpr std::uint32_t kHAFreeKind = 1;
inline constexpr std::uint32_t kHAValueKind = 2;
inline constexpr std::uint32_t kHAWordSize = 4;
inline constexpr std::uint32_t kHASizeMask = 0x0FFFFFFF;

// Where an item lies. Its bytes are gathered from the pages into a copy of their own and
// copied back on writeBack.
class CHASpan {
public:
    CHASpan(CHAStore& store, std::uint16_t page, std::uint32_t offset, std::uint32_t size);

    // The item's bytes, or none when a page of the span cannot be read or the span does not
    // fit the area.
    unsigned char* bytes();
    // Copies the bytes back into the cached pages and marks them to be written, the first
    // page (the one with the item word) last.
    void writeBack();
    // The span covers size bytes from now on; bytes are gathered again.
    void widen(std::uint32_t size);

    std::uint16_t page() const { return m_page; }
    std::uint32_t offset() const { return m_offset; }
    std::uint32_t size() const { return m_size; }

private:
    // Called for each piece of the span: count of the item's bytes lie at offset in the
    // page's payload.
    using Visit = std::function<void(CHAPage& page, std::uint32_t offset, unsigned char* bytes,
                                     std::uint32_t count)>;
    // Visits the span's pages in order, up to the first one that cannot be read; returns the
    // bytes visited.
    std::uint32_t walk(const Visit& visit);

    CHAStore& m_store;
    std::uint16_t m_page;
    std::uint32_t m_offset;
    std::uint32_t m_size;
    std::vector<std::uint16_t> m_pages;
    std::vector<unsigned char> m_copy;
    bool m_gathered = false;
};

class CHAItem {
public:
    CHAItem() = default;
    virtual ~CHAItem() = default;
    CHAItem(const CHAItem&) = delete;
    CHAItem& operator=(const CHAItem&) = delete;

    // Stores the item word in the span; with writeBack set, writes the span back.
    // 1 when the span's bytes cannot be reached.
    virtual int write(bool writeBack);
    // Whether the body can be reached (and, for records, is well formed).
    virtual bool parse();
    virtual std::unique_ptr<CHAItem> clone() const;
    // The bytes this item needs.
    virtual std::uint32_t size() const { return kHAWordSize; }
    // The body; none when unreachable. The span is first widened to the whole item.
    virtual unsigned char* dataAddress();
    virtual bool equals(const CHAItem& other) const { return kind() == other.kind(); }
    virtual bool matches(const CHAItem& other) const { return equals(other); }
    bool differs(const CHAItem& other) const { return !equals(other); }
    // Takes the other's size field, span and loaded flag; the kind stays.
    virtual void assign(CHAItem& other);

    std::uint32_t kind() const { return m_word >> 28; }
    void setKind(std::uint32_t kind) { m_word = (m_word & kHASizeMask) | kind << 28; }
    std::uint32_t sizeField() const { return m_word & kHASizeMask; }
    void setSizeField(std::uint32_t size) { m_word = (m_word & ~kHASizeMask) | (size & kHASizeMask); }
    std::uint32_t word() const { return m_word; }
    void setWord(std::uint32_t word) { m_word = word; }
    int spanPage() const { return m_span ? m_span->page() : -1; }
    int spanOffset() const { return m_span ? int(m_span->offset()) : -1; }
    void setSpan(std::unique_ptr<CHASpan> span, bool loaded);

protected:
    // The body's bytes and their count (size field minus the word), or none.
    unsigned char* body(std::uint32_t& length);
    CHASpan* span() { return m_span.get(); }

private:
    std::uint32_t m_word = 0;
    std::unique_ptr<CHASpan> m_span;
    bool m_loaded = false;
};

// Where a record goes in a free block so that the chain holds after every page write.
struct CHAPlacement {
    // Free bytes kept before the record (0: the record takes the block's start).
    std::uint32_t prefix = 0;
    // The record's size field: its size, or up to 3 bytes more, which it keeps unused.
    std::uint32_t recordSize = 0;
    // 0, or where (from the block's start) a free block up to the block's end is written
    // before the record: the chain's next item while only part of the record's word landed.
    std::uint32_t boundary = 0;
};

// Kind 1. As a search key, it asks for a block of the wanted size.
class CHAFreeItem : public CHAItem {
public:
    static constexpr std::uint32_t kNoPrefix = 0xFFFFFFFF;

    // Where a record of size need goes in a free block of size have at the payload offset;
    // false when the block cannot hold it. A record goes to the block's start. Where the
    // block's word crosses into the next page (offset 505-507), the word's bytes in the next
    // page are written first (they go with the record's other pages): for a moment the word
    // reads a record whose size keeps the block's low bytes, which a free block written at
    // boundary (or the block's own end) follows; a record whose size differs from that by
    // less than a word takes it as its size. Only where the low bytes are smaller than the
    // record's does a free prefix stay, whose size differs from the block's only in the
    // next page's bytes, and the record goes after it.
    static bool placementFor(std::uint32_t offset, std::uint32_t have, std::uint32_t need,
                             CHAPlacement& placement);
    // A free prefix whose new size differs from the old only in the bytes of one of the two
    // pages the word crosses, so that one page write links what follows it: its size; 0 for
    // a word within one page; kNoPrefix when the block cannot hold need bytes after one.
    // (A protected record's page is taken so.)
    static std::uint32_t singlePagePrefix(std::uint32_t offset, std::uint32_t have,
                                          std::uint32_t need);

    explicit CHAFreeItem(std::uint32_t wanted = 0);
    int write(bool writeBack) override;
    bool parse() override { return true; }
    std::unique_ptr<CHAItem> clone() const override;
    std::uint32_t size() const override { return m_wanted; }
    // The block holds the key exactly, or with room for a free block after it.
    bool matches(const CHAItem& key) const override;
    bool holds(std::uint32_t need) const;
    void setWanted(std::uint32_t wanted) { m_wanted = wanted; }

private:
    std::uint32_t m_wanted;
};

// Kind 2: a named value. A missing section or entry name makes a key a wildcard one.
class CHAValue : public CHAItem {
public:
    static constexpr unsigned char kAnyType = 0;
    static constexpr unsigned char kNumberType = 1;
    static constexpr unsigned char kTextType = 2;

    CHAValue(std::optional<std::string> section = {}, std::optional<std::string> entry = {},
             unsigned char type = kAnyType);
    int write(bool writeBack) override;
    bool parse() override;
    std::unique_ptr<CHAItem> clone() const override;
    std::uint32_t size() const override;
    bool equals(const CHAItem& other) const override;

    const std::optional<std::string>& section() const { return m_section; }
    const std::optional<std::string>& entry() const { return m_entry; }
    unsigned char valueType() const { return m_type; }

protected:
    // The value field's bytes as stored, and reading them back from the rest of the body.
    virtual std::vector<unsigned char> valueBytes() const { return {}; }
    virtual bool parseValue(const unsigned char*, std::uint32_t) { return true; }
    std::uint32_t nameBytes() const;

private:
    std::optional<std::string> m_section;
    std::optional<std::string> m_entry;
    unsigned char m_type;
};

class CHAStringValue : public CHAValue {
public:
    CHAStringValue(std::optional<std::string> section = {}, std::optional<std::string> entry = {},
                   std::optional<std::string> value = {});
    std::unique_ptr<CHAItem> clone() const override;
    std::uint32_t size() const override;
    const std::string& value() const { return m_value; }

protected:
    std::vector<unsigned char> valueBytes() const override;
    bool parseValue(const unsigned char* bytes, std::uint32_t length) override;

private:
    std::string m_value;
};

class CHAIntValue : public CHAValue {
public:
    CHAIntValue(std::optional<std::string> section = {}, std::optional<std::string> entry = {},
                std::uint32_t number = 0);
    std::unique_ptr<CHAItem> clone() const override;
    std::uint32_t size() const override;
    std::uint32_t number() const { return m_number; }

protected:
    std::vector<unsigned char> valueBytes() const override;
    bool parseValue(const unsigned char* bytes, std::uint32_t length) override;

private:
    std::uint32_t m_number;
};

// A record kept in a page of its own that the device enciphers, named by a 32-bit key in the
// header's index: the key of the directory's protected mode.
class CHAProtectedValue : public CHAItem {
public:
    explicit CHAProtectedValue(std::uint32_t key = 0, const CHAProtectedRecord& record = {})
        : m_key(key), m_record(record) {}
    std::unique_ptr<CHAItem> clone() const override;
    // The record's bytes: 60 of data, the 16-bit value, the byte and a zero.
    std::uint32_t size() const override { return 64; }
    bool equals(const CHAItem& other) const override;

    std::uint32_t key() const { return m_key; }
    const CHAProtectedRecord& record() const { return m_record; }

private:
    std::uint32_t m_key;
    CHAProtectedRecord m_record;
};
