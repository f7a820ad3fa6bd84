#include "source/hiddenarea/HABuilder.h"

#include "source/base/ResultCodes.h"
#include "source/access/DeviceDescriptor.h"
#include "source/base/Logger.h"
#include "source/commands/ByteOrder.h"
#include "source/hiddenarea/HADirectory.h"
#include "source/hiddenarea/HAEntry.h"
#include "source/hiddenarea/HAStore.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The old format's entry pages, whatever the device's page count.
constexpr std::uint16_t kOldPages = 31;
constexpr const char* kHintSection = "PKT_SDK_DEPOSIT_API_HINT_SECTION";
constexpr const char* kHintEntry = "PKT_SDK_DEPOSIT_API_HINT_ENTRY";
constexpr const char* kHintName = "Default";

// Counts the page writes of a build and tells when it must give up.
class WriteCounter {
public:
    bool record(bool ok) {
        if (ok) {
            failedInRow_ = 0;
        } else {
            failed_ = true;
            ++failedInRow_;
        }
        return failedInRow_ < CHAStore::kFailedWritesLimit;
    }
    bool failed() const { return failed_; }

private:
    int failedInRow_ = 0;
    bool failed_ = false;
};

bool WritePage(CHAStore& store, CHAWritePageCmd& command, unsigned char* buffer,
               std::uint16_t page, WriteCounter& counter) {
    command.reset(buffer, page);
    const bool ok = store.runCommand(command);
    const bool goOn = counter.record(ok);
    PKT_LOG(PKT_LOG_TRACE, "builder:write page %d, result %d\n", page, counter.failed() ? 0 : 1);
    if (!goOn)
        PKT_LOG(PKT_LOG_ERROR, "builder:too many errors in writing pages - conver is aborted\n");
    return goOn;
}

// A decimal int after optional white space, with nothing after it.
bool ParseInt(const std::string& text, std::uint32_t& number) {
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(start, &end, 10);
    if (end == start || *end != 0 || errno == ERANGE)
        return false;
    number = static_cast<std::uint32_t>(value);
    return true;
}

// Whether the value found room.
bool StoreValue(CHADirectory& directory, CHAItem& key) {
    const int result = directory.store(directory.find(key, kHAValueKind), key);
    // Blocks seen by one store's walk are stale for the next.
    directory.clearFree();
    return result != result::kNoRoom;
}

// The values of one entry page, in order; an "int" that is not a number ends the page.
// Whether every value found room.
bool ConvertPage(const CHAEntryPage& page, const std::string& serial, CHADirectory& directory) {
    bool stored = true;
    for (const CHAEntry& entry : page.entries()) {
        const std::string& type = entry.typeName();
        if (type == "bin")
            continue;
        if (type == "int") {
            std::uint32_t number = 0;
            if (!ParseInt(entry.value(), number))
                break;
            CHAIntValue key(entry.section(), entry.name(), number);
            stored = StoreValue(directory, key) && stored;
        } else if (type == "string") {
            CHAStringValue key(entry.section(), entry.name(), entry.value());
            stored = StoreValue(directory, key) && stored;
        } else if (entry.section() == serial && entry.name() == kHintName) {
            CHAStringValue key(std::string(kHintSection), std::string(kHintEntry), entry.hint());
            stored = StoreValue(directory, key) && stored;
        }
    }
    return stored;
}

// Puts an empty version-2 area into the cache: zero data pages, one free block over them
// and a fresh header. Nothing is written.
bool PrepareEmptyArea(CHAStore& store, CHADirectory& directory) {
    store.dropCache();
    for (std::uint16_t p = 1; p < store.pageCount(); ++p)
        store.blankPage(p, kHADataPageType);
    auto* header = dynamic_cast<CHAHeaderPage*>(store.blankPage(0, kHAHeaderPageType));
    std::unique_ptr<CHAItem> block = directory.itemAt(CHAFreeItem(), 1, 0, 0);
    if (!header || !block)
        return false;
    header->clear(false);
    block->setSizeField(store.dataSize());
    return block->write(true) == 0;
}

// Page 1 already a data page: a conversion wrote its values and was cut before the header.
bool ConversionWasCut(CHAStore& store) {
    unsigned char buffer[kHAPageSize] = {};
    CHAReadPageCmd command(buffer, 1, kHADataPageType);
    return store.runCommand(command) && byteorder::GetLE32(buffer) == kHADataPageType;
}

int FinishCutConversion(CHAStore& store) {
    store.dropCache();
    auto* header = dynamic_cast<CHAHeaderPage*>(store.blankPage(0, kHAHeaderPageType));
    if (!header)
        return result::kWriteFailed;
    header->clear(false);
    return header->write();
}

// Longer than any name an old entry carries, so no value is ever stored over it.
constexpr const char* kReservedSection = "pages of the old format, being converted";

// Keeps pages 1 to last, which hold the old entries until page 1 is written, out of the
// values' way: a record over them, with the free block after it. False when nothing is
// left after them.
bool ReserveOldPages(CHAStore& store, CHADirectory& directory, std::uint16_t last) {
    const std::uint32_t size = last * kHAPayloadSize;
    if (size + kHAWordSize > store.dataSize())
        return false;
    std::unique_ptr<CHAItem> rest = directory.itemAt(CHAFreeItem(), last + 1, 0, 0);
    CHAStringValue holder(std::string(kReservedSection), std::string(""), std::string(""));
    std::unique_ptr<CHAItem> slot = directory.itemAt(holder, 1, 0, holder.size());
    if (!rest || !slot)
        return false;
    rest->setSizeField(store.dataSize() - size);
    holder.assign(*slot);
    holder.setSizeField(size);
    return rest->write(true) == 0 && holder.write(true) == 0;
}

