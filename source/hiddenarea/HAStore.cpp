#include "source/hiddenarea/HAStore.h"

#include "source/base/ResultCodes.h"
#include "source/accessmode/AccessModeFactory.h"
#include "source/access/CommandTransport.h"
#include "source/access/DeviceDescriptor.h"
#include "source/access/DeviceHandle.h"
#include "source/commands/ByteOrder.h"
#include "source/commands/FirmwareVersion.h"
#include "source/commands/VendorCommands.h"
#include "source/crypto/RSA.h"
#include "source/hiddenarea/HABuilder.h"

#include <algorithm>
#include <cstring>

namespace {

// From these firmware versions a device has 31, then 250 pages; below the first, 15.
constexpr CFirmwareVersion k31PagesFirmware{3.0};
constexpr CFirmwareVersion k250PagesFirmware{4.3};

// These match kHAFreeKind and kHAValueKind in HAItem.h and must stay equal to them.
constexpr std::uint32_t kFreeKind = 1;
constexpr std::uint32_t kValueKind = 2;

} // namespace

// The index is parsed again from the cached payload on every call, so the payload is what counts:
// a change to index() is lost at the next call unless buildHeader has stored it. References into
// the index do not outlast that call either. The result is null when page 0 cannot be read or is
// cached as another page class.
CHAHeaderPage* CHAHeaderAccess::page() {
    auto* header = dynamic_cast<CHAHeaderPage*>(m_store.getPage(0, kHAHeaderPageType));
    if (header)
        header->parseIndex();
    return header;
}

int CHAHeaderAccess::load() {
    page();
    return 0;
}

int CHAHeaderAccess::save() {
    CHAHeaderPage* header = page();
    if (!header)
        return result::kWriteFailed;
    header->buildHeader();
    return header->setType(kHAHeaderPageType, true);
}

std::uint16_t CHAHeaderAccess::findPageOfKey(std::uint32_t key) {
    CHAHeaderPage* header = page();
    if (!header)
        return 1;
    for (const CHAIndexEntry& entry : header->index()) {
        if (entry.key == key)
            return entry.page;
    }
    return 0;
}

bool CHAHeaderAccess::isPageIndexed(std::uint16_t number) {
    CHAHeaderPage* header = page();
    if (!header)
        return false;
    const auto& index = header->index();
    return std::any_of(index.begin(), index.end(),
                       [number](const CHAIndexEntry& entry) { return entry.page == number; });
}

int CHAHeaderAccess::indexPage(std::uint16_t number, std::uint32_t key) {
    CHAHeaderPage* header = page();
    if (!header)
        return result::kWriteFailed;
    auto& index = header->index();
    auto entry = std::find_if(index.begin(), index.end(),
                              [key](const CHAIndexEntry& e) { return e.key == key; });
    if (entry != index.end()) {
        entry->page = number;
    } else {
        if (index.size() >= CHAHeaderPage::kMaxIndexEntries)
            return result::kWriteFailed;
        index.push_back({number, 0, key});
    }
    header->buildHeader();
    return header->write();
}

// Mirrors indexPage's rule: with all 50 slots taken, a key already present still fits because its
// entry is reused.
bool CHAHeaderAccess::hasRoomFor(std::uint32_t key) {
    CHAHeaderPage* header = page();
    if (!header)
        return false;
    const auto& index = header->index();
    return index.size() < CHAHeaderPage::kMaxIndexEntries ||
           std::any_of(index.begin(), index.end(),
                       [key](const CHAIndexEntry& entry) { return entry.key == key; });
}

CHAStore::CHAStore(CDeviceDescriptor& descriptor, CCommandTransport* transport)
    : m_descriptor(descriptor),
      m_handle(std::make_unique<CDeviceHandle>(descriptor, true, CDeviceHandle::kReadWrite,
                                               CDeviceHandle::kShareReadWrite)),
      m_transport(transport), m_pageCount(PageCountFor(descriptor.GetFirmwareVersion())),
      m_cache(m_pageCount) {}

CHAStore::~CHAStore() = default;

std::uint16_t CHAStore::PageCountFor(const CFirmwareVersion& firmware) {
    if (firmware < k31PagesFirmware)
        return 15;
    return firmware >= k250PagesFirmware ? 250 : 31;
}

bool CHAStore::runCommand(CDeviceCommand& command) {
    if (m_transport)
        return m_transport->exec(*m_handle, command);
    return CAccessModeFactory::Instance()->GetTransport(*m_handle)->run(*m_handle, command);
}

CHAHeaderAccess& CHAStore::header() {
    if (!m_header)
        m_header = std::make_unique<CHAHeaderAccess>(*this);
    return *m_header;
}

