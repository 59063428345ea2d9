#pragma once
// Splitting a record at its separators, for the passes that split every
// record of a file: the separators are found 32 bytes at a time (SSE2, which
// every x86-64 processor has) and each field is handed on as it is found.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define NV_FIELD_SPLIT_SSE2 1
#endif

namespace nv {

// Calls field(text) for each field of text split at separator, in order: one
// more than there are separators, so the empty text gives one empty field
// (callers that want none for it say so before).
template <class Field>
inline void forEachField(std::string_view text, char separator, Field&& field) {
    const char* const data = text.data();
    const std::size_t size = text.size();
    std::size_t start = 0, i = 0;
#ifdef NV_FIELD_SPLIT_SSE2
    const __m128i wanted = _mm_set1_epi8(separator);
    for (; i + 32 <= size; i += 32) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 16));
        auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, wanted))) |
                    static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, wanted))) << 16;
        for (; mask != 0; mask &= mask - 1) {
            const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(mask));
            field(std::string_view(data + start, at - start));
            start = at + 1;
        }
    }
#endif
    for (; i < size; ++i)
        if (data[i] == separator) {
            field(std::string_view(data + start, i - start));
            start = i + 1;
        }
    field(std::string_view(data + start, size - start));
}

}  // namespace nv