// The reserved pages become a free block; page 1, with its word, is marked last.
bool ReleaseOldPages(CHADirectory& directory) {
    std::unique_ptr<CHAItem> holder = directory.itemAt(CHAFreeItem(), 1, 0, 0);
    return holder && holder->write(true) == 0;
}

enum class Conversion { kDone, kNoRoom, kFailed };

// The values of the old pages into an empty area in the cache; with reserve set, after the
// pages that hold old entries (kNoRoom when a value finds no room there).
Conversion ConvertPages(CHAStore& store, const std::vector<std::unique_ptr<CHAEntryPage>>& pages,
                        bool reserve) {
    CHADirectory directory(store);
    directory.setFreeAfterFlush(false);
    if (!PrepareEmptyArea(store, directory))
        return Conversion::kFailed;
    std::uint16_t last = 0;
    for (const auto& page : pages) {
        if (!page->entries().empty())
            last = page->page();
    }
    reserve = reserve && last > 0;
    if (reserve && !ReserveOldPages(store, directory, last))
        return Conversion::kNoRoom;
    const std::string serial(store.descriptor().GetSerial());
    bool stored = true;
    for (const auto& page : pages)
        stored = ConvertPage(*page, serial, directory) && stored;
    if (!reserve)
        return Conversion::kDone;
    return stored && ReleaseOldPages(directory) ? Conversion::kDone : Conversion::kNoRoom;
}

} // namespace

int convertHiddenArea(int fromVersion, int toVersion, CHAStore& store) {
    if (fromVersion == toVersion)
        return 0;
    if (fromVersion == 1 && toVersion == 2)
        return convertVersion1(store);
    if (fromVersion == 0 && toVersion == 2)
        return buildHiddenArea(true, store);
    return result::kWriteFailed;
}

int buildHiddenArea(bool structure, CHAStore& store) {
    const std::uint16_t count = store.pageCount();
    unsigned char buffer[kHAPageSize] = {};
    CHAWritePageCmd command(buffer, 0);
    command.setPageType(kHADataPageType);
    store.dropCache();
    WriteCounter counter;
    if (!structure) {
        for (std::uint16_t p = 0; p < count; ++p) {
            if (!WritePage(store, command, buffer, p, counter))
                return result::kWriteFailed;
        }
        return counter.failed() ? result::kPageWriteFailed : 0;
    }
    // The data pages first and the header last: until page 0 is written the area still
    // opens as one to be built.
    for (std::uint16_t p = count - 1; p >= 2; --p) {
        if (!WritePage(store, command, buffer, p, counter))
            return result::kWriteFailed;
    }
    CHADirectory directory(store);
    if (!PrepareEmptyArea(store, directory))
        return result::kWriteFailed;
    store.markDirty(0);
    return store.flush();
}

int convertVersion1(CHAStore& store) {
    if (ConversionWasCut(store))
        return FinishCutConversion(store);
    CDeviceDescriptor& descriptor = store.descriptor();
    unsigned char serialField[17] = {};
    std::memcpy(serialField, descriptor.GetSerial(), 16);
    std::vector<std::unique_ptr<CHAEntryPage>> pages;
    bool allRead = true;
    for (std::uint16_t p = 1; p <= kOldPages; ++p) {
        unsigned char buffer[kHAPageSize] = {};
        CHAReadPageCmd command(buffer, p, 0);
        bool ok = store.runCommand(command);
        if (!ok) {
            command.reset(buffer, p, 1);
            ok = store.runCommand(command);
        }
        allRead = allRead && ok;
        // A data page holds values that a conversion cut before page 1 already placed.
        if (ok && byteorder::GetLE32(buffer) != kHADataPageType)
            pages.push_back(std::make_unique<CHAEntryPage>(buffer + 4, p, serialField));
        std::printf("conv:read page %d, result %d\n", p, allRead ? 1 : 0);
    }
    // The values go after the pages that hold old entries, which stay as they are until
    // page 1 is written; when they do not fit there, from page 1 on.
    Conversion conversion = ConvertPages(store, pages, true);
    if (conversion == Conversion::kNoRoom)
        conversion = ConvertPages(store, pages, false);
    if (conversion == Conversion::kFailed)
        return result::kWriteFailed;
    // The pages of the new values, page 1 last of them, then the header. Once page 1 is a
    // data page, the values are all on the device and a cut conversion only lacks its header.
    store.markDirty(1);
    store.markDirty(0);
    const std::vector<std::uint16_t> written = store.dirtyPages();
    if (int result = store.flush())
        return result;
    // The remaining pages, inside the free blocks, become data pages too.
    WriteCounter counter;
    for (std::uint16_t p = 1; p < store.pageCount(); ++p) {
        if (std::find(written.begin(), written.end(), p) != written.end())
            continue;
        CHAPage* page = store.getDataPage(p);
        if (!counter.record(page && page->write() == 0))
            break;
    }
    return 0;
}
