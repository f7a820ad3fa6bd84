#include "source/hiddenarea/HADirectory.h"

#include "source/base/ResultCodes.h"
#include "source/hiddenarea/HAStore.h"

#include <algorithm>

std::uint32_t CHADirectory::walkLimit() const {
    return m_store.dataSize() / kHAWordSize + 1;
}

bool CHADirectory::fitsArea(std::uint16_t page, std::uint32_t offset, std::uint32_t size) const {
    if (page == 0 || page >= m_store.pageCount() || offset >= kHAPayloadSize)
        return false;
    const std::uint64_t start = std::uint64_t(page - 1) * kHAPayloadSize + offset;
    return start + size <= m_store.dataSize();
}

std::unique_ptr<CHAItem> CHADirectory::itemAt(const CHAItem& prototype, std::uint16_t page,
                                              std::uint32_t offset, std::uint32_t size) {
    if (!fitsArea(page, offset, size ? size : kHAWordSize))
        return nullptr;
    auto span = std::make_unique<CHASpan>(m_store, page, offset, size ? size : kHAWordSize);
    unsigned char* bytes = span->bytes();
    if (!bytes)
        return nullptr;
    std::unique_ptr<CHAItem> item = prototype.clone();
    if (size) {
        item->setSizeField(size);
    } else {
        item->setWord(std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 |
                      std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24);
    }
    item->setSpan(std::move(span), size != 0);
    return item;
}

bool CHADirectory::next(std::unique_ptr<CHAItem>& current) {
    const std::uint32_t size = current->sizeField();
    const auto page = static_cast<std::uint16_t>(current->spanPage());
    const auto offset = static_cast<std::uint32_t>(current->spanOffset());
    if (size < kHAWordSize || !fitsArea(page, offset, size)) {
        current.reset();
        return false;
    }
    std::uint32_t end = 0;
    const std::vector<std::uint16_t> pages = m_store.spanPages(page, offset, size, end);
    current = itemAt(*current, pages.back(), end, 0);
    return current != nullptr;
}

void CHADirectory::mergeFollowing(CHAItem& block) {
    // Only a word that lies in one page is rewritten: its page write is all or nothing.
    if (block.spanOffset() < 0 || std::uint32_t(block.spanOffset()) + kHAWordSize > kHAPayloadSize)
        return;
    for (std::uint32_t step = 0; step < walkLimit(); ++step) {
        const auto page = static_cast<std::uint16_t>(block.spanPage());
        const auto offset = static_cast<std::uint32_t>(block.spanOffset());
        if (!fitsArea(page, offset, block.sizeField()))
            return;
        std::uint32_t end = 0;
        const std::vector<std::uint16_t> pages =
            m_store.spanPages(page, offset, block.sizeField(), end);
        std::unique_ptr<CHAItem> after = itemAt(CHAFreeItem(), pages.back(), end, 0);
        if (!after || after->kind() != kHAFreeKind || after->sizeField() < kHAWordSize ||
            !fitsArea(pages.back(), end, after->sizeField()))
            return;
        block.setSizeField(block.sizeField() + after->sizeField());
        CHAFreeItem merged;
        merged.assign(block);
        merged.write(true);
        block.assign(merged);
    }
}

std::unique_ptr<CHAItem> CHADirectory::find(const CHAItem& key, std::uint32_t wantedKind,
                                            std::uint32_t mode) {
    if (mode == kProtectedMode) {
        const auto* value = dynamic_cast<const CHAProtectedValue*>(&key);
        CHAProtectedRecord record;
        if (!value || !m_store.readProtected(value->key(), record))
            return nullptr;
        return std::make_unique<CHAProtectedValue>(value->key(), record);
    }
    // The list describes the chain as this walk finds it: no block is handed out twice.
    clearFree();
    m_duplicates.clear();
    std::unique_ptr<CHAItem> found;
    std::unique_ptr<CHAItem> current = itemAt(key, 1, 0, 0);
    for (std::uint32_t step = 0; current && step < walkLimit(); ++step) {
        // An item that does not fit the area ends the chain; none of it is used.
        if (current->sizeField() < kHAWordSize ||
            !fitsArea(static_cast<std::uint16_t>(current->spanPage()),
                      static_cast<std::uint32_t>(current->spanOffset()), current->sizeField()))
            break;
        if (current->kind() == kHAFreeKind)
            mergeFollowing(*current);
        if (current->kind() == wantedKind && current->parse() && current->matches(key)) {
            if (wantedKind == kHAFreeKind)
                return current;
            if (found) {
                m_duplicates.push_back({static_cast<std::uint16_t>(current->spanPage()),
                                        static_cast<std::uint32_t>(current->spanOffset())});
            } else {
                std::unique_ptr<CHAItem> match = current->clone();
                match->assign(*current);
                match->setKind(current->kind());
                match->parse();
                found = std::move(match);
                current = itemAt(key, static_cast<std::uint16_t>(found->spanPage()),
                                 static_cast<std::uint32_t>(found->spanOffset()), 0);
                if (!current)
                    break;
            }
        } else if (current->kind() == kHAFreeKind) {
            addFree(*current);
            current = itemAt(key, static_cast<std::uint16_t>(m_free.back()->spanPage()),
                             static_cast<std::uint32_t>(m_free.back()->spanOffset()), 0);
            if (!current)
                break;
        }
        next(current);
    }
    return found;
}

