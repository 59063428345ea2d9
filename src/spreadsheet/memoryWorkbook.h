#pragma once
// The in-memory workbook behind the spreadsheet interface. Each sheet keeps its
// rows packed (see packedRow.h); bold rows, notes and fitted widths are kept
// beside them. The xlsx writer reads the sheets through the accessors below.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <utility>

#include "spreadsheet/packedRow.h"
#include "spreadsheet/rowSource.h"
#include "spreadsheet/sheetLimits.h"
#include "spreadsheet/spreadsheet.h"

namespace nv {

// Rows that a text import filled: sheet row first holds line 1 of path.
struct ImportedRows {
    int first = 0;
    int last = 0;
    std::filesystem::path path;
};

// What a look over the rows of a row source found.
struct StreamedRows {
    std::shared_ptr<const RowSource> source;
    int first = 0;                       // the sheet row of the source's row 0
    int firstFilled = 0, lastFilled = 0;  // sheet rows with cells; 0 when none
    int firstColumn = 0, lastColumn = 0;  // over those rows; 0 when none
    std::vector<std::size_t> longest;     // longest text per column, index col - 1
    // Rows are kept in groups of rowsPerGroup from the source's row 0: per
    // group a word with a bit for each row that holds a cell, and the group's
    // weight (about the bytes of its rows' XML), a few bytes per row group
    // instead of a count per row.
    static constexpr int rowsPerGroup = 64;
    std::vector<std::uint64_t> filled;
    std::vector<std::uint64_t> groupWeights;
    std::size_t xmlBound = 0;             // of all its rows, as rowsXmlBound counts
    // The first cell beyond what a cell holds, by rows then columns; 0 when none.
    int tooLongRow = 0, tooLongColumn = 0;
    std::size_t tooLongLength = 0;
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

    void autoFitColumns() override;
    void setRowBold(int row) override;
    bool isRowBold(int row) const override;
    double columnWidth(int col) const override;
    void addHiddenComment(int row, int col, std::string_view text) override;
    std::optional<std::string> comment(int row, int col) const override;
    std::optional<Failure> attachRows(int row, std::shared_ptr<const RowSource> source,
                                      const std::filesystem::path& importedFrom,
                                      const std::function<void(int done)>& progress,
                                      const RowLook& look = {}) override;
    void setPercent(int row, int col, double share) override;
    bool isPercent(int row, int col) const override;
    void addChart(SheetChart chart) override { charts_.push_back(std::move(chart)); }
    void setLayout(SheetLayout layout) override { layout_ = std::move(layout); }
    const SheetLayout& layout() const override { return layout_; }

    // For the writer.
    const std::vector<PackedRow>& rows() const { return rows_; }
    // Notes by (row, column), in the order of rows, then columns.
    const std::map<std::pair<int, int>, std::string>& comments() const { return comments_; }
    const std::vector<double>& widths() const { return widths_; }
    const std::vector<bool>& boldRows() const { return bold_; }
    // Cells written by setPercent, as (row, column).
    const std::set<std::pair<int, int>>& percentCells() const { return percents_; }
    const std::vector<SheetChart>& charts() const { return charts_; }
    // The text import that filled a row, if one did.
    const ImportedRows* importedRow(int row) const;
    // The rows made by a row source, if any: rows from streamed()->first on.
    const StreamedRows* streamed() const { return streamed_ ? &*streamed_ : nullptr; }
    // The cells of a row, stored or made: views valid until the next call
    // with the same out and scratch. Safe from several threads at once.
    void rowCells(int row, std::vector<CellRef>& out, std::string& scratch) const;
    // The same row's cells that hold text, in the order of their columns (see RowSource::filledCells).
    void rowFilledCells(int row, std::vector<FilledCell>& out, std::vector<CellRef>& dense, std::string& scratch) const;
    // Whether a row holds any cell.
    bool rowFilled(int row) const;
    // About the bytes of a row's XML, for sharing the rows out among the
    // writer's pieces; a made row has the average of its group of rows.
    std::size_t rowWeight(int row) const;

private:
    PackedRow& rowAt(int row);

    std::string name_;
    std::vector<PackedRow> rows_;                              // index row - 1
    std::vector<bool> bold_;                                   // index row - 1
    std::vector<double> widths_;                               // index col - 1; 0 = default
    std::map<std::pair<int, int>, std::string> comments_;      // (row, col) -> text
    std::set<std::pair<int, int>> percents_;                   // (row, col)
    std::vector<SheetChart> charts_;
    SheetLayout layout_;
    std::vector<ImportedRows> imports_;
    std::optional<StreamedRows> streamed_;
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
    void activateSheet(int index) override {
        if (index >= 1 && index <= sheetCount()) active_ = index;
    }
    void deleteSheet(int index) override;
    std::optional<Failure> saveAs(const std::filesystem::path& path) override;
    std::optional<Failure> saveTo(OutputSink& out) override;
    void reportWriting(WriteProgress progress) override { progress_ = std::move(progress); }
    void setTitle(std::string_view title) override { title_ = title; }

    const std::vector<std::unique_ptr<MemoryWorksheet>>& sheets() const { return sheets_; }

private:
    std::vector<std::unique_ptr<MemoryWorksheet>> sheets_;
    int active_ = 0;    // 1-based, 0 when there is no sheet
    int nextNumber_ = 1;  // for the default names "Tabelle1", "Tabelle2", ...
    WriteProgress progress_;
    std::string title_;
};

}  // namespace nv
