#include "source/hiddenarea/HAItem.h"

#include "source/base/ResultCodes.h"
#include "source/commands/ByteOrder.h"
#include "source/hiddenarea/HAStore.h"

#include <algorithm>
#include <cstring>

CHASpan::CHASpan(CHAStore& store, std::uint16_t page, std::uint32_t offset, std::uint32_t size)
    : m_store(store), m_page(page), m_offset(offset), m_size(size) {}

// Gathers on the first call and returns the same copy afterwards, so changes made through the
// pointer are kept for writeBack; widen discards them.
unsigned char* CHASpan::bytes() {
    if (m_gathered)
        return m_copy.data();
    if (m_size == 0 || m_offset >= kHAPayloadSize || m_page == 0)
        return nullptr;
    // A page of protected records is stepped over.
    while (!m_store.getDataPage(m_page)) {
        // The span's own page number moves along, past indexed pages only; a page that cannot be
        // had for another reason ends the attempt.
        if (!m_store.header().isPageIndexed(m_page) || ++m_page >= m_store.pageCount())
            return nullptr;
    }
    // Page 3, offset 100 starts at 2 * 508 + 100 = 1116. In 64 bits a huge size cannot wrap past
    // the check.
    const std::uint64_t start = std::uint64_t(m_page - 1) * kHAPayloadSize + m_offset;
    if (start + m_size > m_store.dataSize())
        return nullptr;
    std::uint32_t end = 0;
    m_pages = m_store.spanPages(m_page, m_offset, m_size, end);
    m_copy.assign(m_size, 0);
    const std::uint32_t copied =
        walk([](CHAPage& page, std::uint32_t offset, unsigned char* bytes, std::uint32_t count) {
            std::memcpy(bytes, page.payload(offset), count);
        });
    if (copied != m_size)
        return nullptr;
    m_gathered = true;
    return m_copy.data();
}

void CHASpan::writeBack() {
    if (!m_gathered)
        return;
    std::vector<CHAPage*> touched;
    walk(
        [&touched](CHAPage& page, std::uint32_t offset, unsigned char* bytes, std::uint32_t count) {
            page.copyIn(bytes, count, offset);
            touched.push_back(&page);
        });
    // The page that links the item into the chain goes to the device after the others.
    for (auto page = touched.rbegin(); page != touched.rend(); ++page)
        (*page)->setType(kHADataPageType, false);
}

std::uint32_t CHASpan::walk(const Visit& visit) {
    std::uint32_t copied = 0;
    std::uint32_t offset = m_offset;
    for (std::uint16_t number : m_pages) {
        if (copied == m_size)
            break;
        CHAPage* page = m_store.getDataPage(number);
        if (!page)
            break;
        // 20 bytes at offset 500 are split into 8 on the first page and 12 from offset 0 of the
        // next.
        const std::uint32_t count = std::min(m_size - copied, kHAPayloadSize - offset);
        visit(*page, offset, m_copy.data() + copied, count);
        copied += count;
        offset = 0;
    }
    return copied;
}

void CHASpan::widen(std::uint32_t size) {
    m_size = size;
    m_gathered = false;
    m_copy.clear();
}

int CHAItem::write(bool writeBack) {
    unsigned char* bytes = m_span ? m_span->bytes() : nullptr;
    if (!bytes || m_span->size() < kHAWordSize)
        return result::kWriteFailed;
    byteorder::PutLE32(bytes, m_word);
    if (writeBack)
        m_span->writeBack();
    return 0;
}

bool CHAItem::parse() {
    return dataAddress() != nullptr;
}

std::unique_ptr<CHAItem> CHAItem::clone() const {
    return std::make_unique<CHAItem>();
}

unsigned char* CHAItem::body(std::uint32_t& length) {
    if (!m_span || sizeField() < kHAWordSize)
        return nullptr;
    // An item found by its word has a span over that word only; the first use of the body widens
    // it to the size the word gives.
    if (!m_loaded) {
        m_span->widen(sizeField());
        m_loaded = true;
    }
    unsigned char* bytes = m_span->bytes();
    if (!bytes || m_span->size() < kHAWordSize)
        return nullptr;
    length = m_span->size() - kHAWordSize;
    return bytes + kHAWordSize;
}

unsigned char* CHAItem::dataAddress() {
    std::uint32_t length = 0;
    return body(length);
}

// Takes over the place and size of other, which is left without a span. The kind is not carried
// over; a caller that needs it sets it.
void CHAItem::assign(CHAItem& other) {
    setSizeField(other.sizeField());
    m_span = std::move(other.m_span);
    m_loaded = other.m_loaded;
}

