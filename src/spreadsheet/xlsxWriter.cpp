#include "spreadsheet/xlsxWriter.h"

#include <xlsxwriter.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <string>

#include "base/codec.h"
#include "base/text.h"
#include "dataset/platformFiles.h"
#include "spreadsheet/cellValue.h"
#include "spreadsheet/memoryWorkbook.h"
#include "spreadsheet/numericLocale.h"

namespace nv {
namespace {

constexpr int maxRows = sheetRows;
constexpr int maxColumns = sheetColumns;
constexpr std::size_t maxCellText = cellCharacters;
static_assert(sheetRows == LXW_ROW_MAX && sheetColumns == LXW_COL_MAX);
constexpr std::size_t maxSheetName = 31;
// Above this many bytes of uncompressed sheet text the zip container needs its 64-bit form.
constexpr std::size_t zip64Threshold = std::size_t{3} << 30;

std::string quoted(const std::string& sheetName) { return "\u201E" + cp1252ToUtf8(sheetName) + "\u201C"; }

std::optional<std::string> checkSheetName(const std::string& name) {
    const std::string why = "Der Tabellenname " + quoted(name) + " ist nicht zulässig: ";
    if (name.empty()) return "Eine Tabelle hat keinen Namen.";
    if (name.size() > maxSheetName) return why + "er hat mehr als 31 Zeichen.";
    if (name.find_first_of("[]:*?/\\") != std::string::npos)
        return why + "er enthält eines der Zeichen [ ] : * ? / \\.";
    if (name.front() == '\'' || name.back() == '\'') return why + "er beginnt oder endet mit einem Apostroph.";
    return std::nullopt;
}

// Everything the format cannot hold is refused here, before the file exists.
// A failure without a file concerns the workbook itself. Too long a cell is
// looked for in every sheet, so that one that came from a data-set file is
// told by that file and line rather than by the sheet it was copied into.
std::optional<Failure> checkLimits(const std::vector<std::unique_ptr<MemoryWorksheet>>& sheets,
                                   std::size_t& textBytes) {
    const auto refuse = [](std::string reason) { return std::optional<Failure>(Failure{{}, 0, std::move(reason)}); };
    if (sheets.empty()) return refuse("Die Arbeitsmappe hat keine Tabelle.");
    std::optional<Failure> tooLong;
    std::vector<std::string> seen;
    textBytes = 0;
    for (const auto& sheet : sheets) {
        if (auto bad = checkSheetName(sheet->name())) return refuse(*bad);
        const std::string lower = lowerCp1252(sheet->name());
        for (const auto& other : seen)
            if (other == lower) return refuse("Der Tabellenname " + quoted(sheet->name()) + " kommt mehrfach vor.");
        seen.push_back(lower);

        if (sheet->lastRow() > maxRows)
            return refuse("Die Tabelle " + quoted(sheet->name()) + " hat " + groupedNumber(sheet->lastRow()) +
                          " Zeilen; eine Tabelle fasst höchstens " + groupedNumber(maxRows) + " Zeilen.");
        if (sheet->lastColumn() > maxColumns)
            return refuse("Die Tabelle " + quoted(sheet->name()) + " hat " + groupedNumber(sheet->lastColumn()) +
                          " Spalten; eine Tabelle fasst höchstens " + groupedNumber(maxColumns) + " Spalten.");
        const auto& rows = sheet->rows();
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (int c = 1; c <= rows[r].size(); ++c) {
                const std::size_t length = rows[r].text(c).size();
                textBytes += length + 32;
                if (length <= maxCellText || (tooLong && tooLong->line > 0)) continue;
                const int row = static_cast<int>(r) + 1;
                const std::string limit = groupedNumber(static_cast<long long>(length)) +
                                          " Zeichen; eine Zelle fasst höchstens " + groupedNumber(maxCellText) +
                                          " Zeichen.";
                // A cell from a text import is told by the file and line it came from.
                if (const ImportedRows* from = sheet->importedRow(row))
                    tooLong = Failure{displayPath(from->path), static_cast<std::size_t>(row - from->first) + 1,
                                      "Ein Feld der Zeile hat " + limit};
                else if (!tooLong)
                    tooLong = Failure{{}, 0, "Die Zelle in Zeile " + groupedNumber(row) + ", Spalte " +
                                                 groupedNumber(c) + " der Tabelle " + quoted(sheet->name()) +
                                                 " hat " + limit};
            }
        for (const auto& [at, text] : sheet->comments())
            if (text.size() > maxCellText)
                return refuse("Die Notiz in Zeile " + groupedNumber(at.first) + ", Spalte " +
                              groupedNumber(at.second) + " der Tabelle " + quoted(sheet->name()) + " hat " +
                              groupedNumber(static_cast<long long>(text.size())) +
                              " Zeichen; eine Notiz fasst höchstens " + groupedNumber(maxCellText) + " Zeichen.");
    }
    return tooLong;
}

// What went wrong in the library, in German.
std::string describeLibraryError(lxw_error e) {
    switch (e) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED: return "Zu wenig Arbeitsspeicher.";
    case LXW_ERROR_CREATING_XLSX_FILE: return "Die Datei kann nicht angelegt werden.";
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
        return "Eine Zwischendatei im Ordner für temporäre Dateien kann nicht geschrieben oder gelesen werden; "
               "vielleicht ist der Datenträger voll.";
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE:
    case LXW_ERROR_ZIP_BAD_ZIP_FILE:
        return "Die Datei kann nicht vollständig geschrieben werden; vielleicht ist der Datenträger voll.";
    default: return "Interner Fehler beim Schreiben (Nummer " + std::to_string(static_cast<int>(e)) + ").";
    }
}

std::string nativeName(const std::filesystem::path& path) {
#ifdef _WIN32
    return displayPath(path);  // the library takes UTF-8 names on Windows
#else
    return path.string();
#endif
}

// Streams the sheets into the library's workbook, rows in order as the
// constant-memory mode demands. Returns the first error of the library.
class SheetStreamer {
public:
    explicit SheetStreamer(lxw_workbook* wb) : wb_(wb) {
        bold_ = workbook_add_format(wb);
        date_ = workbook_add_format(wb);
        boldDate_ = workbook_add_format(wb);
        if (!bold_ || !date_ || !boldDate_) {
            error_ = LXW_ERROR_MEMORY_MALLOC_FAILED;
            return;
        }
        format_set_bold(bold_);
        format_set_num_format(date_, "DD.MM.YYYY");
        format_set_bold(boldDate_);
        format_set_num_format(boldDate_, "DD.MM.YYYY");
    }

