/*
 * Fills a buffer from the system's random generator and answers a failed call with EIO.
 */
#include "platform/secureRandom.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace nv {

int secureRandomBytes(void* into, std::size_t size) {
    auto* at = static_cast<unsigned char*>(into);
    while (size > 0) {
        // The call takes a 32-bit length, while size may have 64 bits: 5 GiB goes as 4294967295
        // bytes, then 1073741825.
        const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(size, std::numeric_limits<ULONG>::max()));
        // The system's preferred generator, without a handle of our own.
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, at, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return EIO;
        at += piece;
        size -= piece;
    }
    return 0;
}

}  // namespace nv