void CHADirectory::addFree(CHAItem& item) {
    auto block = std::make_unique<CHAFreeItem>();
    block->setWanted(item.size());
    block->assign(item);
    m_free.push_back(std::move(block));
}

std::unique_ptr<CHAItem> CHADirectory::takeFree(const CHAItem& key) {
    for (auto block = m_free.begin(); block != m_free.end(); ++block) {
        if ((*block)->holds(key.size())) {
            std::unique_ptr<CHAItem> item = key.clone();
            item->assign(**block);
            item->setKind(kHAFreeKind);
            m_free.erase(block);
            return item;
        }
    }
    CHAFreeItem probe(key.size());
    return find(probe, kHAFreeKind);
}

int CHADirectory::release(CHAItem& record) {
    const auto page = static_cast<std::uint16_t>(record.spanPage());
    const auto offset = static_cast<std::uint32_t>(record.spanOffset());
    if (m_freeAfterFlush) {
        m_store.freeAfterFlush(page, offset);
        return 0;
    }
    std::unique_ptr<CHAItem> block = itemAt(CHAFreeItem(), page, offset, record.sizeField());
    return block ? block->write(true) : result::kWriteFailed;
}

int CHADirectory::writeInPlace(std::uint16_t page, std::uint32_t offset, std::uint32_t size,
                               CHAItem& key) {
    std::unique_ptr<CHAItem> slot = itemAt(key, page, offset, size);
    if (!slot)
        return result::kWriteFailed;
    key.assign(*slot);
    return key.write(true);
}

std::unique_ptr<CHAItem> CHADirectory::freeBlockAfter(std::uint16_t page, std::uint32_t offset,
                                                      std::uint32_t delta, std::uint32_t size) {
    if (!m_store.advance(page, offset, delta))
        return nullptr;
    std::unique_ptr<CHAItem> block = itemAt(CHAFreeItem(), page, offset, 0);
    if (block)
        block->setSizeField(size);
    return block;
}

int CHADirectory::split(CHAItem& found, CHAItem& key) {
    const std::uint32_t have = found.sizeField();
    auto page = static_cast<std::uint16_t>(found.spanPage());
    auto offset = static_cast<std::uint32_t>(found.spanOffset());
    CHAPlacement placement{0, key.size(), 0};
    if (found.kind() == kHAFreeKind &&
        !CHAFreeItem::placementFor(offset, have, key.size(), placement))
        return result::kNoRoom;
    const std::uint32_t prefix = placement.prefix;
    const std::uint32_t need = placement.recordSize;
    std::unique_ptr<CHAItem> block;
    std::unique_ptr<CHAItem> boundary;
    if (prefix) {
        block = itemAt(CHAFreeItem(), page, offset, 0);
        if (!block || !m_store.advance(page, offset, prefix))
            return result::kWriteFailed;
        block->setSizeField(prefix);
    } else if (placement.boundary) {
        boundary = freeBlockAfter(page, offset, placement.boundary, have - placement.boundary);
        if (!boundary)
            return result::kWriteFailed;
    }
    const std::uint32_t restSize = have - prefix - need;
    std::unique_ptr<CHAItem> slot = itemAt(key, page, offset, need);
    std::unique_ptr<CHAItem> rest;
    if (restSize) {
        rest = freeBlockAfter(page, offset, need, restSize);
        if (!rest)
            return result::kWriteFailed;
    }
    if (!slot)
        return result::kWriteFailed;
    // What the old block's word covers first: the boundary, the rest, then the record; the
    // word that links them into the chain last.
    int result = boundary ? boundary->write(true) : 0;
    if (result == 0 && rest)
        result = rest->write(true);
    if (result == 0) {
        key.assign(*slot);
        result = key.write(true);
    }
    if (result == 0 && block)
        result = block->write(true);
    return result;
}

bool CHADirectory::pageInside(std::uint16_t page, std::uint32_t offset, std::uint32_t size,
                              std::uint16_t& inside) {
    // The first page after the region's word.
    if (!m_store.advance(page, offset, kHAWordSize))
        return false;
    const std::uint32_t before = kHAWordSize + (offset ? kHAPayloadSize - offset : 0);
    if (offset && !m_store.advance(page, offset, kHAPayloadSize - offset))
        return false;
    inside = page;
    return size >= std::uint64_t(before) + 2 * kHAPayloadSize;
}