    lxw_error error() const { return error_; }

    lxw_worksheet* write(const MemoryWorksheet& sheet) {
        if (error_) return nullptr;
        lxw_worksheet* ws = workbook_add_worksheet(wb_, cp1252ToUtf8(sheet.name()).c_str());
        if (!ws) {
            error_ = LXW_ERROR_SHEETNAME_ALREADY_USED;
            return nullptr;
        }
        writeWidths(ws, sheet.widths());
        const auto& rows = sheet.rows();
        const auto& comments = sheet.comments();
        auto note = comments.begin();
        lxw_comment_options hidden{};
        hidden.visible = LXW_COMMENT_DISPLAY_HIDDEN;
        const int last = sheet.lastRow();
        for (int r = 1; r <= last && !error_; ++r) {
            const bool bold = sheet.isRowBold(r);
            const auto row0 = static_cast<lxw_row_t>(r - 1);
            if (bold) check(worksheet_set_row(ws, row0, LXW_DEF_ROW_HEIGHT, bold_));
            if (static_cast<std::size_t>(r) <= rows.size()) writeCells(ws, row0, rows[r - 1], bold);
            for (; note != comments.end() && note->first.first == r && !error_; ++note)
                check(worksheet_write_comment_opt(ws, row0, static_cast<lxw_col_t>(note->first.second - 1),
                                                  cp1252ToUtf8(note->second).c_str(), &hidden));
        }
        written_.push_back(ws);
        return ws;
    }

    const std::vector<lxw_worksheet*>& written() const { return written_; }

private:
    void check(lxw_error e) {
        if (e && !error_) error_ = e;
    }

    void writeWidths(lxw_worksheet* ws, const std::vector<double>& widths) {
        std::size_t c = 0;
        while (c < widths.size()) {
            std::size_t end = c;
            while (end + 1 < widths.size() && widths[end + 1] == widths[c]) ++end;
            if (widths[c] > 0)
                check(worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(end), widths[c],
                                           nullptr));
            c = end + 1;
        }
    }

    void writeCells(lxw_worksheet* ws, lxw_row_t row0, const PackedRow& row, bool bold) {
        for (int c = 1; c <= row.size() && !error_; ++c) {
            const std::string_view text = row.text(c);
            if (text.empty()) continue;
            const auto col0 = static_cast<lxw_col_t>(c - 1);
            const CellValue value = row.isText(c) ? CellValue{} : classifyGeneral(text);
            switch (value.kind) {
            case CellValue::Kind::Number:
                check(worksheet_write_number(ws, row0, col0, value.number, bold ? bold_ : nullptr));
                break;
            case CellValue::Kind::Date: {
                lxw_datetime date{value.year, value.month, value.day, 0, 0, 0.0};
                check(worksheet_write_datetime(ws, row0, col0, &date, bold ? boldDate_ : date_));
                break;
            }
            case CellValue::Kind::Text:
                utf8_ = cp1252ToUtf8(text);
                check(worksheet_write_string(ws, row0, col0, utf8_.c_str(), bold ? bold_ : nullptr));
                break;
            }
        }
    }

