/*
 * Decides, before a byte of the workbook is written, whether its sheets fit the format, and words
 * the refusal in German when they don't. The check goes sheet by sheet through name, extent, cells
 * and notes. The first fault of a name, an extent or a note ends it at once, while an overlong
 * cell is only remembered until every sheet has passed. Two further functions only word the
 * messages for a line or field beyond the sheet's edge; their callers do the comparing.
 */
#include "spreadsheet/workbookLimits.h"

#include <string>

#include "base/codec.h"
#include "base/text.h"
#include "spreadsheet/memoryWorkbook.h"

namespace nv {
namespace {

constexpr int maxRows = sheetRows;
constexpr int maxColumns = sheetColumns;
constexpr std::size_t maxCellText = cellCharacters;
// Counted in bytes, which equals characters because names are Windows-1252. The refusal text
// spells out 31 itself, so both must change together.
constexpr std::size_t maxSheetName = 31;

// The end of every refusal of something the sheet cannot hold.
std::string holdsAtMost(int most, const char* what) {
    return "eine Tabelle fasst höchstens " + groupedNumber(most) + " " + what + ".";
}

std::string quoted(const std::string& sheetName) { return "\u201E" + cp1252ToUtf8(sheetName) + "\u201C"; }

// Gives the reason a name is refused, or nothing. The empty name is handled first because front()
// and back() below need at least one character.
std::optional<std::string> checkSheetName(const std::string& name) {
    const std::string why = "Der Tabellenname " + quoted(name) + " ist nicht zulässig: ";
    if (name.empty()) return "Eine Tabelle hat keinen Namen.";
    if (name.size() > maxSheetName) return why + "er hat mehr als 31 Zeichen.";
    if (name.find_first_of("[]:*?/\\") != std::string::npos)
        return why + "er enthält eines der Zeichen [ ] : * ? / \\.";
    if (name.front() == '\'' || name.back() == '\'') return why + "er beginnt oder endet mit einem Apostroph.";
    // Without the cast, a signed char would make bytes from 0x80 on, such as umlauts, negative and
    // so count them as control characters.
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20) return why + "er enthält ein Steuerzeichen.";
    return std::nullopt;
}

}  // namespace

std::string lineBeyondLastRow(long long sheetRow) {
    return "Die Datei hat mehr Zeilen, als eine Tabelle fasst: diese Zeile käme in Tabellenzeile " +
           groupedNumber(sheetRow) + "; " + holdsAtMost(maxRows, "Zeilen");
}

// Field and column are passed separately because skipped fields move later ones left: with one
// field skipped before it, field 5 lands in column 4.
std::string fieldBeyondLastColumn(std::size_t lineFields, std::size_t field, std::size_t column) {
    return "Die Zeile hat " + groupedNumber(static_cast<long long>(lineFields)) + " Felder; ihr Feld " +
           groupedNumber(static_cast<long long>(field)) + " käme in Spalte " +
           groupedNumber(static_cast<long long>(column)) + ", " + holdsAtMost(maxColumns, "Spalten");
}

// Too long a cell is looked for in every sheet, so that one that came from a
// data-set file is told by that file and line rather than by the sheet it was
// copied into.
std::optional<Failure> checkWorkbookLimits(const std::vector<std::unique_ptr<MemoryWorksheet>>& sheets) {
    const auto refuse = [](std::string reason) { return std::optional<Failure>(Failure{{}, 0, std::move(reason)}); };
    if (sheets.empty()) return refuse("Die Arbeitsmappe hat keine Tabelle.");
    std::optional<Failure> tooLong;
    std::vector<std::string> seen;
    for (const auto& sheet : sheets) {
        if (auto bad = checkSheetName(sheet->name())) return refuse(*bad);
        // Names are compared in lower case, so "Daten" and "DATEN" count as the same name.
        const std::string lower = lowerCp1252(sheet->name());
        for (const auto& other : seen)
            if (other == lower) return refuse("Der Tabellenname " + quoted(sheet->name()) + " kommt mehrfach vor.");
        seen.push_back(lower);

        // The last row and column also count notes and bold marks, so a mark without any cell can
        // exceed the limit.
        if (sheet->lastRow() > maxRows)
            return refuse("Die Tabelle " + quoted(sheet->name()) + " hat " + groupedNumber(sheet->lastRow()) +
                          " Zeilen; " + holdsAtMost(maxRows, "Zeilen"));
        if (sheet->lastColumn() > maxColumns)
            return refuse("Die Tabelle " + quoted(sheet->name()) + " hat " + groupedNumber(sheet->lastColumn()) +
                          " Spalten; " + holdsAtMost(maxColumns, "Spalten"));
        const auto& rows = sheet->rows();
        const auto tooLongCell = [&](int row, int c, std::size_t length) {
            if (length <= maxCellText || (tooLong && tooLong->line > 0)) return;
            const std::string limit = groupedNumber(static_cast<long long>(length)) +
                                      " Zeichen; eine Zelle fasst höchstens " + groupedNumber(maxCellText) +
                                      " Zeichen.";
            // A cell from a text import is told by the file and line it came from.
            if (const ImportedRows* from = sheet->importedRow(row))
                tooLong = Failure{displayPath(from->path), static_cast<std::size_t>(row - from->first) + 1,
                                  "Ein Feld der Zeile hat " + limit};
            else if (!tooLong)
                tooLong = Failure{{}, 0, "Die Zelle in Zeile " + groupedNumber(row) + ", Spalte " + groupedNumber(c) +
                                             " der Tabelle " + quoted(sheet->name()) + " hat " + limit};
        };
        const StreamedRows* streamed = sheet->streamed();
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const int row = static_cast<int>(r) + 1;
            // Rows from here on come from the source; walking them would mean making them again,
            // so their overlong cell is taken from the record below.
            if (streamed && row >= streamed->first) break;
            for (int c = 1; c <= rows[r].size(); ++c) tooLongCell(row, c, rows[r].text(c).size());
        }
        if (streamed && streamed->tooLongRow > 0)
            tooLongCell(streamed->tooLongRow, streamed->tooLongColumn, streamed->tooLongLength);
        for (const auto& [at, text] : sheet->comments())
            if (text.size() > maxCellText)
                return refuse("Die Notiz in Zeile " + groupedNumber(at.first) + ", Spalte " +
                              groupedNumber(at.second) + " der Tabelle " + quoted(sheet->name()) + " hat " +
                              groupedNumber(static_cast<long long>(text.size())) +
                              " Zeichen; eine Notiz fasst höchstens " + groupedNumber(maxCellText) + " Zeichen.");
    }
    // Reached only when nothing else was refused, so a bad name in the last sheet is told before
    // an overlong cell in the first.
    return tooLong;
}

}  // namespace nv
