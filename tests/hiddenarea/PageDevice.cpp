#include "tests/hiddenarea/PageDevice.h"

#include "source/commands/DeviceCommand.h"

#include <cstring>
#include <functional>

namespace hatest {

PageDevice::PageDevice(std::size_t pages, unsigned char fill) : pages_(pages) {
    for (Page& page : pages_)
        page.fill(fill);
}

void PageDevice::keepProtected(const char* firmware) {
    simulator::DeviceConfig config;
    config.firmware = firmware;
    key_ = simulator::KeyOf(config);
}

bool PageDevice::exec(CDeviceHandle&, CDeviceCommand& command) {
    // Counted before the power check, so attempts on a dead device show up here but not in
    // writes_.
    if (command.getCode() == 0x130)
        ++writeAttempts_;
    if (cut_)
        return false;
    const unsigned char* params = command.getParams();
    const unsigned page = params[0] | params[1] << 8;
    if (command.getCode() == 0x131) {
        // A read that is refused below counts too.
        ++reads_;
        if (int(page) == failPage_ && failCount_ > 0) {
            --failCount_;
            return false;
        }
        if (page >= pages_.size() || command.getDataLength() != 512)
            return false;
        std::memcpy(command.getData(), pages_[page].data(), 512);
        return true;
    }
    if (command.getCode() == 0x101 && key_ && command.getDataLength() == 64) {
        key_->modulus.ToLittleEndian(command.getData(), 64);
        return true;
    }
    if (command.getCode() == 0x132 && key_ && command.getDataLength() == 512) {
        // For this command the page number is one higher than the index: 1 means pages_[0], and
        // pages_.size() means the last page.
        if (page == 0 || page > pages_.size())
            return false;
        // Plain RSA with the private exponent on a 64-byte little-endian number; the other 448
        // bytes of the answer are zero.
        const simulator::BigNumber plain = simulator::BigNumber::ModExp(
            simulator::BigNumber::FromLittleEndian(pages_[page - 1].data(), 64),
            key_->privateExponent, key_->modulus);
        std::memset(command.getData(), 0, 512);
        plain.ToLittleEndian(command.getData(), 64);
        return true;
    }
    if (command.getCode() == 0x130) {
        if (page >= pages_.size() || command.getDataLength() != 512)
            return false;
        // The comparison takes in all writes since the last resetCounts, also those made before
        // cutAfter was called. The failing write is not added to writes_ even when it lands, so
        // after a cut writes_ equals the limit.
        if (cutAfter_ >= 0 && writes_ == cutAfter_) {
            cut_ = true;
            if (cutLands_)
                std::memcpy(pages_[page].data(), command.getData(), 512);
            return false;
        }
        ++writes_;
        std::memcpy(pages_[page].data(), command.getData(), 512);
        return true;
    }
    return false;
}

void PutLE32(unsigned char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint32_t LE32(const unsigned char* at) {
    // The top byte is widened to unsigned before the shift, because as an int a value of 0x80 or
    // more would reach the sign bit.
    return at[0] | at[1] << 8 | at[2] << 16 | std::uint32_t(at[3]) << 24;
}

void WriteHeader(Page& page, unsigned char version) {
    page.fill(0);
    PutLE32(page.data(), 3);
    std::memcpy(page.data() + 4, "AHA3", 4);
    page[9] = version;
}

std::uint32_t WriteText(Page& page, std::uint32_t offset, const std::string& section,
                        const std::string& entry, const std::string& value) {
    // The 8 stands for the 4-byte word, the type byte and three closing zeros: "app", "name" and
    // "value" give 8 + 3 + 4 + 5 = 20. The record must end within the page, so offset plus size
    // may be at most 508; TextRecord with WriteData serves for records that cross.
    const std::uint32_t size = 8 + std::uint32_t(section.size() + entry.size() + value.size());
    unsigned char* at = page.data() + 4 + offset;
    PutLE32(at, 0x20000000u | size);
    at[4] = 2;
    std::memcpy(at + 5, section.c_str(), section.size() + 1);
    std::memcpy(at + 6 + section.size(), entry.c_str(), entry.size() + 1);
    std::memcpy(at + 7 + section.size() + entry.size(), value.c_str(), value.size() + 1);
    return size;
}

void WriteFree(Page& page, std::uint32_t offset, std::uint32_t size) {
    // Only the word is written; the old bytes of the block stay behind it.
    PutLE32(page.data() + 4 + offset, 0x10000000u | size);
}

void WriteData(std::vector<Page>& pages, std::uint32_t at, const Bytes& bytes) {
    for (unsigned char byte : bytes) {
        // The checked access throws when the bytes run past the last page.
        pages.at(1 + at / 508)[4 + at % 508] = byte;
        ++at;
    }
}

Bytes TextRecord(const std::string& section, const std::string& entry, const std::string& value) {
    Bytes record(4);
    PutLE32(record.data(), 0x20000000u | std::uint32_t(8 + section.size() + entry.size() + value.size()));
    record.push_back(2);
    for (const std::string* text : {&section, &entry, &value}) {
        record.insert(record.end(), text->begin(), text->end());
        record.push_back(0);
    }
    return record;
}

std::uint32_t ReadWord(const std::vector<Page>& pages, std::uint32_t at) {
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i, ++at)
        word |= std::uint32_t(pages.at(1 + at / 508)[4 + at % 508]) << (8 * i);
    return word;
}

namespace {

// The data space leaves out the pages the header's index names.
Bytes DataSpace(const std::vector<Page>& pages) {
    const std::uint32_t count = pages[0][10] | pages[0][11] << 8;
    std::vector<bool> indexed(pages.size(), false);
    for (std::uint32_t i = 0; i < count && 12 + 10 * i + 2 <= 512; ++i) {
        const std::uint32_t page = pages[0][12 + 10 * i] | pages[0][13 + 10 * i] << 8;
        if (page < pages.size())
            indexed[page] = true;
    }
    Bytes space;
    for (std::size_t p = 1; p < pages.size(); ++p) {
        if (!indexed[p])
            space.insert(space.end(), pages[p].begin() + 4, pages[p].end());
    }
    return space;
}

// Visits the chain's items (kind, size) from (1, 0); true when they end exactly at the end
// of the data space.
bool WalkChain(const std::vector<Page>& pages,
               const std::function<void(std::uint32_t, std::uint32_t)>& visit) {
    const Bytes space = DataSpace(pages);
    std::uint32_t at = 0;
    while (at + 4 <= space.size()) {
        const std::uint32_t word = LE32(&space[at]);
        const std::uint32_t kind = word >> 28, size = word & 0x0FFFFFFF;
        if ((kind != 1 && kind != 2) || size < 4 || size > space.size() - at)
            return false;
        visit(kind, size);
        at += size;
    }
    return at == space.size();
}

} // namespace

bool ChainCoversTheArea(const std::vector<Page>& pages) {
    return WalkChain(pages, [](std::uint32_t, std::uint32_t) {});
}

std::uint32_t FreeBytes(const std::vector<Page>& pages) {
    std::uint32_t free = 0;
    WalkChain(pages, [&free](std::uint32_t kind, std::uint32_t size) {
        if (kind == 1)
            free += size;
    });
    return free;
}

Bytes FreeWord(std::uint32_t size) {
    Bytes word(4);
    PutLE32(word.data(), 0x10000000u | size);
    return word;
}

} // namespace hatest
