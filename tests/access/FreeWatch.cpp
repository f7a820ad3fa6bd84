/*
 * Replaces the program's operator new and delete, and inspects blocks of the watched size just
 * before they return to the heap.
 */
#include "tests/access/FreeWatch.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace freewatch {

std::atomic<int> freed{0};
std::atomic<int> freedUnwiped{0};

namespace {

std::atomic<std::size_t> watchedSize{0};

void Inspect(const void* block, std::size_t size) {
    if (block == nullptr || size == 0 || size != watchedSize)
        return;
    const auto* bytes = static_cast<const unsigned char*>(block);
    ++freed;
    if (std::any_of(bytes, bytes + size, [](unsigned char b) { return b != 0; }))
        ++freedUnwiped;
}

} // namespace

void Watch(std::size_t size) {
    // Watching is off while the counters are cleared, so frees checked between these lines are not
    // counted.
    watchedSize = 0;
    freed = 0;
    freedUnwiped = 0;
    watchedSize = size;
}

} // namespace freewatch

// The program's allocation functions, replaced so that freed blocks can be inspected.
void* operator new(std::size_t size) {
    // malloc may answer a size of 0 with null, which would look like exhausted memory.
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}

void operator delete(void* block, std::size_t size) noexcept {
    freewatch::Inspect(block, size);
    std::free(block);
}

void operator delete(void* block) noexcept {
    // Without a size the block cannot be matched, so it goes uncounted.
    std::free(block);
}
