#include "export/dataSheetImport.h"

#include <string>
#include <vector>

#include "dataset/recordReader.h"
#include "records/records.h"

namespace nv {
namespace {

constexpr int headerColumns = 255;
constexpr int firstDataRow = 4;

// DiagDat: the twelve further diagnosis codes are text, so that a code such
// as 10.2 keeps its digits; every other column is general.
constexpr int diagTypeEntries = 257;

std::vector<ColumnType> diagColumnTypes() {
    std::vector<ColumnType> types(diagTypeEntries, ColumnType::General);
    for (int c = diagPsychicFirst; c <= diagOtherLast; ++c) types[static_cast<std::size_t>(c) - 1] = ColumnType::Text;
    return types;
}

// Is there a first line, and does it hold anything?
std::optional<Failure> readFirstLine(const std::filesystem::path& path, bool& hasContent) {
    RecordReader reader(path);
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
    for (int k = 0; k < diagCodesPerChapter; ++k) {
        prefixCodes(sheet, diagPsychicFirst + k, 'F');
        prefixCodes(sheet, diagNeuroFirst + k, 'G');
    }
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
    if (auto failure = readFirstLine(path, hasContent)) return failure;
    if (!hasContent) return std::nullopt;

    writeHeaderRows(sheet, header);
    const std::vector<ColumnType> types = kind == SheetKind::DiagDat ? diagColumnTypes() : std::vector<ColumnType>{};
    if (auto failure = sheet.importTextFile(path, firstDataRow, 1, types)) return failure;

    switch (kind) {
    case SheetKind::KernDat:
        sheet.deleteColumn(kernMemoField);
        sheet.deleteColumn(kernEmptyField);
        sheet.autoFitColumns();
        sheet.setRowBold(3);
        break;
    case SheetKind::BetrDat:
        sheet.deleteColumn(betrMemoField);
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
