#pragma once
// Random bytes from the system's secure source, for numbers that must not be
// guessed or foretold (the pseudonyms of a handover). secureRandomPosix.cpp
// asks getrandom, secureRandomWindows.cpp BCryptGenRandom.

#include <cstddef>

namespace nv {

// Fills into with size random bytes. Returns 0, or the system error number
// when the source gives none.
int secureRandomBytes(void* into, std::size_t size);

}  // namespace nv
