#include "platform/largeMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace nv {

namespace {
constexpr std::size_t largePage = std::size_t{2} << 20;
std::size_t roundUp(std::size_t n) { return (n + largePage - 1) / largePage * largePage; }
}  // namespace

LargeBlock allocateLarge(std::size_t size) {
    const std::size_t wanted = roundUp(size);
    // One large page more than wanted, so that a part of it starts on a large page's boundary.
    const std::size_t mapped = wanted + largePage;
    void* at = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) throw std::bad_alloc();
    auto* const start = static_cast<char*>(at);
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(start);
    char* const aligned = start + (largePage - address % largePage) % largePage;
    if (aligned != start) ::munmap(start, static_cast<std::size_t>(aligned - start));
    if (char* const tail = aligned + wanted; tail != start + mapped)
        ::munmap(tail, static_cast<std::size_t>(start + mapped - tail));
#ifdef MADV_HUGEPAGE
    ::madvise(aligned, wanted, MADV_HUGEPAGE);  // only advice: without large pages the block still serves
#endif
    return {aligned, wanted};
}

void freeLarge(LargeBlock block) {
    if (block.data) ::munmap(block.data, block.size);
}

}  // namespace nv
