/*
 * Builds ready-made contents for a hidden area and prints such contents as text. HiddenFixture
 * picks a builder by name: Version2Area writes a header page and a chain of sized items, while
 * Version1Area packs entries that OldEntryBytes encrypts under a key made from the serial. A few
 * fixtures are a version 2 area with one value changed afterwards. DumpHiddenPages walks the
 * version 2 layout with the same offsets, so a change to the layout must be made in both places.
 */
#include "simulator/HiddenFixtures.h"

#include "simulator/Aes.h"

#include <cstdio>
#include <cstring>

namespace simulator {
namespace {

// Payload bytes per page, after the 4-byte type word. DumpHiddenPages divides by it to find an
// item's page, so it must equal the page size less 4.
constexpr uint32_t kPayload = 508;

void Put32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

uint32_t Get32(const uint8_t* at) {
    return at[0] | at[1] << 8 | at[2] << 16 | uint32_t(at[3]) << 24;
}

void AppendText(std::vector<uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

// Adds 1 to 16 zeros, never none: 20 bytes become 32, and 16 bytes also become 32.
void PadToBlock(std::vector<uint8_t>& bytes) {
    bytes.resize(bytes.size() + 16 - bytes.size() % 16, 0);
}

// Key byte i = serial field byte i XOR byte 16 - i; the field is the serial and its NUL.
std::array<uint8_t, 16> BaseKey(const std::string& serial) {
    // At most 16 serial bytes are copied, so field[16] stays 0 and key[0] is the first serial byte
    // itself.
    uint8_t field[17] = {};
    std::memcpy(field, serial.data(), std::min<size_t>(serial.size(), 16));
    std::array<uint8_t, 16> key{};
    for (int i = 0; i < 16; ++i)
        key[i] = field[i] ^ field[16 - i];
    return key;
}

// Clearing the page first also leaves the index count in bytes 10 and 11 at 0, so the header lists
// no protected records.
void WriteHeader(HiddenPage& page, const char* magic, uint8_t version) {
    page.fill(0);
    Put32(page.data(), 3);
    std::memcpy(page.data() + 4, magic, 4);
    page[9] = version;
}

} // namespace

HiddenPages EmptyArea(size_t pageCount, uint8_t fill) {
    HiddenPages pages(pageCount);
    for (HiddenPage& page : pages)
        page.fill(fill);
    return pages;
}

// Needs at least two pages, and a hint short enough for the record and the item word after it to
// fit in page 1.
HiddenPages Version2Area(size_t pageCount, const std::string& hint) {
    HiddenPages pages = EmptyArea(pageCount, 0);
    WriteHeader(pages[0], "AHA3", 2);
    for (size_t p = 1; p < pageCount; ++p)
        Put32(pages[p].data(), 2);
    // Four bytes are held back for the item word, which can be filled in only when the record's
    // size is known.
    std::vector<uint8_t> record(4, 0);
    record.push_back(2);
    AppendText(record, kFixtureHintSection);
    AppendText(record, kFixtureHintEntry);
    AppendText(record, hint);
    // The top 4 bits are the item's kind and the low 28 its size, this word included: a record of
    // 40 bytes gives 0x20000028.
    Put32(record.data(), 0x20000000u | uint32_t(record.size()));
    std::memcpy(pages[1].data() + 4, record.data(), record.size());
    // The second item covers all that is left, so the chain ends exactly at the end of the last
    // payload. With 3 pages and a 40-byte record that is 1016 - 40 = 976, written as 0x100003D0.
    const uint32_t rest = uint32_t(kPayload * (pageCount - 1) - record.size());
    Put32(pages[1].data() + 4 + record.size(), 0x10000000u | rest);
    return pages;
}

// Lays out a 4-byte head, three readable texts and an encrypted part. A protected entry has its
// hint and value encrypted twice, first under the key mixed with the guard, then together with the
// guard under the plain key.
std::vector<uint8_t> OldEntryBytes(const std::string& serial, const OldEntry& entry) {
    const std::array<uint8_t, 16> key = BaseKey(serial);
    std::vector<uint8_t> part;
    AppendText(part, entry.guard);
    std::vector<uint8_t> values;
    AppendText(values, entry.hint);
    AppendText(values, entry.value);
    if (entry.protect) {
        // Guard and values are padded separately, so the values start on a block boundary and can
        // be decrypted on their own once the outer layer is off.
        PadToBlock(part);
        PadToBlock(values);
        std::array<uint8_t, 16> mixed = key;
        // Only the first 16 guard characters enter the key; a shorter guard leaves the remaining
        // key bytes unchanged.
        for (size_t i = 0; i < 16 && i < entry.guard.size(); ++i)
            mixed[i] ^= uint8_t(entry.guard[i]);
        AesEcbEncrypt(mixed.data(), values.data(), values.size());
        part.insert(part.end(), values.begin(), values.end());
    } else {
        part.insert(part.end(), values.begin(), values.end());
        PadToBlock(part);
    }
    AesEcbEncrypt(key.data(), part.data(), part.size());
    std::vector<uint8_t> bytes(4, 0);
    AppendText(bytes, entry.section);
    AppendText(bytes, entry.typeName);
    AppendText(bytes, entry.name);
    bytes.insert(bytes.end(), part.begin(), part.end());
    // The size counts the whole entry with its head, low byte first: 300 bytes give 0x2C, 0x01.
    // Two bytes hold it, so an entry must stay below 65536 bytes.
    bytes[0] = uint8_t(bytes.size());
    bytes[1] = uint8_t(bytes.size() >> 8);
    bytes[2] = 1;
    bytes[3] = entry.protect ? 2 : 0;
    return bytes;
}

// Page 0 stays all zero, so it carries no "AHA3" mark. Entry lists beyond the pageCount - 1
// remaining pages are left out.
HiddenPages Version1Area(size_t pageCount, const std::string& serial,
                         const std::vector<std::vector<OldEntry>>& entryPages) {
    HiddenPages pages = EmptyArea(pageCount, 0);
    for (size_t n = 0; n < entryPages.size() && n + 1 < pageCount; ++n) {
        HiddenPage& page = pages[n + 1];
        Put32(page.data(), uint32_t(n % 2)); // old pages are of type 0 or 1
        page[4] = uint8_t(entryPages[n].size());
        // Entries start after the type word and the count byte and follow each other without gaps.
        size_t at = 5;
        for (const OldEntry& entry : entryPages[n]) {
            std::vector<uint8_t> bytes = OldEntryBytes(serial, entry);
            if (at + bytes.size() > page.size())
                break;
            std::memcpy(page.data() + at, bytes.data(), bytes.size());
            at += bytes.size();
        }
    }
    return pages;
}

// The order matters: "name" comes twice with values of different length, and another entry follows
// the int "12a", so the effect of a duplicate or a bad number on later entries can be seen.
std::vector<std::vector<OldEntry>> StockOldEntries(const std::string& serial) {
    return {
        {
            {serial, "pwd", "Default", "", "my old hint", "", false},
            {"app", "string", "name", "", "", "first value, to be replaced", false},
            {"app", "string", "name", "", "", "second value, longer than the first", false},
            {"app", "string", "secret", "guard text", "", "guarded value", true},
            {"app", "int", "count", "", "", " 42", false},
            {"app", "bin", "blob", "", "", "raw", false},
            {"app", "int", "bad", "", "", "12a", false},
            {"app", "string", "after bad", "", "", "not converted", false},
        },
        {
            {"app", "string", "later", "", "", "later value", false},
        },
    };
}

// An unknown name returns false and leaves pages untouched.
bool HiddenFixture(const std::string& name, size_t pageCount, const std::string& serial,
                   HiddenPages& pages) {
    if (name == "empty-00") {
        pages = EmptyArea(pageCount, 0x00);
    } else if (name == "empty-ff") {
        pages = EmptyArea(pageCount, 0xFF);
    } else if (name == "v2-hint") {
        pages = Version2Area(pageCount, "fixture hint");
    } else if (name == "v1") {
        pages = Version1Area(pageCount, serial, StockOldEntries(serial));
    } else if (name == "v3") {
        pages = Version2Area(pageCount, "fixture hint");
        pages[0][9] = 3;
    } else if (name == "bad-magic") {
        pages = Version2Area(pageCount, "fixture hint");
        // Byte 7 is the last character of the mark, so "AHA3" becomes "AHAB".
        pages[0][7] = 'B';
    } else if (name == "broken-chain") {
        // The item after the hint claims the largest size a word can carry.
        pages = Version2Area(pageCount, "fixture hint");
        // Masking off the kind leaves the hint record's size, which is also the offset of the item
        // after it.
        const uint32_t hint = Get32(pages[1].data() + 4) & 0x0FFFFFFF;
        Put32(pages[1].data() + 4 + hint, 0x1FFFFFFFu);
    } else {
        return false;
    }
    return true;
}

std::string DumpHiddenPages(const HiddenPages& pages) {
    std::string out;
    char line[256];
    for (size_t p = 0; p < pages.size(); ++p) {
        const uint8_t* page = pages[p].data();
        std::snprintf(line, sizeof line, "page %zu type %u first %02x %02x %02x %02x %02x %02x %02x %02x\n",
                      p, Get32(page), page[4], page[5], page[6], page[7], page[8], page[9],
                      page[10], page[11]);
        out += line;
    }
    // Without the mark there is no index or chain to follow, so version 1 and empty areas end
    // after the page lines.
    if (pages.empty() || std::memcmp(pages[0].data() + 4, "AHA3", 4) != 0)
        return out;
    const uint32_t count = pages[0][10] | pages[0][11] << 8;
    std::snprintf(line, sizeof line, "header version %u index %u\n", pages[0][9], count);
    out += line;
    // Index entries from payload byte 8, 10 bytes each: page, reserved, key.
    std::vector<bool> indexed(pages.size(), false);
    // The count comes from the page itself, so the second test bounds it: entry i ends at payload
    // byte 18 + 10 * i, and i = 49 is the last that fits in 508.
    for (uint32_t i = 0; i < count && 18 + 10 * i <= kPayload; ++i) {
        const uint8_t* entry = pages[0].data() + 12 + 10 * i;
        const uint32_t page = entry[0] | entry[1] << 8;
        std::snprintf(line, sizeof line, "protected record key %08x in page %u\n", Get32(entry + 6),
                      page);
        out += line;
        if (page < pages.size())
            indexed[page] = true;
    }
    // The chain over the payloads of pages 1 and up, protected records' pages left out.
    std::vector<uint8_t> space;
    std::vector<size_t> pageOf;
    for (size_t p = 1; p < pages.size(); ++p) {
        if (indexed[p])
            continue;
        space.insert(space.end(), pages[p].begin() + 4, pages[p].end());
        // Maps a position in the joined payloads back to its real page: with page 2 left out,
        // position 600 is pageOf[1] = 3, offset 92.
        pageOf.push_back(p);
    }
    size_t at = 0;
    while (at + 4 <= space.size()) {
        const uint32_t word = Get32(&space[at]);
        const uint32_t size = word & 0x0FFFFFFF;
        std::snprintf(line, sizeof line, "item at (%zu, %zu) kind %u size %u", pageOf[at / kPayload],
                      at % kPayload, word >> 28, size);
        out += line;
        if (word >> 28 == 2 && size >= 6 && at + size <= space.size()) {
            std::string texts;
            // The texts begin after the item word and the type byte; each closing NUL is shown as
            // '|'.
            for (size_t i = at + 5; i < at + size; ++i)
                texts += space[i] ? char(space[i]) : '|';
            out += " type " + std::to_string(space[at + 4]) + " " + texts;
        }
        out += "\n";
        // A size below 4 cannot even cover the item word, and 0 would keep the loop in place
        // forever. A complete chain does not come here: its last item moves at to the end and the
        // loop stops.
        if (size < 4 || at + size > space.size()) {
            if (at + size != space.size())
                out += "chain ends: the item does not fit\n";
            break;
        }
        at += size;
    }
    return out;
}

} // namespace simulator
