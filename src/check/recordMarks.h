#pragma once
// What the data check's rules read off a record's bytes: the number of its
// separators, its first fields, and in diagDat the groups flagged as the main
// diagnosis. They are read 64 bytes at a time, from one record (below) or by
// the pass over the plain records of a piece, many at once (plainRecords.h);
// both find what a split of the record at its separators shows.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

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

// Field j of a diagDat record (j separators before it) is "1": when it is
// the eighth field of a group g (8 * g + 1 separators before it), g is
// flagged, after the groups flagged so far (flags).
[[gnu::always_inline]] inline void flagField(std::size_t j, Marks& marks, int& flags) {
    if (j % 8 == 1 && j > 1 && j <= 8 * groupCount + 1) marks.flagged[static_cast<std::size_t>(flags++)] = static_cast<int>(j / 8);
}

// The marks of a record after which the memory goes on for at least 64
// bytes: its blocks are read where they stand (right after it was framed,
// while its bytes are at hand). Returns out, which they go to.
const Marks& marksInPlace(std::string_view record, MarksWanted wanted, Marks& out);

// The marks of a record anywhere: its last block is read from a copy.
Marks marksOf(std::string_view record, MarksWanted wanted);

}  // namespace nv::check
