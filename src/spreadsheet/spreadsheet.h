#pragma once
// The spreadsheet operations that the export needs, behind one interface.
// Rows, columns and sheet indexes count from 1. Cell texts are Windows-1252
// bytes, like every data-set text inside the program.
//
// The implementation in this folder keeps the workbook in memory and writes it
// as an .xlsx file; the interface leaves room for others.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "spreadsheet/outputSink.h"

namespace nv {

// How a column of a file's rows, or a cell, is to be read when the workbook is
// written: General lets numbers and dates be recognised, Text keeps the text
// exactly. Skip, for a file's rows, leaves the field out, so that the fields
// after it move one column left; a cell written with Skip is General.
enum class ColumnType { General, Text, Skip };

class RowSource;
struct CellRef;
struct FilledCell;

// A chart drawn over a sheet's cells: one series, its labels from column
// labelColumn and its values from column valueColumn, rows firstRow to
// lastRow; the series is named by the cell above the first value. Its top
// left corner stands offset pixels right of the top left corner of the cell
// (fromRow, fromColumn); its size is given in pixels (at 96 dpi), whatever
// the widths of the columns it covers.
enum class ChartKind { Columns, Bars, Pie };
struct SheetChart {
    ChartKind kind = ChartKind::Columns;
    std::string title;  // Windows-1252
    int firstRow = 0, lastRow = 0;
    int labelColumn = 0, valueColumn = 0;
    int fromRow = 0, fromColumn = 0, offset = 0;
    int width = 0, height = 0;
};

// How a sheet is shown and printed. Every sheet prints on A4 paper in
// landscape; titleRows, rows 1 to titleRows, stay in view while the rows
// below are scrolled and print at the top of every page; filter puts a
// filter on the last title row over the rows below it; fitToWidth prints the
// sheet one page wide, as many pages high as it needs; a page ends after each
// row of breaksAfter (ascending).
struct SheetLayout {
    int titleRows = 0;
    bool filter = false;
    bool fitToWidth = false;
    std::vector<int> breaksAfter{};
};

class Worksheet {
public:
    virtual ~Worksheet() = default;

    virtual const std::string& name() const = 0;
    virtual void setName(std::string_view name) = 0;

    // The cell's text; an empty cell reads as the empty text.
    virtual std::string cell(int row, int col) const = 0;
    // Writes text into a cell (general format).
    virtual void setCell(int row, int col, std::string_view text) = 0;
    // Writes text into a cell with the given type; Text keeps it exactly as it is.
    virtual void setCell(int row, int col, std::string_view text, ColumnType type) = 0;
    // Writes texts into neighbouring cells of one row, from column col on, all
    // with the given type: the same as one setCell per text, in one step.
    virtual void setCells(int row, int col, std::span<const std::string_view> texts, ColumnType type) = 0;
    // The type of a cell; an empty cell is General.
    virtual ColumnType cellType(int row, int col) const = 0;

    // The last row and column that hold a cell, a note or a bold mark; 0 when none.
    virtual int lastRow() const = 0;
    virtual int lastColumn() const = 0;

    // Rows from row on are made by source when they are needed, mostly while
    // the workbook is written; the sheet keeps no copy of their cells. The
    // rows are looked over once, at once, for the sheet's extent, the widths
    // and what the format cannot hold, in blocks shared out among the cores;
    // progress is told each count of rows looked at, in order, on the calling
    // thread, as the blocks before it are done. A row the source cannot make
    // ends the look with the source's exception, on the calling thread. Once
    // the program is asked to end, the look stops with
    // a failure of kind Interrupted. importedFrom, when not empty, names the
    // file whose line k + 1 made the source's row k, for messages. Cells set
    // at or after row are not kept.
    // look, when given, is shown each row's filled cells (by column) as they
    // are looked over, row k of the source with k counting from 0, by the
    // thread that looks over its block, in no particular order; thread tells
    // which (0 to mostLookOverThreads - 1, 0 the calling thread), so that a
    // look can count into one tally per thread without locks and add the
    // tallies up when attachRows has returned.
    static constexpr int mostLookOverThreads = 16;
    using RowLook = std::function<void(int thread, int k, std::span<const FilledCell> cells)>;
    virtual std::optional<Failure> attachRows(int row, std::shared_ptr<const RowSource> source,
                                              const std::filesystem::path& importedFrom,
                                              const std::function<void(int done)>& progress,
                                              const RowLook& look = {}) = 0;

    // Writes a share (1 is all) into a cell as a number shown as a percentage
    // with one decimal.
    virtual void setPercent(int row, int col, double share) = 0;
    // Whether a cell was written by setPercent.
    virtual bool isPercent(int row, int col) const = 0;

    // Draws a chart over the sheet; charts are drawn in the order added.
    virtual void addChart(SheetChart chart) = 0;

    // Fits every column's width to its contents.
    virtual void autoFitColumns() = 0;

    virtual void setRowBold(int row) = 0;
    virtual bool isRowBold(int row) const = 0;

    // The width of a column in characters as fitted by autoFitColumns; 0 while
    // the column has the default width.
    virtual double columnWidth(int col) const = 0;

    virtual void setLayout(SheetLayout layout) = 0;
    virtual const SheetLayout& layout() const = 0;

    // Gives a cell a hidden note with that text.
    virtual void addHiddenComment(int row, int col, std::string_view text) = 0;
    // The note of a cell; nothing when it has none.
    virtual std::optional<std::string> comment(int row, int col) const = 0;
};

class Workbook {
public:
    virtual ~Workbook() = default;

    virtual int sheetCount() const = 0;
    // The sheet at index (1-based); the reference stays valid until that sheet is deleted.
    virtual Worksheet& sheet(int index) = 0;
    virtual int activeSheetIndex() const = 0;

    // Adds a worksheet before the sheet at index, or before the active sheet;
    // the new sheet becomes the active sheet.
    virtual Worksheet& addSheetBefore(int index) = 0;
    virtual Worksheet& addSheet() = 0;

    // The title of the document's properties (UTF-8); empty for none.
    virtual void setTitle(std::string_view title) = 0;

    // Makes the sheet at index the active sheet.
    virtual void activateSheet(int index) = 0;

    // Deletes the sheet at index; the later sheets move up by one.
    virtual void deleteSheet(int index) = 0;

    // Writes the workbook as a new .xlsx file (created readable by its owner
    // only; an existing file is not overwritten). Values beyond what the format
    // holds are refused before anything is written; on any failure no file is
    // left behind.
    virtual std::optional<Failure> saveAs(const std::filesystem::path& path) = 0;
    // Writes the workbook as .xlsx into an output the caller opened. A failure
    // names no file; after one, what reached out is incomplete.
    virtual std::optional<Failure> saveTo(OutputSink& out) = 0;

    // Told while the workbook is written: the sheet being written (1-based),
    // the last row of it written so far and its last row, and the share of
    // the whole workbook written (0 to 1). Called on the writing thread.
    using WriteProgress = std::function<void(int sheet, int row, int lastRow, double done)>;
    virtual void reportWriting(WriteProgress progress) = 0;
};

// A new, empty in-memory workbook with the given number of default sheets
// ("Tabelle1", "Tabelle2", ...), the first of them active.
std::unique_ptr<Workbook> createWorkbook(int defaultSheets = 1);

}  // namespace nv
