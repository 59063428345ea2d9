#pragma once
// The bytes that the look at a record's bytes (sourceShape.h) stops at: the
// C0 controls (the line ends among them) and the bytes that begin the UTF-8
// sequences it looks for. German text holds none of them but its line ends
// and now and then a TAB or an LF in a memo, so a pass over many bytes
// tests 64 at a time and looks at the few picked out one by one. Here so
// that a reader that frames records itself (the data check) picks out the
// same bytes.

#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define NV_PICKED_SSE2 1
#endif
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#include <immintrin.h>
#define NV_PICKED_AVX2 1
#endif

namespace nv {

// The leads are found as the bytes that are C2 but for bits 0 and 5, which
// E3 ("ã") is too: one test fewer, and the look passes over an E3.
inline bool pickedOut(unsigned char b) { return b < 0x20 || (b & 0xDE) == 0xC2; }

#ifdef NV_PICKED_SSE2
// The bytes picked out among the 16 at p: FF where one stands, else 0 (SSE2,
// which every x86-64 processor has).
inline __m128i pickedIn16(const unsigned char* p) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(0x1F)), x);
    const __m128i lead =
        _mm_cmpeq_epi8(_mm_and_si128(x, _mm_set1_epi8(static_cast<char>(0xDE))), _mm_set1_epi8(static_cast<char>(0xC2)));
    return _mm_or_si128(control, lead);
}
#endif

// The bytes picked out among the 64 at p, a bit each.
inline std::uint64_t pickedIn64(const unsigned char* p) {
#ifdef NV_PICKED_SSE2
    const __m128i a = pickedIn16(p), b = pickedIn16(p + 16), c = pickedIn16(p + 32), d = pickedIn16(p + 48);
    // Most blocks hold none.
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0) return 0;
    const auto bits = [](__m128i v) { return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(v))); };
    return bits(a) | bits(b) << 16 | bits(c) << 32 | bits(d) << 48;
#else
    std::uint64_t mask = 0;
    for (int i = 0; i < 64; ++i) mask |= std::uint64_t{pickedOut(p[i])} << i;
    return mask;
#endif
}

#ifdef NV_PICKED_AVX2
// Most processors since about 2013 compare 32 bytes at once (AVX2): where the
// processor has it (found out at run time, with the count of bits), a pass
// over many bytes picks them out in half the steps. The functions below are
// only for code built for AVX2.
inline bool processorComparesBy32() {
    static const bool compares = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("popcnt") != 0;
    }();
    return compares;
}

// The bytes picked out among the 32 at p: FF where one stands, else 0.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i pickedIn32(const unsigned char* p) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i control = _mm256_cmpeq_epi8(_mm256_min_epu8(x, _mm256_set1_epi8(0x1F)), x);
    const __m256i lead = _mm256_cmpeq_epi8(_mm256_and_si256(x, _mm256_set1_epi8(static_cast<char>(0xDE))),
                                           _mm256_set1_epi8(static_cast<char>(0xC2)));
    return _mm256_or_si256(control, lead);
}

// The bytes picked out among the 64 at p, a bit each, as pickedIn64 finds them.
[[gnu::target("avx2"), gnu::always_inline]] inline std::uint64_t pickedIn64By32(const unsigned char* p) {
    const __m256i low = pickedIn32(p), high = pickedIn32(p + 32);
    const __m256i any = _mm256_or_si256(low, high);
    if (_mm256_testz_si256(any, any)) return 0;  // most blocks hold none
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(low))) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32;
}

// A bit for each of the 64 bytes at p that is byte.
[[gnu::target("avx2"), gnu::always_inline]] inline std::uint64_t bytesIn64By32(const char* p, char byte) {
    const __m256i wanted = _mm256_set1_epi8(byte);
    const __m256i low = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), wanted);
    const __m256i high = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), wanted);
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(low))) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32;
}
#endif

}  // namespace nv
