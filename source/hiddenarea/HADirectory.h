#pragma once
// Finds, places and replaces records in the hidden area's item chain: a walk from (1, 0)
// for every search, first fit among the free blocks, neighbouring free blocks merged.
#include "source/base/ResultCodes.h"
#include "source/hiddenarea/HAItem.h"

#include <cstdint>
#include <memory>
#include <vector>

class CHAStore;

class CHADirectory {
public:
    // Records in the item chain of the data pages; records in pages of their own that the
    // device enciphers (keys of class CHAProtectedValue).
    static constexpr std::uint32_t kChainMode = 2;
    static constexpr std::uint32_t kProtectedMode = 255;

    explicit CHADirectory(CHAStore& store) : m_store(store) {}
    virtual ~CHADirectory() = default;
    CHADirectory(const CHADirectory&) = delete;
    CHADirectory& operator=(const CHADirectory&) = delete;

    // A new item of the prototype's class over (page, offset): with a size, of that size
    // and loaded; with 0, with the item word found there. None when it cannot be read.
    std::unique_ptr<CHAItem> itemAt(const CHAItem& prototype, std::uint16_t page,
                                    std::uint32_t offset, std::uint32_t size);
    // Replaces current by the item after it; false (current none) at the end of the chain,
    // at an item that does not fit the area, or at one that cannot be read.
    bool next(std::unique_ptr<CHAItem>& current);
    // The first item of the kind that matches the key, or none. Free blocks passed are
    // collected; later records that also match are remembered as duplicates. In protected
    // mode, a CHAProtectedValue with the key's record as the device deciphers it.
    std::unique_ptr<CHAItem> find(const CHAItem& key, std::uint32_t wantedKind,
                                  std::uint32_t mode = kChainMode);
    void addFree(CHAItem& item);
    std::unique_ptr<CHAItem> takeFree(const CHAItem& key);
    // Places the key's record: in found when it fits, else in the first free block that
    // does. 0, result::kNoRoom, or 1 when a write could not be done. In protected mode, a key already
    // indexed is rewritten in its page, another one goes to storeProtected.
    int store(std::unique_ptr<CHAItem> found, CHAItem& key, std::uint32_t mode = kChainMode);
    // Gives the key's record a page of its own, taken out of a free block, and indexes it:
    // written at once. 0, result::kNoRoom (no block holds a whole page, or the index is full) or 1.
    int storeProtected(CHAItem& key);
    void clearFree();

    // Set (the default): a record that moves is freed only after the pages of its new place
    // were written (CHAStore::flush). Clear: freed at once in the cache.
    void setFreeAfterFlush(bool later) { m_freeAfterFlush = later; }

private:
    struct Position {
        std::uint16_t page;
        std::uint32_t offset;
    };
    // Whether an item of the size at (page, offset) lies inside the area.
    bool fitsArea(std::uint16_t page, std::uint32_t offset, std::uint32_t size) const;
    // Where storeProtected takes a page: a region of a free block (after a prefix of it where
    // the block's word crosses two pages) and the page inside it.
    struct PageRegion {
        std::uint16_t page = 0;
        std::uint32_t offset = 0;
        std::uint32_t prefix = 0;
        std::uint16_t recordPage = 0;
    };
    // The first free block along the chain with a region that holds a page, or none.
    std::unique_ptr<CHAItem> blockForPage(PageRegion& region);
    // The first page after the word of a free region of the size at (page, offset), and
    // whether the region holds it with a page's bytes after it.
    bool pageInside(std::uint16_t page, std::uint32_t offset, std::uint32_t size,
                    std::uint16_t& inside);
    // Joins the free blocks right after block into it.
    void mergeFollowing(CHAItem& block);
    int release(CHAItem& record);
    // The record at found's place (CHAFreeItem::placementFor), the rest a free block.
    int split(CHAItem& found, CHAItem& key);
    // A free item of the size at delta bytes after (page, offset) in the data space, not yet
    // written; none when that position cannot be read.
    std::unique_ptr<CHAItem> freeBlockAfter(std::uint16_t page, std::uint32_t offset,
                                            std::uint32_t delta, std::uint32_t size);
    int writeInPlace(std::uint16_t page, std::uint32_t offset, std::uint32_t size, CHAItem& key);
    std::uint32_t walkLimit() const;

    CHAStore& m_store;
    std::vector<std::unique_ptr<CHAFreeItem>> m_free;
    std::vector<Position> m_duplicates;
    bool m_freeAfterFlush = true;
};