void CHAItem::setSpan(std::unique_ptr<CHASpan> span, bool loaded) {
    m_span = std::move(span);
    m_loaded = loaded;
}

CHAFreeItem::CHAFreeItem(std::uint32_t wanted) : m_wanted(wanted) {
    setKind(kHAFreeKind);
}

int CHAFreeItem::write(bool) {
    setKind(kHAFreeKind);
    return CHAItem::write(true);
}

std::unique_ptr<CHAItem> CHAFreeItem::clone() const {
    return std::make_unique<CHAFreeItem>();
}

bool CHAFreeItem::placementFor(std::uint32_t offset, std::uint32_t have, std::uint32_t need,
                               CHAPlacement& placement) {
    placement = CHAPlacement{0, need, 0};
    if (have != need && have < std::uint64_t(need) + kHAWordSize)
        return false;
    if (offset + kHAWordSize <= kHAPayloadSize || have == need)
        return true;
    // The word's bytes up to the page's end hold its low bits.
    const std::uint32_t unit = 1u << (8 * (kHAPayloadSize - offset));
    const std::uint32_t low = have & (unit - 1);
    // The record's word while only its bytes in the next page have landed.
    const std::uint32_t joint = (need & ~(unit - 1)) | low;
    if (joint >= need) {
        if (joint < std::uint64_t(need) + kHAWordSize)
            placement.recordSize = joint;
        else if (joint != have)
            placement.boundary = joint;
        return true;
    }
    const std::uint32_t prefix = low >= kHAWordSize ? low : low + unit;
    if (std::uint64_t(prefix) + need != have && std::uint64_t(prefix) + need + kHAWordSize > have)
        return false;
    placement.prefix = prefix;
    return true;
}

std::uint32_t CHAFreeItem::singlePagePrefix(std::uint32_t offset, std::uint32_t have,
                                            std::uint32_t need) {
    if (offset + kHAWordSize <= kHAPayloadSize || have == need)
        return 0;
    if (have < std::uint64_t(need) + kHAWordSize)
        return kNoPrefix;
    // The word's bytes up to the page's end hold its low bits.
    const std::uint32_t unit = 1u << (8 * (kHAPayloadSize - offset));
    const std::uint32_t high = have & ~(unit - 1);
    const std::uint32_t low = have & (unit - 1);
    // Only the low bits change.
    std::uint32_t prefix = std::max(high, kHAWordSize);
    if (std::uint64_t(prefix) + need <= have) {
        const std::uint32_t rest = have - prefix - need;
        return rest > 0 && rest < kHAWordSize ? have - need : prefix;
    }
    // Only the high bits change: the record and a rest of at least a word after the prefix.
    if (high < std::uint64_t(need) + kHAWordSize)
        return kNoPrefix;
    prefix = ((high - need - kHAWordSize) & ~(unit - 1)) + low;
    return prefix >= kHAWordSize ? prefix : kNoPrefix;
}

bool CHAFreeItem::holds(std::uint32_t need) const {
    const std::uint32_t have = sizeField();
    if (have != need && have < std::uint64_t(need) + kHAWordSize)
        return false;
    CHAPlacement placement;
    return spanOffset() < 0 || placementFor(std::uint32_t(spanOffset()), have, need, placement);
}

bool CHAFreeItem::matches(const CHAItem& key) const {
    return key.kind() == kind() && holds(key.size());
}

namespace {

// The NUL-terminated text at the start of bytes; false when no NUL lies within length.
bool ReadText(const unsigned char*& bytes, std::uint32_t& length, std::string& text) {
    // On success both bytes and length move past the NUL, ready for the next text; on failure
    // neither changes.
    const void* nul = std::memchr(bytes, 0, length);
    if (!nul)
        return false;
    const std::uint32_t count = std::uint32_t(static_cast<const unsigned char*>(nul) - bytes);
    text.assign(reinterpret_cast<const char*>(bytes), count);
    bytes += count + 1;
    length -= count + 1;
    return true;
}

// An absent text is stored as an empty one, so it is parsed back as present and empty.
void AppendText(std::vector<unsigned char>& out, const std::optional<std::string>& text) {
    if (text)
        out.insert(out.end(), text->begin(), text->end());
    out.push_back(0);
}

std::uint32_t TextSize(const std::optional<std::string>& text) {
    return text ? std::uint32_t(text->size()) : 0;
}

} // namespace

CHAValue::CHAValue(std::optional<std::string> section, std::optional<std::string> entry,
                   unsigned char type)
    : m_section(std::move(section)), m_entry(std::move(entry)), m_type(type) {
    setKind(kHAValueKind);
}