std::unique_ptr<CHAItem> CHADirectory::blockForPage(PageRegion& region) {
    // The most a region needs: its word, the rest of that page, the record's page and a page
    // after it.
    constexpr std::uint32_t kRoom = kHAWordSize + kHAPayloadSize + 2 * kHAPayloadSize;
    std::unique_ptr<CHAItem> block = itemAt(CHAFreeItem(), 1, 0, 0);
    for (std::uint32_t step = 0; block && step < walkLimit(); ++step) {
        if (block->kind() == kHAFreeKind) {
            region.page = static_cast<std::uint16_t>(block->spanPage());
            region.offset = static_cast<std::uint32_t>(block->spanOffset());
            // A word across two pages is never rewritten in both.
            const bool across = region.offset + kHAWordSize > kHAPayloadSize;
            region.prefix =
                across ? CHAFreeItem::singlePagePrefix(region.offset, block->sizeField(), kRoom)
                       : 0;
            if (region.prefix != CHAFreeItem::kNoPrefix && (region.prefix || !across) &&
                m_store.advance(region.page, region.offset, region.prefix) &&
                pageInside(region.page, region.offset, block->sizeField() - region.prefix,
                           region.recordPage))
                return block;
        }
        next(block);
    }
    return nullptr;
}

int CHADirectory::storeProtected(CHAItem& key) {
    const auto* value = dynamic_cast<const CHAProtectedValue*>(&key);
    if (!value || !m_store.getPage(0, kHAHeaderPageType))
        return result::kWriteFailed;
    if (!m_store.header().hasRoomFor(value->key()))
        return result::kNoRoom;
    PageRegion region;
    std::unique_ptr<CHAItem> block = blockForPage(region);
    if (!block)
        return result::kNoRoom;
    // Once indexed, the page is no part of the data space and a region holding it reaches a
    // page further. Until then, the region's last 508 bytes are a free block of their own,
    // which the region then covers. The region is the block itself, or, where the block's
    // word crosses two pages, what follows a prefix of it: the block's word then changes in
    // one page only. The chain holds after every page write.
    const std::uint32_t size = block->sizeField() - region.prefix;
    std::uint16_t tailPage = region.page;
    std::uint32_t tailOffset = region.offset;
    std::unique_ptr<CHAItem> tail;
    if (m_store.advance(tailPage, tailOffset, size - kHAPayloadSize))
        tail = itemAt(CHAFreeItem(), tailPage, tailOffset, 0);
    std::unique_ptr<CHAItem> rest =
        region.prefix ? itemAt(CHAFreeItem(), region.page, region.offset, 0) : nullptr;
    if (!tail || (region.prefix && !rest))
        return result::kWriteFailed;
    tail->setSizeField(kHAPayloadSize);
    if (rest)
        rest->setSizeField(size - kHAPayloadSize);
    block->setSizeField(rest ? region.prefix : size - kHAPayloadSize);
    if (tail->write(true) != 0 || (rest && rest->write(true) != 0) || block->write(true) != 0)
        return result::kWriteFailed;
    if (int result = m_store.flush())
        return result;
    return m_store.writeProtected(value->key(), value->record(), region.recordPage);
}

int CHADirectory::store(std::unique_ptr<CHAItem> found, CHAItem& key, std::uint32_t mode) {
    if (mode == kProtectedMode) {
        const auto* value = dynamic_cast<const CHAProtectedValue*>(&key);
        if (!value || !m_store.getPage(0, kHAHeaderPageType))
            return result::kWriteFailed;
        // Decided by the index: a key keeps its page, also when its record cannot be read.
        const std::uint16_t page = m_store.header().findPageOfKey(value->key());
        if (page != 0)
            return m_store.writeProtected(value->key(), value->record(), page);
        return storeProtected(key);
    }
    if (!found) {
        found = takeFree(key);
        if (!found)
            return result::kNoRoom;
    }
    const std::uint32_t need = key.size();
    const std::uint32_t have = found->sizeField();
    const auto page = static_cast<std::uint16_t>(found->spanPage());
    const auto offset = static_cast<std::uint32_t>(found->spanOffset());
    const bool record = found->kind() == kHAValueKind;
    const std::vector<Position> duplicates = m_duplicates;
    // A record's bytes are rewritten where they lie only within one page: a cut between two
    // page writes would leave a mix of the old and the new value.
    const bool rewritable = !record || !m_freeAfterFlush || offset + have <= kHAPayloadSize;
    const bool fits = have == need || have >= std::uint64_t(need) + kHAWordSize;
    int result = 0;
    if (rewritable && have == need) {
        result = writeInPlace(page, offset, have, key);
    } else if (rewritable && fits) {
        result = split(*found, key);
    } else {
        // The record moves: the new place is written first, the old one freed after it.
        if (!m_freeAfterFlush && (result = release(*found)) != 0)
            return result;
        result = store(nullptr, key);
        // No other room: the record is still rewritten where it is when it fits there.
        if (result == result::kNoRoom && fits)
            return have == need ? writeInPlace(page, offset, have, key) : split(*found, key);
        if (result == 0 && m_freeAfterFlush)
            release(*found);
    }
    if (result == 0 && m_freeAfterFlush) {
        for (const Position& duplicate : duplicates)
            m_store.freeAfterFlush(duplicate.page, duplicate.offset);
    }
    return result;
}

void CHADirectory::clearFree() {
    m_free.clear();
}
