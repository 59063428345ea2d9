#include "export/dataSheetImport.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/moMain.h"
#include "dataset/recordReader.h"
#include "platform/stopRequest.h"
#include "records/fieldSplit.h"
#include "records/records.h"
#include "spreadsheet/rowSource.h"
#include "spreadsheet/sheetLimits.h"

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

// The record rows of a data sheet, made from the records of its file: line k
// + 1 of the file is row k, split at fieldSep, the dropped columns left out,
// typed as the import's column types say. On DiagDat the chapter letter
// stands before the codes of the code columns in every row whose first cell
// holds something; empty codes stay empty and the codes are text.
class DataSheetRows final : public RowSource {
public:
    DataSheetRows(std::shared_ptr<const SourceFile> file, std::vector<ColumnType> types)
        : file_(std::move(file)), types_(std::move(types)) {
        // Each typed field's column on the sheet (0: left out); the fields beyond them follow the last.
        int column = 0;
        for (const ColumnType type : types_) {
            const bool kept = type != ColumnType::Skip;
            column += kept;
            fieldColumns_.push_back({kept ? column : 0, type == ColumnType::Text});
        }
        leftOut_ = types_.size() - static_cast<std::size_t>(column);
    }

    void prefixCodes(std::vector<CodeColumn> columns) {
        codes_ = std::move(columns);
        for (const CodeColumn& code : codes_) {
            if (letters_.size() <= static_cast<std::size_t>(code.col)) letters_.resize(static_cast<std::size_t>(code.col) + 1);
            letters_[static_cast<std::size_t>(code.col)] = code.letter;
        }
    }

    // The filled fields of record k, each in its column and typed as cells()
    // makes them, found without a step for each of the many empty fields.
    void filledCells(int k, std::vector<FilledCell>& out, std::vector<CellRef>&, std::string& scratch) const override {
        out.clear();
        const std::string_view record = file_->record(static_cast<std::size_t>(k));
        const FieldColumn* const typed = fieldColumns_.data();
        const std::size_t typedCount = fieldColumns_.size();
        forEachFilledField(record, fieldSep, [&](std::size_t j, std::string_view field) {
            if (j >= typedCount) {
                out.push_back({field, static_cast<int>(j + 1 - leftOut_), false});
            } else if (typed[j].column != 0) {
                out.push_back({field, typed[j].column, typed[j].isText});
            }
        });
        // The codes take their chapter letter in a row whose first cell holds something.
        if (letters_.empty() || out.empty() || out.front().column != 1) return;
        const auto letterOf = [&](int column) {
            return static_cast<std::size_t>(column) < letters_.size() ? letters_[static_cast<std::size_t>(column)] : '\0';
        };
        std::size_t total = 0;
        for (const FilledCell& cell : out)
            if (letterOf(cell.column)) total += cell.text.size() + 1;
        scratch.clear();
        scratch.reserve(total);  // the views into scratch are taken once it is whole
        for (const FilledCell& cell : out)
            if (const char letter = letterOf(cell.column)) {
                scratch += letter;
                scratch += cell.text;
            }
        std::size_t at = 0;
        for (FilledCell& cell : out)
            if (letterOf(cell.column)) {
                const std::size_t length = cell.text.size() + 1;
                cell.text = std::string_view(scratch.data() + at, length);
                cell.isText = true;
                at += length;
            }
    }

    int rowCount() const override { return static_cast<int>(file_->records()); }

    void cells(int k, std::vector<CellRef>& out, std::string& scratch) const override {
        split(k, out, nullptr);
        if (codes_.empty() || out.empty() || out.front().text.empty()) return;
        scratch.clear();
        std::size_t total = 0;
        for (const auto& code : codes_)
            if (static_cast<std::size_t>(code.col) <= out.size()) total += out[code.col - 1].text.size() + 1;
        scratch.reserve(total);  // the views into scratch are taken once it is whole
        for (const auto& code : codes_) {
            if (static_cast<std::size_t>(code.col) > out.size() || out[code.col - 1].text.empty()) continue;
            scratch += code.letter;
            scratch += out[code.col - 1].text;
        }
        std::size_t at = 0;
        for (const auto& code : codes_) {
            if (static_cast<std::size_t>(code.col) > out.size()) continue;
            CellRef& cell = out[code.col - 1];
            cell.isText = true;
            if (cell.text.empty()) continue;
            const std::size_t length = cell.text.size() + 1;
            cell.text = std::string_view(scratch.data() + at, length);
            at += length;
        }
    }

