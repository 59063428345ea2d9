#include "export/dataSheetImport.h"

#include <algorithm>
#include <string>
#include <vector>

#include "dataset/recordReader.h"
#include "platform/stopRequest.h"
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

// The columns that the clean-up of a sheet takes away, ascending: whole
// columns, header cells and fields alike. Leaving them out while the rows are
// written gives the sheet that deleting them afterwards gives. On DiagDat these
// are column n, the one right after the last named one, and every column
// before it marked "VOID" in the name row.
std::vector<int> droppedColumns(SheetKind kind, const Header& header) {
    switch (kind) {
    case SheetKind::KernDat: return {kernEmptyField, kernMemoField};
    case SheetKind::BetrDat: return {betrMemoField};
    case SheetKind::DiagDat: break;
    }
    std::vector<int> dropped;
    const int n = static_cast<int>(countFields(header[3]));
    for (int col = 1; col < n; ++col)
        if (getField(header[3], col) == "VOID") dropped.push_back(col);
    if (n >= 1) dropped.push_back(n);
    return dropped;
}

// The column where column col of the file ends up once the dropped ones are gone.
int keptColumn(const std::vector<int>& dropped, int col) {
    return col - static_cast<int>(std::lower_bound(dropped.begin(), dropped.end(), col) - dropped.begin());
}

bool isDropped(const std::vector<int>& dropped, int col) {
    return std::binary_search(dropped.begin(), dropped.end(), col);
}

void writeHeaderRows(Worksheet& sheet, const Header& header, const std::vector<int>& dropped) {
    for (int row = 1; row <= 3; ++row) {
        const std::string& text = header[static_cast<std::size_t>(row)];
        if (text.empty()) continue;
        for (int col = 1; col <= headerColumns; ++col)
            if (!isDropped(dropped, col)) sheet.setCell(row, keptColumn(dropped, col), getField(text, col));
    }
}

// The import's column types: DiagDat's further diagnosis codes as text, the
// dropped columns left out.
std::vector<ColumnType> importTypes(SheetKind kind, const std::vector<int>& dropped) {
    std::vector<ColumnType> types = kind == SheetKind::DiagDat ? diagColumnTypes() : std::vector<ColumnType>{};
    if (!dropped.empty() && types.size() < static_cast<std::size_t>(dropped.back()))
        types.resize(static_cast<std::size_t>(dropped.back()), ColumnType::General);
    for (int col : dropped) types[static_cast<std::size_t>(col) - 1] = ColumnType::Skip;
    return types;
}

// A diagnosis code column on the sheet and the ICD-10 chapter letter of its codes.
struct CodeColumn {
    int col;
    char letter;
};

// Puts the chapter letter before the codes of the code columns, walking the
// record rows while their first cell is not empty; empty codes stay empty and
// the codes stay text. A row's neighbouring code columns are written in one
// step. Stops when the program is asked to end.
std::optional<Failure> prefixDiagnosisCodes(Worksheet& sheet, const std::vector<int>& dropped) {
    // The code columns by their number in the file; the name row never marks
    // them, nor the first column, "VOID".
    std::vector<CodeColumn> columns;
    for (int k = 0; k < diagCodesPerChapter; ++k) columns.push_back({keptColumn(dropped, diagPsychicFirst + k), 'F'});
    for (int k = 0; k < diagCodesPerChapter; ++k) columns.push_back({keptColumn(dropped, diagNeuroFirst + k), 'G'});
    std::vector<std::string> codes(columns.size());
    std::vector<std::string_view> run;
    for (int row = firstDataRow; !sheet.cell(row, 1).empty(); ++row) {
        if (auto stopped = stopFailure()) return stopped;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            codes[i] = sheet.cell(row, columns[i].col);
            if (!codes[i].empty()) codes[i].insert(codes[i].begin(), columns[i].letter);
        }
        for (std::size_t i = 0; i < columns.size();) {
            std::size_t end = i + 1;
            while (end < columns.size() && columns[end].col == columns[end - 1].col + 1) ++end;
            run.assign(codes.begin() + static_cast<std::ptrdiff_t>(i), codes.begin() + static_cast<std::ptrdiff_t>(end));
            sheet.setCells(row, columns[i].col, run, ColumnType::Text);
            i = end;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<Failure> fillDataSheet(Worksheet& sheet, const Header& header, const std::filesystem::path& path,
                                     SheetKind kind) {
    bool hasContent = false;
    if (auto failure = readFirstLine(path, kind, hasContent)) return failure;
    if (!hasContent) return std::nullopt;

    const std::vector<int> dropped = droppedColumns(kind, header);
    writeHeaderRows(sheet, header, dropped);
    if (auto failure = sheet.importTextFile(path, firstDataRow, 1, importTypes(kind, dropped))) return failure;
    if (kind == SheetKind::DiagDat)
        if (auto failure = prefixDiagnosisCodes(sheet, dropped)) return failure;
    if (auto stopped = stopFailure()) return stopped;
    sheet.autoFitColumns();
    sheet.setRowBold(3);
    return std::nullopt;
}

}  // namespace nv
