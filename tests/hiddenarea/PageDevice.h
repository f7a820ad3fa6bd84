#pragma once
// A device that keeps hidden-area pages in memory and answers 0x130 and 0x131, with the
// faults the tests need: failing reads of one page and a power cut after k page writes.
#include "simulator/Session.h"
#include "source/access/CommandTransport.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hatest {

using Page = std::array<unsigned char, 512>;

class PageDevice : public CCommandTransport {
public:
    explicit PageDevice(std::size_t pages, unsigned char fill = 0);
    bool exec(CDeviceHandle& handle, CDeviceCommand& command) override;

    std::vector<Page>& pages() { return pages_; }
    // The next count reads of the page fail, in any mode.
    void failReads(int page, int count) { failPage_ = page, failCount_ = count; }
    // The power fails at write number writes + 1: that write lands when lands is set; from
    // then on nothing answers until plug.
    void cutAfter(int writes, bool lands) { cutAfter_ = writes, cutLands_ = lands; }
    void plug() { cut_ = false, cutAfter_ = -1; }
    // Answers 0x101 with the public key of the firmware and 0x132 by deciphering the page's
    // first 64 bytes with the private one, as the device does.
    void keepProtected(const char* firmware);
    int reads() const { return reads_; }
    int writes() const { return writes_; }
    int writeAttempts() const { return writeAttempts_; }
    void resetCounts() { reads_ = writes_ = writeAttempts_ = 0; }

private:
    std::vector<Page> pages_;
    int failPage_ = -1, failCount_ = 0;
    int cutAfter_ = -1;
    bool cutLands_ = false, cut_ = false;
    int reads_ = 0, writes_ = 0, writeAttempts_ = 0;
    std::optional<simulator::DeviceKey> key_;
};

// Page layouts written from the format's byte tables.
void PutLE32(unsigned char* at, std::uint32_t value);
std::uint32_t LE32(const unsigned char* at);
// Page 0 of the current format: "AHA3", 0, the version, no index.
void WriteHeader(Page& page, unsigned char version);
// A value record at a payload offset of a page: returns its size.
std::uint32_t WriteText(Page& page, std::uint32_t offset, const std::string& section,
                        const std::string& entry, const std::string& value);
void WriteFree(Page& page, std::uint32_t offset, std::uint32_t size);

// The data space: the payloads of pages 1, 2, ... one after another.
using Bytes = std::vector<unsigned char>;
void WriteData(std::vector<Page>& pages, std::uint32_t at, const Bytes& bytes);
// A text record and a free block's word as they lie in the data space.
Bytes TextRecord(const std::string& section, const std::string& entry, const std::string& value);
Bytes FreeWord(std::uint32_t size);
std::uint32_t ReadWord(const std::vector<Page>& pages, std::uint32_t at);
// Whether the item chain from (1, 0) runs, item by item (free blocks and records), exactly to
// the end of the data space.
bool ChainCoversTheArea(const std::vector<Page>& pages);
// The bytes of the chain's free blocks.
std::uint32_t FreeBytes(const std::vector<Page>& pages);

} // namespace hatest
