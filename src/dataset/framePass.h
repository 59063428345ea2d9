#pragma once
// The one pass that frames a record and looks at its bytes (frameAndLook,
// sourceShape.h), open to a reader that wants the record's bytes too while
// they are at hand: the pass hands them on 64 at a time, so that a reader of
// the fields (the data check) needs no pass of its own over them.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "dataset/sourceShape.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define NV_SHAPE_SSE2 1
#endif

namespace nv {

namespace shape {

inline constexpr std::size_t none = std::string_view::npos;

// What one pass over a record found.
struct Scan {
    std::size_t control = none;  // where the first byte stands that no text holds
    std::size_t utf8 = none;     // where the first UTF-8 sequence stands
    std::size_t utf8Length = 0;  // its length in bytes
    bool lf = false;             // the record holds an LF
};

// Looks at a byte that the fast pass picked out (a C0 control, C2, C3 or
// E2). False once the scan can stop: a byte that no text holds was found.
bool look(std::string_view record, std::size_t i, Scan& scan);

// The decision on a record from what its pass found.
std::optional<std::string> problemOf(std::string_view record, const Scan& found, const SourceShape& shape);

inline bool pickedOut(unsigned char b) { return b < 0x20 || b == 0xC2 || b == 0xC3 || b == 0xE2; }

#ifdef NV_SHAPE_SSE2
// The bytes picked out among the 16 at p: FF where one stands, else 0.
inline __m128i pickedIn16(const unsigned char* p) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(0x1F)), x);
    const __m128i lead = _mm_or_si128(
        _mm_cmpeq_epi8(_mm_and_si128(x, _mm_set1_epi8(static_cast<char>(0xFE))), _mm_set1_epi8(static_cast<char>(0xC2))),
        _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0xE2))));
    return _mm_or_si128(control, lead);
}
#endif

// The bytes picked out among the 64 at p, a bit each.
inline std::uint64_t pickedIn64(const unsigned char* p) {
#ifdef NV_SHAPE_SSE2
    const auto picked = [&](int at) {
        return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(pickedIn16(p + at))));
    };
    return picked(0) | picked(16) << 16 | picked(32) << 32 | picked(48) << 48;
#else
    std::uint64_t mask = 0;
    for (int i = 0; i < 64; ++i) mask |= std::uint64_t{pickedOut(p[i])} << i;
    return mask;
#endif
}

}  // namespace shape

// Frames a record and decides on it as frameAndLook does, and hands its bytes
// on meanwhile: block(p, length) for the 64 bytes at p = from, from + 64, …
// up to the block that holds the line end, of which the first length belong
// to the record (64 but in the last block; 0 there when the line end begins
// it). With slack the caller's buffer goes on for 64 bytes after `to`, so
// that every block can be read whole; without, the bytes after the last
// whole block are looked at one by one and handed to nobody.
// Only a record that is framed and finds no problem has had all its bytes
// handed on; after any other outcome whatever block took is to be dropped.
template <bool slack, class Block>
const char* frameLookAndHand(const char* from, const char* to, char lineEnd, const SourceShape& shape,
                             std::optional<std::string>& problem, Block& block) {
    // The bytes up to the line end are looked at as scan looks at a record;
    // a sequence that runs on to the line end is cut by it, as a record ends
    // there, since a line end is no byte that continues one.
    const std::string_view bytes(from, static_cast<std::size_t>(to - from));
    const auto* u = reinterpret_cast<const unsigned char*>(from);
    const std::size_t size = bytes.size();
    shape::Scan found;
    const auto framed = [&](std::size_t end) {
        problem = shape::problemOf(bytes.substr(0, end), found, shape);
        return from + end;
    };
    // After a byte that no text holds, only the line end is sought.
    const auto controlFound = [&](std::size_t at) -> const char* {
        const void* end = std::memchr(from + at, lineEnd, size - at);
        return end ? framed(static_cast<std::size_t>(static_cast<const char*>(end) - from)) : nullptr;
    };
    std::size_t i = 0;
    // The line end is a control byte: it is among the bytes picked out.
    for (; slack ? i < size : i + 64 <= size; i += 64) {
        const std::size_t inside = size - i < 64 ? size - i : 64;
        std::uint64_t mask = shape::pickedIn64(u + i);
        if (inside < 64) mask &= (std::uint64_t{1} << inside) - 1;
        for (; mask != 0; mask &= mask - 1) {
            const std::size_t k = static_cast<std::size_t>(std::countr_zero(mask));
            if (from[i + k] == lineEnd) {
                block(from + i, k);
                return framed(i + k);
            }
            if (!shape::look(bytes, i + k, found)) return controlFound(i + k);
        }
        block(from + i, inside);
    }
    for (; i < size; ++i) {
        if (!shape::pickedOut(u[i])) continue;
        if (from[i] == lineEnd) return framed(i);
        if (!shape::look(bytes, i, found)) return controlFound(i);
    }
    return nullptr;
}

}  // namespace nv