int CHAStore::open() {
    header();
    const int version = readVersion();
    // Without a connected device, neither the conversion nor the version check below takes place.
    if (m_descriptor.GetStatus() != CDeviceDescriptor::kStatusConnected)
        return version == kUnreadable ? kPageZeroUnreadable : kOpened;
    // A page 0 that could not be read says nothing about the area: it is left as it is.
    if (version == kUnreadable)
        return kPageZeroUnreadable;
    if (version < kFormatVersion)
        convertHiddenArea(version, kFormatVersion, *this);
    if (version > kFormatVersion)
        throw pkt::CHAWrongVersionException(version);
    header().load();
    return kOpened;
}

int CHAStore::readVersion() {
    // The version byte follows the five magic bytes, at payload offset 5. Without the magic, the
    // type word decides: 0 or 1 gives version 1, anything else 0.
    if (CHAPage* page = getPage(0, kHAHeaderPageType)) {
        if (std::memcmp(page->payload(), CHAHeaderPage::kMagic, sizeof CHAHeaderPage::kMagic) == 0)
            return *page->payload(5);
        return page->type() <= 1 ? 1 : 0;
    }
    // A device that refuses page 0 as a header may hold an old page there.
    for (std::uint32_t mode : {0u, 1u}) {
        // A local page keeps the old-style read out of the cache, where a plain page 0 would make
        // the header's dynamic_cast fail.
        CHAPage old(*this, 0);
        if (old.read(mode) == 0)
            return 1;
    }
    return kUnreadable;
}

// The cache is keyed by number alone: type picks the class and the read mode on the first load and
// is ignored once the page is cached. The cache owns the page, so the pointer holds until
// dropCache or a blankPage of the same number. A failed read is not cached, and the next call
// tries the device again.
CHAPage* CHAStore::getPage(std::uint32_t number, std::uint32_t type) {
    if (number >= m_pageCount)
        return nullptr;
    if (m_cache[number])
        return m_cache[number].get();
    std::unique_ptr<CHAPage> page = createPage(*this, static_cast<std::uint16_t>(number), type);
    if (!page || page->read(type) != 0)
        return nullptr;
    m_cache[number] = std::move(page);
    return m_cache[number].get();
}

CHAPage* CHAStore::blankPage(std::uint16_t number, std::uint32_t type) {
    if (number >= m_pageCount)
        return nullptr;
    std::unique_ptr<CHAPage> page = createPage(*this, number, type);
    if (!page)
        return nullptr;
    std::memset(page->payload(), 0, kHAPayloadSize);
    // The qualified call skips CHADataPage's override, which would put the page on the dirty list;
    // writing the new page is up to the caller.
    page->CHAPage::setType(type, false);
    m_cache[number] = std::move(page);
    return m_cache[number].get();
}

// A number is listed once, at the place of its latest marking, and pages are written in that
// order. Marking 4, 5, 4 writes 5 and then 4, which is how CHASpan can have the page with the item
// word written last.
void CHAStore::markDirty(std::uint16_t number) {
    m_dirty.erase(std::remove(m_dirty.begin(), m_dirty.end(), number), m_dirty.end());
    m_dirty.push_back(number);
}

// Only failures in a row count towards the limit; one success resets the count, though the result
// stays 1. The list is emptied in either case, so a page that failed is not tried again until it
// is marked anew.
int CHAStore::writeDirtyPages() {
    int result = 0;
    int failedInRow = 0;
    for (std::uint16_t number : m_dirty) {
        CHAPage* page = number < m_pageCount ? m_cache[number].get() : nullptr;
        if (page && page->write() == 0) {
            failedInRow = 0;
            continue;
        }
        result = 1;
        if (++failedInRow >= kFailedWritesLimit)
            break;
    }
    m_dirty.clear();
    return result;
}

void CHAStore::freeAfterFlush(std::uint16_t page, std::uint32_t offset) {
    m_pendingFrees.push_back({page, offset});
}

int CHAStore::applyPendingFrees() {
    std::vector<PendingFree> frees;
    // The queue is emptied up front, so an entry that fails here is not kept for a later flush.
    frees.swap(m_pendingFrees);
    if (frees.empty())
        return 0;
    int result = 0;
    for (PendingFree& free : frees) {
        // The kind sits in the top bits of the item word's last byte; the size stays.
        CHAPage* page = advance(free.page, free.offset, 3) ? getDataPage(free.page) : nullptr;
        if (!page) {
            result = 1;
            continue;
        }
        unsigned char& kindByte = *page->payload(free.offset);
        // Only a value record is changed, so a position queued twice is harmless. A last byte of
        // 0x20 becomes 0x10, and the low four bits, part of the size, are kept.
        if (kindByte >> 4 == kValueKind) {
            kindByte = static_cast<unsigned char>((kindByte & 0x0F) | kFreeKind << 4);
            markDirty(free.page);
        }
    }
    return writeDirtyPages() | result;
}

