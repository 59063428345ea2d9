#pragma once
// The three header rows of the data sheets KernDat, BetrDat and DiagDat. Each
// row is a record (Windows-1252, fields separated by fieldSep) whose field j
// stands over column j of the sheet; row 3 holds the field names, rows 1 and 2
// readable labels. An empty row means that the sheet has no such row.

#include <array>
#include <string>
#include <string_view>

namespace nv {

// header[1] to header[3] are the rows 1 to 3; header[0] is unused and stays empty.
using Header = std::array<std::string, 4>;

Header buildKernHeader();

// Rows 1 and 2 are filled only when target, in any letter case, is "excel".
Header buildBetrHeader(std::string_view target);

// Rows 1 and 2 of the BetrDat sheet for a name row: for each name the label and
// sub-label of the first label-table entry whose key equals it (letter case
// ignored), or the name in lower case over an empty sub-label.
struct BetrLabels {
    std::string row1;
    std::string row2;
};
BetrLabels buildBetrLabels(std::string_view names);

Header buildDiagHeader();

// Field numbers of the data-set records that the export treats by name; the
// header rows above name them ("memoK", "memoB", "icdpsy1" ...).
inline constexpr int kernEmptyField = 1;       // empty in every kernDat record
inline constexpr int kernMemoField = 11;       // memoK
inline constexpr int betrMemoField = 192;      // memoB, the last field of a care record
inline constexpr int diagPsychicFirst = 235;   // icdpsy1 to icdpsy4: ICD-10 chapter F
inline constexpr int diagNeuroFirst = 239;     // icdneu1 to icdneu4: chapter G
inline constexpr int diagOtherLast = 246;      // icdneu4 is followed by icdand1 to icdand4
inline constexpr int diagCodesPerChapter = 4;

}  // namespace nv
