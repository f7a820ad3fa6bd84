#pragma once

#include <atomic>
#include <cstddef>

// Watches the memory the program frees with sized delete: while a size is watched, counts
// the freed blocks of that size and those among them that still hold a nonzero byte.
namespace freewatch {

extern std::atomic<int> freed;
extern std::atomic<int> freedUnwiped;

// Starts counting anew for blocks of the size; 0 stops watching.
void Watch(std::size_t size);

} // namespace freewatch
