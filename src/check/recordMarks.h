#pragma once
// What the data check's rules read off a record's bytes: the number of its
// separators, its first fields, and in diagDat the groups flagged as the main
// diagnosis. They are read 64 bytes at a time, either from the pass that
// frames the record (framePass.h), which hands its bytes on while they are at
// hand, or by marksOf from a record already framed; both take the same steps.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/moMain.h"
#include "records/fieldSplit.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define NV_MARKS_SSE2 1
#endif

namespace nv::check {

inline constexpr int birthField = 10;  // kernDat
inline constexpr int groupCount = 29;  // diagDat: groups of eight fields from field 3 on,
                                       // each flagged "1" in its eighth field

struct Marks {
    std::size_t separators = 0;
    // The record's first fields, as many as asked for; those beyond its last
    // field stay empty (a record without any field has an empty first one).
    std::array<std::string_view, birthField> fields{};
    std::array<int, groupCount> flagged{};  // diagDat: the groups g whose field 8 * g + 2 is "1", ascending
    int flags = 0;
};

// What a reader of marks is to read: the first fields (at most birthField),
// and whether the groups flagged are sought (diagDat).
struct MarksWanted {
    std::size_t fields = 0;
    bool flags = false;
};

// Reads the marks of one record at a time from its bytes, 64 at a time.
// Separators are counted by the byte (SSE2, which every x86-64 processor
// has: a counter a byte, added up per block); the first fields end at the
// first separators, and only a "1" between two separators (or the record's
// ends), a field "1", which few fields are, is counted out to its field.
class MarksReader {
public:
    // lineEnd: the byte that ends a record; out: where the marks go.
    MarksReader(MarksWanted wanted, char lineEnd, Marks& out)
        : wanted_(wanted.fields), flags_(wanted.flags), lineEnd_(lineEnd), out_(&out) {}

    // Before the record that begins at record.
    void begin(const char* record) {
        record_ = record;
        offset_ = 0;
        n_ = 0;
        start_ = 0;
        separatorBefore_ = true;
        separators_ = 0;
        flagsFound_ = 0;
    }

    // The record's next 64 bytes at p (all of them readable), of which the
    // first length belong to it; when length is 64, p[64] is readable too:
    // a separator, the line end or the record's next byte.
    void operator()(const char* p, std::size_t length) {
        if (length == 0) return;
        std::uint64_t seps = 0, ones = 0;
#ifdef NV_MARKS_SSE2
        // FF for the bytes before length, 0 after: 64 bytes of FF, then 64 of 0, read from 64 - length on.
        alignas(16) static constexpr unsigned char prefix[128] = {
            255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
            255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
            255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
            255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
        const __m128i separator = _mm_set1_epi8(static_cast<char>(fieldSep));
        __m128i s[4], x[4];
        for (int k = 0; k < 4; ++k) {
            x[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            s[k] = _mm_cmpeq_epi8(x[k], separator);
        }
        // A "1" after length needs no clearing: no separator after length counts, so none stands before it
        // but at length itself, where the line end (or marksOf's end) stands.
        if (length < 64)
            for (int k = 0; k < 4; ++k)
                s[k] = _mm_and_si128(s[k], _mm_loadu_si128(reinterpret_cast<const __m128i*>(prefix + 64 - length + 16 * k)));
        // Each byte of the sum is minus the separators at its place (at most four).
        const __m128i sum = _mm_sub_epi8(_mm_setzero_si128(),
                                         _mm_add_epi8(_mm_add_epi8(s[0], s[1]), _mm_add_epi8(s[2], s[3])));
        const __m128i halves = _mm_sad_epu8(sum, _mm_setzero_si128());
        const auto count = static_cast<std::size_t>(_mm_cvtsi128_si32(halves)) +
                           static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(halves, 8)));
        const bool wantSeps = n_ < wanted_ || flags_;
        if (wantSeps)
            for (int k = 0; k < 4; ++k)
                seps |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(s[k]))} << (16 * k);
        if (flags_) {
            const __m128i one = _mm_set1_epi8('1');
            for (int k = 0; k < 4; ++k)
                ones |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x[k], one)))} << (16 * k);
        }
#else
        std::size_t count = 0;
        for (std::size_t k = 0; k < length; ++k) {
            seps |= std::uint64_t{p[k] == fieldSep} << k;
            ones |= std::uint64_t{p[k] == '1'} << k;
        }
        count = static_cast<std::size_t>(setBits(seps));
#endif
        for (std::uint64_t left = seps; left != 0 && n_ < wanted_; left &= left - 1) {
            const std::size_t at = offset_ + static_cast<std::size_t>(std::countr_zero(left));
            out_->fields[n_++] = std::string_view(record_ + start_, at - start_);
            start_ = at + 1;
        }
        if (flags_) {
            // The record's last byte in the block is followed by its end, and so
            // is the block's last byte when the next byte ends the record.
            const std::uint64_t endsAfter = length < 64 ? std::uint64_t{1} << (length - 1)
                                                        : std::uint64_t{p[64] == fieldSep || p[64] == lineEnd_} << 63;
            const std::uint64_t afterSeparator = seps << 1 | std::uint64_t{separatorBefore_};
            const std::uint64_t beforeSeparator = seps >> 1 | endsAfter;
            for (std::uint64_t fieldOne = ones & afterSeparator & beforeSeparator; fieldOne != 0; fieldOne &= fieldOne - 1) {
                const int at = std::countr_zero(fieldOne);
                const std::size_t j = separators_ + static_cast<std::size_t>(setBits(seps & ((std::uint64_t{1} << at) - 1)));
                if (j % 8 == 1 && j > 1 && j <= 8 * groupCount + 1)
                    out_->flagged[static_cast<std::size_t>(flagsFound_++)] = static_cast<int>(j / 8);
            }
            separatorBefore_ = (seps >> 63) != 0;
        }
        separators_ += count;
        offset_ += 64;
    }

    // The marks of the record of size bytes whose bytes were all handed on.
    const Marks& end(std::size_t size) {
        if (n_ < wanted_) out_->fields[n_++] = std::string_view(record_ + start_, size - start_);
        for (; n_ < wanted_; ++n_) out_->fields[n_] = {};
        out_->separators = separators_;
        out_->flags = flagsFound_;
        return *out_;
    }

private:
    std::size_t wanted_;
    bool flags_;
    char lineEnd_;
    const char* record_ = nullptr;
    std::size_t offset_ = 0;      // of the next block in the record
    std::size_t n_ = 0;           // first fields found
    std::size_t start_ = 0;       // where field n_ begins
    bool separatorBefore_ = true; // the byte before the block is a separator, or the block begins the record
    std::size_t separators_ = 0;  // before the next block
    int flagsFound_ = 0;          // groups flagged so far
    Marks* out_;
};

// The marks of a record already framed, read as the framing pass hands them
// on; the reader's line end is fieldSep here: after a whole block only a
// separator ends a field, and after the last one a separator put there
// stands for the record's end.
inline Marks marksOf(std::string_view record, MarksWanted wanted) {
    Marks marks;
    MarksReader reader(wanted, fieldSep, marks);
    reader.begin(record.data());
    std::size_t i = 0;
    for (; record.size() - i > 64; i += 64) reader(record.data() + i, 64);
    // The last block (up to 64 bytes) from a copy, so that 65 bytes can be read.
    char last[65] = {};
    if (record.size() > i) std::memcpy(last, record.data() + i, record.size() - i);
    last[record.size() - i] = fieldSep;
    reader(last, record.size() - i);
    reader.end(record.size());
    return marks;
}

}  // namespace nv::check
