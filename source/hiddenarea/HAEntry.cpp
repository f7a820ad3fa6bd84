/*
 * Decodes a version-1 page into entries. The page walk hands each position to CHAEntry::parse,
 * which checks the four-byte header, reads three plain texts and passes the enciphered rest to
 * decipher for the other three. Together they build the computed size, by which the walk steps
 * over an entry that parsed; one that failed is stepped over by its stored size.
 */
#include "source/hiddenarea/HAEntry.h"

#include "source/commands/ByteOrder.h"
#include "source/crypto/AESBufferCipher.h"
#include "source/hiddenarea/HACommands.h"

#include <cstring>

namespace {

constexpr std::uint32_t kHeaderSize = 4;
constexpr std::uint32_t kBlock = 16;
// In-memory capacities of the texts A, B, C, D, E, F.
constexpr std::size_t kCapacity[6] = {31, 31, 31, 31, 127, 50};

// The NUL-terminated text at bytes[at]; false when no NUL lies before length. The length
// read, NUL excluded, goes to count.
bool ReadText(const unsigned char* bytes, std::uint32_t length, std::uint32_t& at,
              std::string& text, std::size_t capacity, std::uint32_t& count) {
    if (at >= length)
        return false;
    const void* nul = std::memchr(bytes + at, 0, length - at);
    if (!nul)
        return false;
    count = std::uint32_t(static_cast<const unsigned char*>(nul) - (bytes + at));
    // Only the kept text is cut to the capacity. The position moves by the full count: 40
    // characters at capacity 31 keep 31 and move at by 41.
    text.assign(reinterpret_cast<const char*>(bytes + at), std::min<std::size_t>(count, capacity));
    at += count + 1;
    return true;
}

// At least one byte is always added: 15 becomes 16, but 16 becomes 32.
std::uint32_t PaddedUp(std::uint32_t length) {
    return length + kBlock - length % kBlock;
}

} // namespace

CHAEntry::CHAEntry(const unsigned char* serialField) {
    std::memcpy(m_serialField, serialField, sizeof m_serialField);
}

bool CHAEntry::parse(const unsigned char* bytes, std::uint32_t length) {
    if (length < kHeaderSize)
        return false;
    m_storedSize = byteorder::GetLE16(bytes);
    m_version = bytes[2];
    m_protection = bytes[3];
    if (m_version == 0 || m_version > 4 || m_storedSize < kHeaderSize || m_storedSize > length)
        return false;
    std::uint32_t at = kHeaderSize;
    std::uint32_t names = 0;
    for (int i = 0; i < 3; ++i) {
        std::uint32_t count = 0;
        if (!ReadText(bytes, m_storedSize, at, m_texts[i], kCapacity[i], count))
            return false;
        names += count + 1;
    }
    const std::uint32_t partLength = m_storedSize - at;
    if (partLength == 0 || partLength % kBlock != 0 || !decipher(bytes + at, partLength))
        return false;
    // decipher has just set the size of the enciphered part, so the plain part has to be added
    // after it.
    m_computedSize += kHeaderSize + names;
    return true;
}

bool CHAEntry::decipher(const unsigned char* part, std::uint32_t length) {
    std::vector<unsigned char> plain(length);
    CAESBufferCipher cipher(m_serialField);
    if (!cipher.decrypt(part, plain.data(), length))
        return false;
    std::uint32_t at = 0, f = 0, d = 0, e = 0;
    if (!ReadText(plain.data(), length, at, m_texts[5], kCapacity[5], f))
        return false;
    if (isProtected()) {
        // The second layer starts on the block after the guard text: 5 characters and the NUL give
        // 16, 15 and the NUL give 32.
        at = PaddedUp(f + 1);
        if (at >= length)
            return false;
        cipher.mixText(m_texts[5].c_str());
        const bool ok = cipher.decrypt(plain.data() + at, plain.data() + at, length - at);
        cipher.resetKey();
        if (!ok)
            return false;
    }
    const std::uint32_t guardPart = at;
    if (!ReadText(plain.data(), length, at, m_texts[3], kCapacity[3], d) ||
        !ReadText(plain.data(), length, at, m_texts[4], kCapacity[4], e))
        return false;
    // Unprotected with f 0, d 4 and e 6: 1 + 5 + 7 = 13, padded to 16. Protected, the texts start
    // at 16, and 28 is padded to 32.
    m_computedSize = PaddedUp(guardPart + d + 1 + e + 1);
    return true;
}

CHAEntryPage::CHAEntryPage(const unsigned char* payload, std::uint16_t page,
                           const unsigned char* serialField)
    : m_page(page) {
    const unsigned count = payload[0];
    std::uint32_t at = 1;
    for (unsigned i = 0; i < count && at + kHeaderSize <= kHAPayloadSize; ++i) {
        CHAEntry entry(serialField);
        if (entry.parse(payload + at, kHAPayloadSize - at)) {
            at += entry.computedSize();
            m_entries.push_back(std::move(entry));
            continue;
        }
        const std::uint32_t stored = byteorder::GetLE16(payload + at);
        // A size of 0 would keep the walk on the same header, so a size below the header's ends
        // the page.
        if (stored < kHeaderSize)
            break;
        at += stored;
    }
}
