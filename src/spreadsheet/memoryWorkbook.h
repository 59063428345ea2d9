#pragma once
// The in-memory workbook behind the spreadsheet interface. Each sheet keeps its
// rows packed (see packedRow.h); bold rows, notes and fitted widths are kept
// beside them. The xlsx writer reads the sheets through the accessors below.

#include <map>
#include <utility>

#include "spreadsheet/packedRow.h"
#include "spreadsheet/spreadsheet.h"

namespace nv {

// What one sheet of the written workbook holds.
inline constexpr int sheetRows = 1048576;
inline constexpr int sheetColumns = 16384;
inline constexpr std::size_t cellCharacters = 32767;  // one byte is one character here

// Rows that a text import filled: sheet row first holds line 1 of path.
struct ImportedRows {
    int first = 0;
    int last = 0;
    std::filesystem::path path;
};

class MemoryWorksheet final : public Worksheet {
public:
    explicit MemoryWorksheet(std::string name) : name_(std::move(name)) {}

    const std::string& name() const override { return name_; }
    void setName(std::string_view name) override { name_ = name; }

    std::string cell(int row, int col) const override;
    void setCell(int row, int col, std::string_view text) override;
    void setCell(int row, int col, std::string_view text, ColumnType type) override;
    void setCells(int row, int col, std::span<const std::string_view> texts, ColumnType type) override;
    ColumnType cellType(int row, int col) const override;
    int lastRow() const override;
    int lastColumn() const override;

    std::optional<Failure> importTextFile(const std::filesystem::path& path, int row, int col,
                                          const std::vector<ColumnType>& types) override;
    void autoFitColumns() override;
    void setRowBold(int row) override;
    bool isRowBold(int row) const override;
    double columnWidth(int col) const override;
    void addHiddenComment(int row, int col, std::string_view text) override;
    std::optional<std::string> comment(int row, int col) const override;

    // For the writer.
    const std::vector<PackedRow>& rows() const { return rows_; }
    // Notes by (row, column), in the order of rows, then columns.
    const std::map<std::pair<int, int>, std::string>& comments() const { return comments_; }
    const std::vector<double>& widths() const { return widths_; }
    const std::vector<bool>& boldRows() const { return bold_; }
    // The text import that filled a row, if one did.
    const ImportedRows* importedRow(int row) const;

private:
    PackedRow& rowAt(int row);

    std::string name_;
    std::vector<PackedRow> rows_;                              // index row - 1
    std::vector<bool> bold_;                                   // index row - 1
    std::vector<double> widths_;                               // index col - 1; 0 = default
    std::map<std::pair<int, int>, std::string> comments_;      // (row, col) -> text
    std::vector<ImportedRows> imports_;
    mutable std::vector<CellRef> scratch_;
};

class MemoryWorkbook final : public Workbook {
public:
    explicit MemoryWorkbook(int defaultSheets);

    int sheetCount() const override { return static_cast<int>(sheets_.size()); }
    Worksheet& sheet(int index) override { return *sheets_.at(static_cast<std::size_t>(index) - 1); }
    int activeSheetIndex() const override { return active_; }
    Worksheet& addSheetBefore(int index) override;
    Worksheet& addSheet() override;
    void deleteSheet(int index) override;
    std::optional<Failure> saveAs(const std::filesystem::path& path) override;
    std::optional<Failure> saveTo(OutputSink& out) override;

    const std::vector<std::unique_ptr<MemoryWorksheet>>& sheets() const { return sheets_; }

private:
    std::vector<std::unique_ptr<MemoryWorksheet>> sheets_;
    int active_ = 0;    // 1-based, 0 when there is no sheet
    int nextNumber_ = 1;  // for the default names "Tabelle1", "Tabelle2", ...
};

}  // namespace nv
