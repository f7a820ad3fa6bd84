#pragma once
// One device's hidden area as the host sees it: the page cache of one operation, the header
// page's index, opening (build, conversion, newer formats refused) and flushing.
#include "source/hiddenarea/HAPage.h"

#include <cstdint>
#include <memory>
#include <vector>

class CCommandTransport;
class CDeviceCommand;
class CDeviceDescriptor;
class CDeviceHandle;
class CFirmwareVersion;

namespace pkt {

// open found a format newer than the one this library writes.
class CHAWrongVersionException {
public:
    explicit CHAWrongVersionException(int version) : m_version(version) {}
    int version() const { return m_version; }

private:
    int m_version;
};

} // namespace pkt

class CHAStore;

// Reaches the header page (page 0) through the store's cache.
class CHAHeaderAccess {
public:
    explicit CHAHeaderAccess(CHAStore& store) : m_store(store) {}
    virtual ~CHAHeaderAccess() = default;

    int load();
    // Builds the header into page 0 and writes it: 0, or 1 when unreadable or not written.
    int save();
    // The page of the key's entry; 0 when not indexed; 1 when page 0 cannot be read.
    std::uint16_t findPageOfKey(std::uint32_t key);
    bool isPageIndexed(std::uint16_t page);
    int indexPage(std::uint16_t page, std::uint32_t key);
    // Whether indexPage can take the key: it is indexed already or the index has room.
    bool hasRoomFor(std::uint32_t key);

private:
    // Page 0 with its index parsed, or none.
    CHAHeaderPage* page();

    CHAStore& m_store;
};

class CHAStore {
public:
    static constexpr int kFormatVersion = 2;
    // readVersion: page 0 could not be read in any mode.
    static constexpr int kUnreadable = -1;
    // open: the area is ready; page 0 could not be read (nothing was changed).
    static constexpr int kOpened = 0;
    static constexpr int kPageZeroUnreadable = 1;
    // Writes that fail one after another before a build or a flush gives up.
    static constexpr int kFailedWritesLimit = 5;

    // The page commands go through the transport; none: the access-mode factory's one.
    explicit CHAStore(CDeviceDescriptor& descriptor, CCommandTransport* transport = nullptr);
    virtual ~CHAStore();
    CHAStore(const CHAStore&) = delete;
    CHAStore& operator=(const CHAStore&) = delete;

    // Prepares the area for one operation; throws pkt::CHAWrongVersionException.
    int open();
    // The format version at payload byte 5 of a valid header; 1 for an old-layout page 0
    // (type 0 or 1, or the header naming version 1); 0 for a readable page without a
    // header; kUnreadable when page 0 could not be read.
    int readVersion();
    // The dirty pages, then the frees waiting on them: 0, or 1 when a write failed.
    int flush();
    void dropCache();

    CHAPage* getPage(std::uint32_t number, std::uint32_t type);
    CHAPage* getDataPage(std::uint32_t number) { return getPage(number, kHADataPageType); }
    // Puts a page with a zero payload into the cache without reading it.
    CHAPage* blankPage(std::uint16_t number, std::uint32_t type);
    // Adds the page to the pages to write; a page marked again moves to the end, so the
    // page marked last is written last.
    void markDirty(std::uint16_t number);
    // Writes the marked pages in marking order; gives up after kFailedWritesLimit failures
    // in a row. 0, or 1 when a write failed.
    int writeDirtyPages();
    const std::vector<std::uint16_t>& dirtyPages() const { return m_dirty; }
    // Turns the record whose item word is at (page, offset) into a free block once the
    // pages written by the next flush have reached the device.
    void freeAfterFlush(std::uint16_t page, std::uint32_t offset);

    // Enciphers the record under the device's public key (0x101) into the page, writes it
    // at once and indexes it under the key: 0, or 1 when a step failed.
    int writeProtected(std::uint32_t key, const CHAProtectedRecord& record, std::uint16_t page);
    // The record of the key as the device deciphers it (0x132); false when it is not indexed,
    // page 0 cannot be read or the command fails.
    bool readProtected(std::uint32_t key, CHAProtectedRecord& record);

    // The pages an item of the size at (page, offset) covers, pages of protected records
    // stepped over; end: the offset after it on the last page of the list.
    std::vector<std::uint16_t> spanPages(std::uint16_t page, std::uint32_t offset,
                                         std::uint32_t size, std::uint32_t& end);
    // The position delta bytes after (page, offset) along the data pages; false past the area.
    bool advance(std::uint16_t& page, std::uint32_t& offset, std::uint32_t delta);

    std::uint16_t pageCount() const { return m_pageCount; }
    // The bytes of all data pages.
    std::uint32_t dataSize() const { return (m_pageCount - 1u) * kHAPayloadSize; }
    CHAHeaderAccess& header();
    CDeviceDescriptor& descriptor() { return m_descriptor; }
    bool runCommand(CDeviceCommand& command);

    static std::uint16_t PageCountFor(const CFirmwareVersion& firmware);

private:
    struct PendingFree {
        std::uint16_t page;
        std::uint32_t offset;
    };
    int applyPendingFrees();

    CDeviceDescriptor& m_descriptor;
    std::unique_ptr<CDeviceHandle> m_handle;
    CCommandTransport* m_transport;
    std::vector<std::uint16_t> m_dirty;
    std::uint16_t m_pageCount;
    std::vector<std::unique_ptr<CHAPage>> m_cache;
    std::unique_ptr<CHAHeaderAccess> m_header;
    std::vector<PendingFree> m_pendingFrees;
};
