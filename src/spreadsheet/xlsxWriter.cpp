#include "spreadsheet/xlsxWriter.h"

#include <xlsxwriter.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "dataset/codec.h"
#include "dataset/platformFiles.h"
#include "spreadsheet/cellValue.h"
#include "spreadsheet/memoryWorkbook.h"
#include "spreadsheet/numericLocale.h"

namespace nv {
namespace {

constexpr int maxRows = LXW_ROW_MAX;          // 1,048,576
constexpr int maxColumns = LXW_COL_MAX;       // 16,384
constexpr std::size_t maxCellText = 32767;    // characters; one byte is one character here
constexpr std::size_t maxSheetName = 31;
// Above this many bytes of uncompressed sheet text the zip container needs its 64-bit form.
constexpr std::size_t zip64Threshold = std::size_t{3} << 30;

std::string quoted(const std::string& sheetName) { return "\u201E" + cp1252ToUtf8(sheetName) + "\u201C"; }

std::string thousands(long long n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
        out += digits[i];
    }
    return out;
}

char lowerCp1252(char c) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDE && b != 0xD7)) return static_cast<char>(b + 0x20);
    return c;
}

std::string lowerName(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = lowerCp1252(c);
    return out;
}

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
std::optional<std::string> checkLimits(const std::vector<std::unique_ptr<MemoryWorksheet>>& sheets,
                                       std::size_t& textBytes) {
    if (sheets.empty()) return "Die Arbeitsmappe hat keine Tabelle.";
    std::vector<std::string> seen;
    textBytes = 0;
    for (const auto& sheet : sheets) {
        if (auto bad = checkSheetName(sheet->name())) return bad;
        const std::string lower = lowerName(sheet->name());
        for (const auto& other : seen)
            if (other == lower) return "Der Tabellenname " + quoted(sheet->name()) + " kommt mehrfach vor.";
        seen.push_back(lower);

        if (sheet->lastRow() > maxRows)
            return "Die Tabelle " + quoted(sheet->name()) + " hat " + thousands(sheet->lastRow()) +
                   " Zeilen; eine Tabelle fasst höchstens " + thousands(maxRows) + " Zeilen.";
        if (sheet->lastColumn() > maxColumns)
            return "Die Tabelle " + quoted(sheet->name()) + " hat " + thousands(sheet->lastColumn()) +
                   " Spalten; eine Tabelle fasst höchstens " + thousands(maxColumns) + " Spalten.";
        const auto& rows = sheet->rows();
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (int c = 1; c <= rows[r].size(); ++c) {
                const std::size_t length = rows[r].text(c).size();
                textBytes += length + 32;
                if (length > maxCellText)
                    return "Die Zelle in Zeile " + thousands(static_cast<long long>(r) + 1) + ", Spalte " +
                           thousands(c) + " der Tabelle " + quoted(sheet->name()) + " hat " +
                           thousands(static_cast<long long>(length)) + " Zeichen; eine Zelle fasst höchstens " +
                           thousands(maxCellText) + " Zeichen.";
            }
        for (const auto& [at, text] : sheet->comments())
            if (text.size() > maxCellText)
                return "Die Notiz in Zeile " + thousands(at.first) + ", Spalte " + thousands(at.second) +
                       " der Tabelle " + quoted(sheet->name()) + " hat " +
                       thousands(static_cast<long long>(text.size())) + " Zeichen; eine Notiz fasst höchstens " +
                       thousands(maxCellText) + " Zeichen.";
    }
    return std::nullopt;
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
        return ws;
    }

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
};

Failure writeFailure(const std::filesystem::path& path, const std::string& reason) {
    return Failure{displayPath(path), 0, reason};
}

}  // namespace

std::optional<Failure> writeXlsx(const std::vector<std::unique_ptr<MemoryWorksheet>>& sheets, int active,
                                 const std::filesystem::path& path) {
    std::size_t textBytes = 0;
    if (auto refused = checkLimits(sheets, textBytes))
        return writeFailure(path, *refused + "\rDie Arbeitsmappe wurde nicht geschrieben.");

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
        const std::string why = lxw_strerror(streamer.error());
        lxw_workbook_free(wb);
        return discard("Die Arbeitsmappe konnte nicht geschrieben werden: " + why);
    }
    if (activeSheet) worksheet_activate(activeSheet);
    const lxw_error closed = workbook_close(wb);
    if (closed) return discard(std::string("Die Arbeitsmappe konnte nicht geschrieben werden: ") + lxw_strerror(closed));
    return std::nullopt;
}

}  // namespace nv
