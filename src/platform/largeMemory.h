#pragma once
// Blocks of memory for much data held at once (the records of a handover),
// taken straight from the system; where it has large pages (Linux's
// transparent huge pages), it is asked to back the blocks with them, so that
// filling them costs a page fault every 2 MiB rather than every 4 KiB.
// largeMemoryPosix.cpp and largeMemoryWindows.cpp implement them.

#include <cstddef>

namespace nv {

struct LargeBlock {
    char* data = nullptr;
    std::size_t size = 0;  // at least what was asked for
};

// A new block of at least size bytes, its content not set; throws
// std::bad_alloc when the system gives none.
LargeBlock allocateLarge(std::size_t size);

// Gives a block back to the system; an empty block is left alone.
void freeLarge(LargeBlock block);

}  // namespace nv
