#pragma once
// Splitting a record at its separators, for the passes that split every
// record of a file: the separators are found 32 or 64 bytes at a time (SSE2,
// which every x86-64 processor has) and each field is handed on as it is found.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// A bit for each of the 64 bytes at p that is the separator, bit i for byte i.
inline std::uint64_t separatorMask64(const char* p, char separator) {
#ifdef NV_FIELD_SPLIT_SSE2
    const __m128i wanted = _mm_set1_epi8(separator);
    const auto part = [&](int at) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted))));
    };
    return part(0) | part(16) << 16 | part(32) << 32 | part(48) << 48;
#else
    std::uint64_t mask = 0;
    for (int i = 0; i < 64; ++i) mask |= std::uint64_t{p[i] == separator} << i;
    return mask;
#endif
}

// The separators of the 64 bytes of text from i on, a bit each; the bytes
// beyond the text's end count as none.
inline std::uint64_t separatorsOfBlock(std::string_view text, std::size_t i, char separator) {
    if (text.size() - i >= 64) return separatorMask64(text.data() + i, separator);
    char tail[64];
    std::memset(tail, separator == 0 ? 1 : 0, sizeof tail);
    std::memcpy(tail, text.data() + i, text.size() - i);
    return separatorMask64(tail, separator) & ((std::uint64_t{1} << (text.size() - i)) - 1);
}

// The bits set in a word, without the processor's own count, which not every
// x86-64 processor has (the compiler calls the C library's otherwise).
inline int setBits(std::uint64_t x) {
    x -= (x >> 1) & 0x5555555555555555ULL;
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<int>((x * 0x0101010101010101ULL) >> 56);
}

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
// Processors since about 2008 count the bits of a word in one instruction;
// the splitter uses it where the processor has it, found out at run time.
#define NV_FIELD_SPLIT_COUNT_BY_PROCESSOR 1
inline bool processorCountsBits() {
    static const bool counts = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("popcnt") != 0;
    }();
    return counts;
}
#endif

// The work of forEachFilledField (below), with the processor's count of bits or without.
template <bool processorCount, class Field>
[[gnu::always_inline]] inline std::size_t filledFieldsOf(std::string_view text, char separator, Field& field) {
    const auto bits = [](std::uint64_t x) {
        if constexpr (processorCount) return __builtin_popcountll(x);
        else return setBits(x);
    };
    const char* const data = text.data();
    const std::size_t size = text.size();
    std::size_t separators = 0;  // before the block
    bool fieldStarts = true;     // the block's first byte begins a field
    bool open = false;           // a field begun in an earlier block goes on
    std::size_t openAt = 0, openIndex = 0;
    for (std::size_t i = 0; i < size; i += 64) {
        const std::uint64_t seps = separatorsOfBlock(text, i, separator);
        const std::uint64_t valid = size - i >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << (size - i)) - 1;
        if (open && seps != 0) {
            field(openIndex, std::string_view(data + openAt, i + static_cast<std::size_t>(std::countr_zero(seps)) - openAt));
            open = false;
        }
        // Bytes after a separator (or the text's first) that are no separator begin a filled field.
        for (std::uint64_t starts = (seps << 1 | std::uint64_t{fieldStarts}) & ~seps & valid; starts != 0;
             starts &= starts - 1) {
            const int at = std::countr_zero(starts);
            const std::size_t index = separators + static_cast<std::size_t>(bits(seps & ((std::uint64_t{1} << at) - 1)));
            const std::uint64_t after = seps & (~std::uint64_t{0} << at);
            if (after != 0) {
                field(index, std::string_view(data + i + at, static_cast<std::size_t>(std::countr_zero(after) - at)));
            } else {
                open = true;
                openAt = i + static_cast<std::size_t>(at);
                openIndex = index;
            }
        }
        separators += static_cast<std::size_t>(bits(seps));
        fieldStarts = (seps >> 63) != 0;
    }
    if (open) field(openIndex, std::string_view(data + openAt, size - openAt));
    return separators;
}

#ifdef NV_FIELD_SPLIT_COUNT_BY_PROCESSOR
template <class Field>
[[gnu::target("popcnt")]] std::size_t filledFieldsCountedByProcessor(std::string_view text, char separator, Field& field) {
    return filledFieldsOf<true>(text, separator, field);
}
#endif

// Calls field(index, text) for each field of text split at separator that
// holds at least one byte, in order, with its 0-based index among all fields;
// returns the number of separators (the fields are one more, but the empty
// text has none). Records of a data set are mostly empty fields: the text is
// looked at 64 bytes at a time, a bit per separator, and only the fields that
// hold something are handed on, each found from the bits without a step per
// separator.
template <class Field>
inline std::size_t forEachFilledField(std::string_view text, char separator, Field&& field) {
#ifdef NV_FIELD_SPLIT_COUNT_BY_PROCESSOR
    if (processorCountsBits()) return filledFieldsCountedByProcessor(text, separator, field);
#endif
    return filledFieldsOf<false>(text, separator, field);
}

// Calls field(n, text) for fields first to last (1-based) of text split at
// separator, as far as the text has them, in order, and stops after last.
// The blocks of 64 bytes before the first field wanted are passed over by
// their count of separators.
template <class Field>
inline void forFieldsBetween(std::string_view text, char separator, std::size_t first, std::size_t last, Field&& field) {
    std::size_t n = 1, start = 0;  // the field that begins at start
    for (std::size_t i = 0; i < text.size(); i += 64) {
        std::uint64_t seps = separatorsOfBlock(text, i, separator);
        const auto count = static_cast<std::size_t>(setBits(seps));
        if (n + count < first) {
            if (seps != 0) start = i + static_cast<std::size_t>(64 - std::countl_zero(seps));
            n += count;
            continue;
        }
        for (; seps != 0; seps &= seps - 1) {
            const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(seps));
            if (n >= first) field(n, text.substr(start, at - start));
            if (n == last) return;
            ++n;
            start = at + 1;
        }
    }
    if (n >= first && n <= last) field(n, text.substr(start));
}

}  // namespace nv