int CHAStore::flush() {
    if (!m_cache[0]) {
        if (int result = header().save())
            return result;
    }
    // Old items are freed only once the pages holding the new data are on the device. If a write
    // fails, the queued frees are dropped and the old items keep their kind.
    if (int result = writeDirtyPages()) {
        m_pendingFrees.clear();
        return result;
    }
    return applyPendingFrees();
}

// Pages changed but not yet written are lost, and pointers handed out by getPage and blankPage
// become invalid.
void CHAStore::dropCache() {
    for (auto& page : m_cache)
        page.reset();
    m_dirty.clear();
    m_pendingFrees.clear();
}

int CHAStore::writeProtected(std::uint32_t key, const CHAProtectedRecord& record,
                             std::uint16_t page) {
    if (page == 0 || page >= m_pageCount)
        return result::kWriteFailed;
    CGetDeviceKeyCmd deviceKey;
    if (!runCommand(deviceKey))
        return result::kWriteFailed;
    unsigned char plain[64] = {};
    std::memcpy(plain, record.data, sizeof record.data);
    byteorder::PutLE16(plain + 60, record.value);
    plain[62] = record.byte;
    unsigned char sealed[64] = {};
    const bool ok = CRSAOps(m_descriptor.GetFirmwareVersion()).rsaPublic(plain, deviceKey.data(), sealed);
    SecureZeroMemory(plain, sizeof plain);
    CHAPage* target = ok ? blankPage(page, kHADataPageType) : nullptr;
    if (!target)
        return result::kWriteFailed;
    if (int result = target->setPayload(byteorder::GetLE32(sealed), sealed + 4, 60, true))
        return result;
    return header().indexPage(page, key);
}

bool CHAStore::readProtected(std::uint32_t key, CHAProtectedRecord& record) {
    // A header that cannot be read indexes nothing.
    if (!getPage(0, kHAHeaderPageType))
        return false;
    // findPageOfKey gives 1, not 0, when there is no header, which would pass for a page number;
    // hence the check above.
    const std::uint16_t page = header().findPageOfKey(key);
    if (page == 0)
        return false;
    unsigned char reply[kHAPageSize] = {};
    CHAReadProtectedCmd command(reply, page);
    if (!runCommand(command))
        return false;
    std::memcpy(record.data, reply, sizeof record.data);
    record.value = byteorder::GetLE16(reply + 60);
    record.byte = reply[62];
    SecureZeroMemory(reply, sizeof reply);
    return true;
}

// Lists the data pages an item touches and sets end to the offset just after it in the last listed
// page. An item at offset 500 of size 20 leaves 12 bytes for the next page, so end is 12. One of
// size 8 ends exactly at 508, and the next page is still listed, with end 0, since that is where
// the following item starts.
std::vector<std::uint16_t> CHAStore::spanPages(std::uint16_t page, std::uint32_t offset,
                                               std::uint32_t size, std::uint32_t& end) {
    // A page of protected records is no part of the data space: it holds none of the bytes.
    std::int64_t remaining = std::int64_t(offset) + size - kHAPayloadSize;
    std::vector<std::uint16_t> list{page};
    std::uint32_t i = page + 1u;
    for (; remaining >= 0 && i < m_pageCount; ++i) {
        if (!header().isPageIndexed(static_cast<std::uint16_t>(i))) {
            list.push_back(static_cast<std::uint16_t>(i));
            remaining -= kHAPayloadSize;
        }
    }
    if (remaining >= 0) {
        // The item reaches the end of the area: it is followed by (count, 0).
        list.push_back(m_pageCount);
        end = 0;
    } else {
        end = static_cast<std::uint32_t>(remaining + kHAPayloadSize);
    }
    return list;
}

// Moves a position forward by delta bytes, by the same rule as spanPages: landing exactly on a
// page's end means offset 0 of the next data page. When the area ends first, it returns false with
// page at the page count and offset 0.
bool CHAStore::advance(std::uint16_t& page, std::uint32_t& offset, std::uint32_t delta) {
    while (offset + delta >= kHAPayloadSize) {
        delta -= kHAPayloadSize - offset;
        offset = 0;
        do {
            ++page;
        } while (page < m_pageCount && header().isPageIndexed(page));
        if (page >= m_pageCount)
            return false;
    }
    offset += delta;
    return page < m_pageCount;
}