std::uint32_t CHAValue::nameBytes() const {
    return TextSize(m_section) + TextSize(m_entry);
}

std::uint32_t CHAValue::size() const {
    // Word 4, type 1 and a NUL for each of the two names.
    return 7 + nameBytes();
}

int CHAValue::write(bool writeBack) {
    setKind(kHAValueKind);
    std::vector<unsigned char> record(kHAWordSize, 0);
    byteorder::PutLE32(record.data(), word());
    record.push_back(m_type);
    AppendText(record, m_section);
    AppendText(record, m_entry);
    const std::vector<unsigned char> value = valueBytes();
    record.insert(record.end(), value.begin(), value.end());
    CHASpan* where = span();
    unsigned char* bytes = where ? where->bytes() : nullptr;
    if (!bytes || where->size() < record.size())
        return result::kWriteFailed;
    std::memcpy(bytes, record.data(), record.size());
    if (writeBack)
        where->writeBack();
    return 0;
}

bool CHAValue::parse() {
    std::uint32_t length = 0;
    const unsigned char* bytes = body(length);
    if (!bytes || length < 1)
        return false;
    m_type = bytes[0];
    ++bytes;
    --length;
    // Read into locals so that a missing NUL leaves both names as they were; the type has already
    // been replaced.
    std::string section, entry;
    if (!ReadText(bytes, length, section) || !ReadText(bytes, length, entry))
        return false;
    m_section = std::move(section);
    m_entry = std::move(entry);
    return parseValue(bytes, length);
}

std::unique_ptr<CHAItem> CHAValue::clone() const {
    return std::make_unique<CHAValue>();
}

bool CHAValue::equals(const CHAItem& other) const {
    const auto* key = dynamic_cast<const CHAValue*>(&other);
    if (!key)
        return CHAItem::equals(other);
    // One side with the any type is enough to relax the match: a key without section then takes
    // every item of its kind that has one, and a key with section net but no entry takes all of
    // net.
    const bool wildcard = m_type == kAnyType || key->m_type == kAnyType;
    if (!key->m_section && m_section && wildcard)
        return kind() == key->kind();
    if ((!m_entry || !key->m_entry) && wildcard)
        return m_section == key->m_section;
    // An absent name and an empty one differ here.
    return m_entry == key->m_entry && m_section == key->m_section &&
           (m_type == key->m_type || wildcard);
}

CHAStringValue::CHAStringValue(std::optional<std::string> section,
                               std::optional<std::string> entry, std::optional<std::string> value)
    : CHAValue(std::move(section), std::move(entry), kTextType), m_value(value.value_or("")) {}

std::unique_ptr<CHAItem> CHAStringValue::clone() const {
    return std::make_unique<CHAStringValue>();
}

std::uint32_t CHAStringValue::size() const {
    return 8 + nameBytes() + std::uint32_t(m_value.size());
}

std::vector<unsigned char> CHAStringValue::valueBytes() const {
    std::vector<unsigned char> bytes(m_value.begin(), m_value.end());
    bytes.push_back(0);
    return bytes;
}

bool CHAStringValue::parseValue(const unsigned char* bytes, std::uint32_t length) {
    return ReadText(bytes, length, m_value);
}

CHAIntValue::CHAIntValue(std::optional<std::string> section, std::optional<std::string> entry,
                         std::uint32_t number)
    : CHAValue(std::move(section), std::move(entry), kNumberType), m_number(number) {}

std::unique_ptr<CHAItem> CHAIntValue::clone() const {
    return std::make_unique<CHAIntValue>();
}

std::uint32_t CHAIntValue::size() const {
    // The 7 bytes of the base size and four for the number.
    return 11 + nameBytes();
}

std::vector<unsigned char> CHAIntValue::valueBytes() const {
    std::vector<unsigned char> bytes(4);
    byteorder::PutLE32(bytes.data(), m_number);
    return bytes;
}

bool CHAIntValue::parseValue(const unsigned char* bytes, std::uint32_t length) {
    if (length < 4)
        return false;
    m_number = byteorder::GetLE32(bytes);
    return true;
}

std::unique_ptr<CHAItem> CHAProtectedValue::clone() const {
    return std::make_unique<CHAProtectedValue>();
}

bool CHAProtectedValue::equals(const CHAItem& other) const {
    const auto* value = dynamic_cast<const CHAProtectedValue*>(&other);
    // Only the keys count; two different records under one key are equal.
    return value && value->m_key == m_key;
}
