#include "platform/largeMemory.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <new>

namespace nv {

// Large pages need a privilege that user accounts lack; the block is made of
// ordinary pages, committed at once.
LargeBlock allocateLarge(std::size_t size) {
    void* at = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!at) throw std::bad_alloc();
    return {static_cast<char*>(at), size};
}

void freeLarge(LargeBlock block) {
    if (block.data) VirtualFree(block.data, 0, MEM_RELEASE);
}

}  // namespace nv
