/*
 * Holds one page of the hidden area in a host buffer, moves it to and from the device as a whole
 * through the store's runCommand, and translates page 0's payload to and from a list of index
 * entries. The setters change the buffer first and reach the device only when asked to write; a
 * data page whose setType is not told to write goes on the store's dirty list instead.
 */
#include "source/hiddenarea/HAPage.h"

#include "source/commands/ByteOrder.h"
#include "source/hiddenarea/HAStore.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

CHAPage::CHAPage(CHAStore& store, std::uint16_t number) : m_store(store), m_number(number) {}

int CHAPage::setType(std::uint32_t type, bool write) {
    byteorder::PutLE32(m_buffer, type);
    return write ? this->write() : 0;
}

int CHAPage::setPayload(std::uint32_t type, const unsigned char* data, std::uint32_t length,
                        bool write) {
    // The payload goes in before setType because setType may send the page at once. Bytes past
    // length keep their old contents.
    copyIn(data, length, 0);
    return setType(type, write);
}

int CHAPage::read(std::uint32_t mode) {
    CHAReadPageCmd command(m_buffer, m_number, mode);
    const bool ok = m_store.runCommand(command);
    std::printf("read page %d, result %d\n", m_number, ok ? 1 : 0);
    return ok ? 0 : 1;
}

int CHAPage::clear(bool write) {
    std::memset(payload(), 0, kHAPayloadSize);
    return CHAPage::setType(kHADataPageType, write);
}

int CHAPage::write() {
    CHAWritePageCmd command(m_buffer, m_number);
    const bool ok = m_store.runCommand(command);
    std::printf("write page %d, result %d\n", m_number, ok ? 1 : 0);
    return ok ? 0 : 1;
}

void CHAPage::copyIn(const unsigned char* data, std::uint32_t length, std::uint32_t offset) {
    if (!data || offset >= kHAPayloadSize)
        return;
    std::memcpy(payload(offset), data, std::min(length, kHAPayloadSize - offset));
}

std::uint32_t CHAPage::type() const {
    return byteorder::GetLE32(m_buffer);
}

int CHADataPage::setType(std::uint32_t type, bool write) {
    if (!write)
        m_store.markDirty(number());
    return CHAPage::setType(type, write);
}

int CHAHeaderPage::clear(bool write) {
    CHAPage::clear(false);
    m_index.clear();
    buildHeader();
    return setType(kHAHeaderPageType, write);
}

// The index is emptied first, so a refused count leaves no entries from an earlier parse. At most
// (508 - 8) / 10 = 50 entries fit.
bool CHAHeaderPage::parseIndex() {
    m_index.clear();
    const std::uint16_t count = byteorder::GetLE16(payload(6));
    if (count > kMaxIndexEntries)
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        const unsigned char* at = payload(kIndexOffset + i * kIndexEntrySize);
        m_index.push_back(
            {byteorder::GetLE16(at), byteorder::GetLE32(at + 2), byteorder::GetLE32(at + 6)});
    }
    return true;
}

void CHAHeaderPage::buildHeader() {
    std::memcpy(payload(), kMagic, sizeof kMagic);
    // This store covers payload bytes 5 to 8, so it must come before the count at 6 and the
    // entries from 8. With version 2 and three entries, bytes 5 to 7 end as 02 03 00.
    byteorder::PutLE32(payload(5), kVersion);
    const std::uint32_t count = std::min<std::uint32_t>(m_index.size(), kMaxIndexEntries);
    byteorder::PutLE16(payload(6), static_cast<std::uint16_t>(count));
    for (std::uint32_t i = 0; i < count; ++i) {
        unsigned char* at = payload(kIndexOffset + i * kIndexEntrySize);
        byteorder::PutLE16(at, m_index[i].page);
        byteorder::PutLE32(at + 2, m_index[i].reserved);
        byteorder::PutLE32(at + 6, m_index[i].key);
    }
}

std::unique_ptr<CHAPage> createPage(CHAStore& store, std::uint16_t number, std::uint32_t type) {
    switch (type) {
    case 0:
    case 1:
        return std::make_unique<CHAPage>(store, number);
    case kHADataPageType:
        return std::make_unique<CHADataPage>(store, number);
    case kHAHeaderPageType:
        return std::make_unique<CHAHeaderPage>(store, number);
    default:
        return nullptr;
    }
}
