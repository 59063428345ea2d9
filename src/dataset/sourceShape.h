#pragma once
// What a data-set file is, told by its bytes record by record: the decisions
// that refuse a file picked for a place in a data set ("kernDat", "betrDat",
// "diagDat") whose records would otherwise be read into a wrong result.
//
// - No text: a record holds a byte that no text holds (a NUL; other control
//   bytes turn up in real memos and are carried), or the first record begins
//   as a ZIP archive does (an .xlsx workbook).
// - UTF-8: a record holds the field separator as UTF-8 writes it (C2 B7), a
//   letter of Latin-1 as UTF-8 writes it (C3 followed by 80–BF: "Ã" followed
//   by such a byte never stands in German text), or a quote, dash or euro
//   sign as UTF-8 writes them (E2 80 xx, E2 82 xx). "ß", "Ä", "Ö", "Ü"
//   followed by the separator (DF B7, C4 B7, D6 B7, DC B7) are valid UTF-8
//   as well, but ordinary Windows-1252 text: they do not count.
// - Another kind's file: the first record has exactly the field count of
//   another place's records (kernDat 11, betrDat 192, diagDat 246). Any other
//   count (an older layout, a record with fields missing or added) is left to
//   the data check.
// - Joined records: a record holds LFs without a CR before them (the file's
//   line end is CR), and the pieces between them read as records of the file
//   themselves: the record has half as many fields again as a record of the
//   file, and at least two of its pieces hold at least half of them each. A
//   lone LF in a memo of a record of the right field count stays content.
// Besides, as before, a first record without a single field separator shows
// a file of another kind (one split by ";", for instance).
//
// Each reason is German text for Failure::reason; it names no line, as the
// failure that carries it names the record's line.
//
// Whoever frames the records of a file by itself (the data check, which
// frames parts of a file on several cores) makes the same decisions as
// RecordReader thus:
//   1. Open the file through RecordReader with its role and take at least
//      its first record; the reader has then refused the file if its first
//      record calls for that, and RecordReader::shape() is the file's shape.
//   2. Call recordProblem(record, shape) for every record framed, line 1
//      included (it finds nothing there once the reader took line 1); a
//      reason refuses the file at that record's line:
//      Failure{displayPath(path), line, *reason}.
// recordProblem keeps no state between records: any record may be asked in
// any order and on any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace nv {

// The fields of one record of each place's file.
inline constexpr std::size_t kernDatFields = 11;
inline constexpr std::size_t betrDatFields = 192;
inline constexpr std::size_t diagDatFields = 246;

// The fields of a record of the role ("kernDat", "betrDat", "diagDat"); 0 for any other.
std::size_t fieldsOfRole(std::string_view role);

// What a file's first record tells about all of its records.
struct SourceShape {
    std::string role;             // the file's place in its data set
    std::size_t recordFields{};   // fields of one record of the file: the first record's, at most its role's
};

// The decision on the first record (line 1) of a file picked as role: the
// reason it refuses the file, or nullopt, and then shape describes the file.
std::optional<std::string> firstRecordProblem(std::string_view record, std::string_view role, SourceShape& shape);

// The decision on any record of a file of that shape: the reason it refuses the file, or nullopt.
std::optional<std::string> recordProblem(std::string_view record, const SourceShape& shape);

// Frames a record and decides on it in one pass, for a reader that frames
// the records itself: the first byte lineEnd (a CR or an LF) in [from, to),
// or nullptr when there is none; when there is one, problem is what
// recordProblem decides on the record [from, line end).
const char* frameAndLook(const char* from, const char* to, char lineEnd, const SourceShape& shape,
                         std::optional<std::string>& problem);

}  // namespace nv
