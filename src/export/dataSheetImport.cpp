#include "export/dataSheetImport.h"

#include <string>
#include <vector>

#include "dataset/recordReader.h"
#include "records/records.h"

namespace nv {
namespace {

constexpr int headerColumns = 255;
constexpr int firstDataRow = 4;

// DiagDat: the twelve further diagnosis codes (columns 235 to 246) are text, so
// that a code such as 10.2 keeps its digits; every other column is general.
constexpr int diagTextFirst = 235;
constexpr int diagTextLast = 246;
constexpr int diagTypeEntries = 257;

std::vector<ColumnType> diagColumnTypes() {
    std::vector<ColumnType> types(diagTypeEntries, ColumnType::General);
    for (int c = diagTextFirst; c <= diagTextLast; ++c) types[static_cast<std::size_t>(c) - 1] = ColumnType::Text;
    return types;
}

const char* roleOf(SheetKind kind) {
    switch (kind) {
    case SheetKind::KernDat: return "kernDat";
    case SheetKind::BetrDat: return "betrDat";
    case SheetKind::DiagDat: return "diagDat";
    }
    return "";
}

// Is there a first line, and does it hold anything? The reader refuses a file
// that is not a data set's file of that kind at all.
std::optional<Failure> readFirstLine(const std::filesystem::path& path, SheetKind kind, bool& hasContent) {
    RecordReader reader(path, roleOf(kind));
    std::string first;
    hasContent = reader.next(first) && !first.empty();
    return reader.failure();
}

void writeHeaderRows(Worksheet& sheet, const Header& header) {
    for (int row = 1; row <= 3; ++row) {
        const std::string& text = header[static_cast<std::size_t>(row)];
        if (text.empty()) continue;
        for (int col = 1; col <= headerColumns; ++col) sheet.setCell(row, col, getField(text, col));
    }
}

// Puts the ICD-10 chapter letter before the codes of a column, walking the
// record rows while their first cell is not empty. The codes stay text.
void prefixCodes(Worksheet& sheet, int col, char letter) {
    for (int row = firstDataRow; !sheet.cell(row, 1).empty(); ++row) {
        const std::string code = sheet.cell(row, col);
        if (!code.empty()) sheet.setCell(row, col, letter + code, ColumnType::Text);
    }
}

void cleanUpDiagDat(Worksheet& sheet, const Header& header) {
    for (int col = 235; col <= 238; ++col) prefixCodes(sheet, col, 'F');
    for (int col = 239; col <= 242; ++col) prefixCodes(sheet, col, 'G');
    sheet.autoFitColumns();
    sheet.setRowBold(3);

    // The column right after the last named one, then every column marked
    // "VOID" in the name row, from right to left so that each is reached once.
    const int n = static_cast<int>(countFields(header[3]));
    if (n < 1) return;
    sheet.deleteColumn(n);
    for (int col = n; col >= 1; --col)
        if (sheet.cell(3, col) == "VOID") sheet.deleteColumn(col);
}

}  // namespace

std::optional<Failure> fillDataSheet(Worksheet& sheet, const Header& header, const std::filesystem::path& path,
                                     SheetKind kind) {
    bool hasContent = false;
    if (auto failure = readFirstLine(path, kind, hasContent)) return failure;
    if (!hasContent) return std::nullopt;

    writeHeaderRows(sheet, header);
    const std::vector<ColumnType> types = kind == SheetKind::DiagDat ? diagColumnTypes() : std::vector<ColumnType>{};
    if (auto failure = sheet.importTextFile(path, firstDataRow, 1, types)) return failure;

    switch (kind) {
    case SheetKind::KernDat:
        sheet.deleteColumn(11);
        sheet.deleteColumn(1);
        sheet.autoFitColumns();
        sheet.setRowBold(3);
        break;
    case SheetKind::BetrDat:
        sheet.deleteColumn(192);
        sheet.autoFitColumns();
        sheet.setRowBold(3);
        break;
    case SheetKind::DiagDat:
        cleanUpDiagDat(sheet, header);
        break;
    }
    return std::nullopt;
}

}  // namespace nv
