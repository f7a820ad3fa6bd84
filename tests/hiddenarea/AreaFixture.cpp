/*
 * Reads and writes single values in a hidden-area store for tests. Each operation opens the store,
 * lets the directory find the record and then drops the cached state, so the next operation starts
 * from the device again. Writes of every kind go through place and reads through lookUp; the
 * public methods build the typed key and unpack the typed record.
 */
#include "tests/hiddenarea/AreaFixture.h"

#include "source/commands/FirmwareVersion.h"

namespace hatest {

Area::Area(PageDevice& device, const char* firmware) {
    descriptor_.SetSerial(kSerial);
    descriptor_.SetFirmwareVersion(CFirmwareVersion(firmware));
    descriptor_.SetStatus(CDeviceDescriptor::kStatusConnected);
    store_ = std::make_unique<CHAStore>(descriptor_, &device);
    // The directory is built on the store, so it comes second; the member order also destroys it
    // first.
    directory_ = std::make_unique<CHADirectory>(*store_);
}

Area::Area(const CDeviceDescriptor& descriptor) : descriptor_(descriptor) {
    store_ = std::make_unique<CHAStore>(descriptor_);
    directory_ = std::make_unique<CHADirectory>(*store_);
}

int Area::open() {
    return store_->open();
}

int Area::place(CHAItem& key, std::uint32_t mode) {
    int result = open();
    if (result == 0) {
        // The record found, or null, is handed to the directory together with the new one. The
        // flush follows only a successful store.
        result = directory_->store(directory_->find(key, kHAValueKind, mode), key, mode);
        if (result == 0)
            result = store_->flush();
    }
    // Runs after a failure too, so that a change that was not flushed does not stay in the cache
    // for the next operation.
    store_->dropCache();
    directory_->clearFree();
    return result;
}

int Area::setText(const std::string& section, const std::string& entry, const std::string& value) {
    CHAStringValue key(section, entry, value);
    return place(key);
}

int Area::setNumber(const std::string& section, const std::string& entry, std::uint32_t number) {
    CHAIntValue key(section, entry, number);
    return place(key);
}

void Area::lookUp(const CHAItem& key, std::uint32_t mode,
                  const std::function<void(CHAItem*)>& read) {
    if (open() == 0) {
        std::unique_ptr<CHAItem> found = directory_->find(key, kHAValueKind, mode);
        // The record lives only until the end of this block, so the callbacks copy out what they
        // need. When open fails, read is not called and the caller's optional stays empty.
        read(found.get());
    }
    store_->dropCache();
    directory_->clearFree();
}

std::optional<std::string> Area::text(const std::string& section, const std::string& entry) {
    std::optional<std::string> value;
    lookUp(CHAStringValue(section, entry), CHADirectory::kChainMode, [&value](CHAItem* found) {
        // The cast gives null both for a missing record and for one of another type, so either
        // case returns an empty optional.
        if (auto* record = dynamic_cast<CHAStringValue*>(found))
            value = record->value();
    });
    return value;
}

std::optional<std::uint32_t> Area::number(const std::string& section, const std::string& entry) {
    std::optional<std::uint32_t> value;
    lookUp(CHAIntValue(section, entry), CHADirectory::kChainMode, [&value](CHAItem* found) {
        if (auto* record = dynamic_cast<CHAIntValue*>(found))
            value = record->number();
    });
    return value;
}

int Area::setProtected(std::uint32_t key, const CHAProtectedRecord& record) {
    CHAProtectedValue value(key, record);
    // Protected records are written and looked up with kProtectedMode, where texts and numbers use
    // kChainMode.
    return place(value, CHADirectory::kProtectedMode);
}

std::optional<CHAProtectedRecord> Area::protectedRecord(std::uint32_t key) {
    std::optional<CHAProtectedRecord> record;
    lookUp(CHAProtectedValue(key), CHADirectory::kProtectedMode, [&record](CHAItem* found) {
        if (auto* value = dynamic_cast<CHAProtectedValue*>(found))
            record = value->record();
    });
    return record;
}

std::size_t PagesFor(const char* firmware) {
    return CHAStore::PageCountFor(CFirmwareVersion(firmware));
}

} // namespace hatest