    lxw_workbook* wb_;
    lxw_format* bold_ = nullptr;
    lxw_format* date_ = nullptr;
    lxw_format* boldDate_ = nullptr;
    lxw_error error_ = LXW_NO_ERROR;
    std::string utf8_;
    std::vector<lxw_worksheet*> written_;
};

// The temporary file into which the library streams a sheet's rows in its
// constant-memory mode; null when there is none. The library's public API has
// no accessor for it: this reads the worksheet's own field, as laid out in
// libxlsxwriter 1.1.4 (Debian 12), the one place that does.
std::FILE* streamedRowsFile(lxw_worksheet* ws) { return ws->optimize_tmpfile; }

// The library streams each sheet's rows into a temporary file and does not
// check those writes: a full disk would give a cut-off sheet in a workbook
// that seems fine. So the streamed files are flushed and checked here, and
// the room for the copy of the largest one that closing the workbook makes
// beside them is checked as well.
std::optional<std::string> checkTemporaryFiles(const std::vector<lxw_worksheet*>& sheets) {
    const std::string full = "Der Datenträger für temporäre Dateien ist voll oder die Datei wäre zu groß.";
    std::uintmax_t largest = 0;
    std::FILE* any = nullptr;
    for (lxw_worksheet* ws : sheets) {
        std::FILE* f = streamedRowsFile(ws);
        if (!f) continue;
        if (std::fflush(f) != 0 || std::ferror(f)) return full;
        const long size = std::ftell(f);
        if (size < 0) return full;
        largest = std::max<std::uintmax_t>(largest, static_cast<std::uintmax_t>(size));
        any = f;
    }
    constexpr std::uintmax_t margin = 1 << 20;  // the sheet's head and foot, and the library's smaller parts
    if (any && roomBeside(any) < largest + margin) return full;
    return std::nullopt;
}

Failure writeFailure(const std::filesystem::path& path, const std::string& reason) {
    return Failure{displayPath(path), 0, reason};
}

}  // namespace

std::optional<Failure> writeXlsx(const std::vector<std::unique_ptr<MemoryWorksheet>>& sheets, int active,
                                 const std::filesystem::path& path) {
    std::size_t textBytes = 0;
    if (auto refused = checkLimits(sheets, textBytes)) {
        refused->reason += "\rDie Arbeitsmappe wurde nicht geschrieben.";
        if (refused->file.empty()) refused->file = displayPath(path);
        return refused;
    }

    CNumericLocale numbers;
    if (!numbers.active())
        return writeFailure(path, "Das Zahlenformat für die Arbeitsmappe kann nicht eingestellt werden.");

    // Claim the name: a new file, readable by its owner only. The library then
    // writes into it; on any failure it is removed again.
    std::FILE* claim = createPrivateFile(path);
    if (!claim) return writeFailure(path, "Die Arbeitsmappe kann nicht angelegt werden. " + describeErrno(errno));
    std::fclose(claim);
    auto discard = [&](const std::string& reason) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        return writeFailure(path, reason);
    };

    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = textBytes > zip64Threshold ? LXW_TRUE : LXW_FALSE;
    const std::string name = nativeName(path);
    lxw_workbook* wb = workbook_new_opt(name.c_str(), &options);
    if (!wb) return discard("Die Arbeitsmappe kann nicht angelegt werden (zu wenig Speicher oder kein Platz für Zwischendateien).");

    SheetStreamer streamer(wb);
    lxw_worksheet* activeSheet = nullptr;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        lxw_worksheet* ws = streamer.write(*sheets[i]);
        if (static_cast<int>(i) + 1 == active) activeSheet = ws;
    }
    if (streamer.error()) {
        const std::string why = describeLibraryError(streamer.error());
        lxw_workbook_free(wb);
        return discard("Die Arbeitsmappe konnte nicht geschrieben werden. " + why);
    }
    if (activeSheet) worksheet_activate(activeSheet);
    if (auto why = checkTemporaryFiles(streamer.written())) {
        lxw_workbook_free(wb);
        return discard("Die Arbeitsmappe konnte nicht geschrieben werden. " + *why);
    }
    const lxw_error closed = workbook_close(wb);
    if (closed) return discard("Die Arbeitsmappe konnte nicht geschrieben werden. " + describeLibraryError(closed));
    return std::nullopt;
}

}  // namespace nv
