#include "check/recordMarks.h"

#include <bit>
#include <cstring>

#include "base/moMain.h"
#include "records/fieldSplit.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define NV_MARKS_SSE2 1
#endif

namespace nv::check {

namespace {

// Reads the marks of a record 64 bytes at a time. Separators are counted by
// the byte (SSE2, which every x86-64 processor has: a counter a byte, added
// up now and then); the first fields end at the first separators, and only a
// "1" between two separators (or the record's ends), a field "1", which few
// fields are, is counted out to its field. copyLast: the last block is read
// from a copy; else where it stands, with readable bytes after the record.
template <bool copyLast>
void readMarks(std::string_view record, MarksWanted wanted, Marks& out) {
    const char* const data = record.data();
    const std::size_t size = record.size();
    std::size_t n = 0;              // first fields found
    std::size_t start = 0;          // where field n begins
    std::size_t separators = 0;     // before the block, but for those still in counts
    int flags = 0;                  // groups flagged so far
    bool separatorBefore = true;    // the byte before the block is a separator, or the block begins the record
#ifdef NV_MARKS_SSE2
    // FF for the bytes before length, 0 after: 64 bytes of FF, then 64 of 0, read from 64 - length on.
    alignas(16) static constexpr unsigned char prefix[128] = {
        255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
        255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
        255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
        255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    const __m128i separator = _mm_set1_epi8(static_cast<char>(fieldSep));
    // The separators of the blocks since the last count, a counter a byte (at
    // most four a block): counted out every 63 blocks, and where a field "1"
    // needs to know the separators before it.
    __m128i counts = _mm_setzero_si128();
    int blocksCounted = 0;
    const auto countOut = [&] {
        const __m128i halves = _mm_sad_epu8(counts, _mm_setzero_si128());
        separators += static_cast<std::size_t>(_mm_cvtsi128_si32(halves)) +
                      static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(halves, 8)));
        counts = _mm_setzero_si128();
        blocksCounted = 0;
    };
#endif
    char last[64];
    // The record's 64 bytes at p (all of them readable) from i on, of which
    // the first length belong to it; when length is 64 and the record goes
    // on, p[64] is its next byte.
    for (std::size_t i = 0; i < size; i += 64) {
        const std::size_t length = size - i < 64 ? size - i : 64;
        const char* p = data + i;
        if constexpr (copyLast) {
            if (size - i <= 64) {
                std::memset(last, 0, sizeof last);
                std::memcpy(last, p, length);
                p = last;
            }
        }
        std::uint64_t seps = 0, ones = 0;
#ifdef NV_MARKS_SSE2
        __m128i s[4];
        for (int k = 0; k < 4; ++k)
            s[k] = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k)), separator);
        // A "1" at length or after needs no clearing: no separator after length counts, so none of them is
        // followed by one, and the record's end is before them.
        if (length < 64)
            for (int k = 0; k < 4; ++k)
                s[k] = _mm_and_si128(s[k], _mm_loadu_si128(reinterpret_cast<const __m128i*>(prefix + 64 - length + 16 * k)));
        counts = _mm_sub_epi8(counts, _mm_add_epi8(_mm_add_epi8(s[0], s[1]), _mm_add_epi8(s[2], s[3])));
        if (++blocksCounted == 63) countOut();
        if (n < wanted.fields || wanted.flags)
            for (int k = 0; k < 4; ++k)
                seps |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(s[k]))} << (16 * k);
        if (wanted.flags) {
            const __m128i one = _mm_set1_epi8('1');
            for (int k = 0; k < 4; ++k) {
                const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
                ones |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, one)))} << (16 * k);
            }
        }
#else
        for (std::size_t k = 0; k < length; ++k) {
            seps |= std::uint64_t{p[k] == fieldSep} << k;
            ones |= std::uint64_t{p[k] == '1'} << k;
        }
#endif
        for (std::uint64_t left = seps; left != 0 && n < wanted.fields; left &= left - 1) {
            const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(left));
            out.fields[n++] = std::string_view(data + start, at - start);
            start = at + 1;
        }
        if (wanted.flags) {
            // The record's last byte in the block is followed by its end, and so
            // is the block's last byte when the next byte ends the record.
            const std::uint64_t endsAfter = length < 64 ? std::uint64_t{1} << (length - 1)
                                                        : std::uint64_t{i + 64 == size || p[64] == fieldSep} << 63;
            const std::uint64_t afterSeparator = seps << 1 | std::uint64_t{separatorBefore};
            const std::uint64_t beforeSeparator = seps >> 1 | endsAfter;
            std::uint64_t fieldOne = ones & afterSeparator & beforeSeparator;
            if (fieldOne != 0) {
#ifdef NV_MARKS_SSE2
                // The separators before this block: those counted out, and those in counts but this block's.
                const std::size_t here = static_cast<std::size_t>(setBits(seps));
                countOut();
                const std::size_t before = separators - here;
#else
                const std::size_t before = separators;
#endif
                for (; fieldOne != 0; fieldOne &= fieldOne - 1) {
                    const int at = std::countr_zero(fieldOne);
                    flagField(before + static_cast<std::size_t>(setBits(seps & ((std::uint64_t{1} << at) - 1))), out, flags);
                }
            }
            separatorBefore = (seps >> 63) != 0;
        }
#ifndef NV_MARKS_SSE2
        separators += static_cast<std::size_t>(setBits(seps));
#endif
    }
#ifdef NV_MARKS_SSE2
    countOut();
#endif
    if (n < wanted.fields) out.fields[n++] = std::string_view(data + start, size - start);
    for (; n < wanted.fields; ++n) out.fields[n] = {};
    out.separators = separators;
    out.flags = flags;
}

}  // namespace

const Marks& marksInPlace(std::string_view record, MarksWanted wanted, Marks& out) {
    readMarks<false>(record, wanted, out);
    return out;
}

Marks marksOf(std::string_view record, MarksWanted wanted) {
    Marks marks;
    readMarks<true>(record, wanted, marks);
    return marks;
}

}  // namespace nv::check