    // The kept fields of record k, typed, without empty ones at the end;
    // numbers, when asked for, gets each kept field's number in the record
    // and lineFields how many fields the record has.
    void split(int k, std::vector<CellRef>& out, std::vector<std::size_t>* numbers,
               std::size_t* lineFields = nullptr) const {
        // One pass over the record: each field is typed, or left out, as it is found.
        out.clear();
        if (numbers) numbers->clear();
        std::size_t j = 0;  // fields found so far
        if (const std::string_view record = file_->record(static_cast<std::size_t>(k)); !record.empty()) {
            const ColumnType* const types = types_.data();
            const std::size_t typed = types_.size();
            forEachField(record, fieldSep, [&](std::string_view field) {
                const ColumnType type = j < typed ? types[j] : ColumnType::General;
                ++j;
                if (type == ColumnType::Skip) return;
                out.push_back({field, type == ColumnType::Text});
                if (numbers) numbers->push_back(j);
            });
        }
        if (lineFields) *lineFields = j;
        std::size_t used = out.size();
        while (used > 0 && out[used - 1].text.empty()) --used;
        out.resize(used);
    }

private:
    struct FieldColumn {
        int column;  // 0: left out
        bool isText;
    };
    std::shared_ptr<const SourceFile> file_;
    std::vector<ColumnType> types_;
    std::vector<FieldColumn> fieldColumns_;  // by the field's index in the record
    std::size_t leftOut_ = 0;                // fields left out among the typed ones
    std::vector<CodeColumn> codes_;
    std::vector<char> letters_;  // by column: the chapter letter of a code column, else 0
};

// The first record that does not fit into the sheet, told as the text import
// tells it: a row beyond the sheet's last, or a field beyond its last column.
std::optional<Failure> refuseWhatDoesNotFit(const DataSheetRows& rows, const SourceFile& file) {
    std::vector<CellRef> cells;
    std::vector<std::size_t> numbers;
    const auto refuse = [&](int k, std::string reason) {
        return Failure{displayPath(file.path()), static_cast<std::size_t>(k) + 1,
                       reason + "\rDie Arbeitsmappe wurde nicht geschrieben."};
    };
    for (int k = 0; k < rows.rowCount(); ++k) {
        std::size_t lineFields = 0;
        rows.split(k, cells, &numbers, &lineFields);
        const std::size_t used = cells.size();
        if (used == 0) continue;
        const long long target = static_cast<long long>(firstDataRow) + k;
        if (target > sheetRows) return refuse(k, lineBeyondLastRow(target));
        if (used > static_cast<std::size_t>(sheetColumns))
            return refuse(k, fieldBeyondLastColumn(lineFields, numbers[used - 1], used));
    }
    return std::nullopt;
}

}  // namespace

const char* roleOf(SheetKind kind) {
    switch (kind) {
    case SheetKind::KernDat: return "kernDat";
    case SheetKind::BetrDat: return "betrDat";
    case SheetKind::DiagDat: return "diagDat";
    }
    return "";
}

std::optional<Failure> fillDataSheet(Worksheet& sheet, const Header& header, const std::filesystem::path& path,
                                     SheetKind kind) {
    auto source = std::make_shared<SourceFile>();
    if (auto failure = SourceFile::read(path, roleOf(kind), *source)) return failure;
    return fillDataSheet(sheet, header, source, kind);
}

std::optional<Failure> fillDataSheet(Worksheet& sheet, const Header& header,
                                     const std::shared_ptr<const SourceFile>& source, SheetKind kind,
                                     const std::function<void(int done)>& progress) {
    // A file that is empty or whose first line is empty leaves the sheet empty.
    if (source->records() == 0 || source->record(0).empty()) return std::nullopt;

    const std::vector<int> dropped = droppedColumns(kind, header);
    writeHeaderRows(sheet, header, dropped);
    auto rows = std::make_shared<DataSheetRows>(source, importTypes(kind, dropped));
    if (kind == SheetKind::DiagDat) {
        // The code columns by their number in the file; the name row never
        // marks them, nor the first column, "VOID".
        std::vector<CodeColumn> columns;
        for (int k = 0; k < diagCodesPerChapter; ++k) columns.push_back({keptColumn(dropped, diagPsychicFirst + k), 'F'});
        for (int k = 0; k < diagCodesPerChapter; ++k) columns.push_back({keptColumn(dropped, diagNeuroFirst + k), 'G'});
        rows->prefixCodes(std::move(columns));
    }
    if (auto failure = sheet.attachRows(firstDataRow, rows, source->path(), progress)) return failure;
    if (sheet.lastRow() > sheetRows || sheet.lastColumn() > sheetColumns)
        if (auto failure = refuseWhatDoesNotFit(*rows, *source)) return failure;
    if (auto stopped = stopFailure()) return stopped;
    sheet.autoFitColumns();
    sheet.setRowBold(3);
    return std::nullopt;
}

}  // namespace nv
