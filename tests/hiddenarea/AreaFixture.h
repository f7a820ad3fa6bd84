#pragma once
// A store over an in-memory page device, and the value operations as the hidden area's
// users run them: open, walk, place, flush, forget the cache.
#include "source/access/DeviceDescriptor.h"
#include "source/hiddenarea/HADirectory.h"
#include "source/hiddenarea/HAStore.h"
#include "tests/hiddenarea/PageDevice.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace hatest {

inline constexpr const char* kSerial = "0123456789ABCDEF";
inline constexpr const char* kHintSection = "PKT_SDK_DEPOSIT_API_HINT_SECTION";
inline constexpr const char* kHintEntry = "PKT_SDK_DEPOSIT_API_HINT_ENTRY";

class Area {
public:
    Area(PageDevice& device, const char* firmware);
    // Over a real device's descriptor, through the library's own transport.
    explicit Area(const CDeviceDescriptor& descriptor);

    // The store's open result; throws what open throws.
    int open();
    // 0 stored, else the directory's or the flush's result, or the open failure.
    int setText(const std::string& section, const std::string& entry, const std::string& value);
    int setNumber(const std::string& section, const std::string& entry, std::uint32_t number);
    std::optional<std::string> text(const std::string& section, const std::string& entry);
    std::optional<std::uint32_t> number(const std::string& section, const std::string& entry);
    // Protected records, through the directory's protected mode.
    int setProtected(std::uint32_t key, const CHAProtectedRecord& record);
    std::optional<CHAProtectedRecord> protectedRecord(std::uint32_t key);
    CHAStore& store() { return *store_; }

private:
    int place(CHAItem& key, std::uint32_t mode = CHADirectory::kChainMode);
    // Opens the area, finds the record like key and gives it (null when there is none) to
    // read, then forgets the cache as a caller of the library does.
    void lookUp(const CHAItem& key, std::uint32_t mode, const std::function<void(CHAItem*)>& read);
    CDeviceDescriptor descriptor_;
    std::unique_ptr<CHAStore> store_;
    std::unique_ptr<CHADirectory> directory_;
};

// Page count of the device for a firmware version.
std::size_t PagesFor(const char* firmware);

} // namespace hatest
