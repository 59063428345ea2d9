// The bad-shapes table: files picked for a place of a data set that are no
// data-set file of that place, or whose records would be read wrongly: a
// workbook, UTF-8 text, another place's file, records joined by mixed line
// ends. Every row runs the merge and the export alike through the harness
// (badInputHarness.h), and each refusal through the command line too.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "badInputHarness.h"
#include "base/codec.h"
#include "support/tempFolder.h"

namespace nv::test {
namespace {

namespace fs = std::filesystem;

// The bytes of a ZIP archive as an .xlsx workbook begins: a local file
// header, the name of its first member and compressed bytes.
std::string zipLikeWorkbook() {
    std::string bytes("PK\x03\x04\x14\x00\x06\x00\x08\x00\x00\x00!\x00", 14);
    bytes += std::string(16, '\0') + "[Content_Types].xml";
    std::mt19937 random(3);
    for (int i = 0; i < 6000; ++i) bytes += static_cast<char>(random());
    return bytes;
}

// The file as UTF-8 text, its field separators left single bytes when keepSeparators.
void toUtf8(const fs::path& file, bool keepSeparators) {
    std::string out;
    for (const char c : readBytes(file)) out += keepSeparators && c == sep[0] ? sep : cp1252ToUtf8(std::string(1, c));
    writeBytes(file, out);
}

// The lines of a CR LF file (1-based) that end in a bare LF instead.
void bareLfAfter(const fs::path& file, std::initializer_list<std::size_t> lines) {
    std::string text = readBytes(file);
    std::size_t at = 0;
    for (std::size_t line = 1; line <= std::max(lines); ++line) {
        at = text.find("\r\n", at);
        if (std::find(lines.begin(), lines.end(), line) != lines.end()) text.erase(at, 1);
        else at += 2;
    }
    writeBytes(file, text);
}

const std::vector<BadInputCase>& badShapesTable() {
    static const std::string mixed =
        "Die Datei mischt Zeilenenden: diese Zeile enthält weitere Datensätze, die nur mit LF statt mit CR LF enden; "
        "sie würden alle als ein einziger Datensatz gelesen. Bitte die Datei mit einheitlichen Zeilenenden CR LF "
        "speichern.";
    static const std::string utf8 = "Die Datei ist als UTF-8-Text gespeichert: die Zeile enthält ";
    static const std::string ansi =
        "Datenmengen-Dateien sind Windows-1252-Text; bitte die Datei im ANSI-Zeichensatz speichern.";
    static const auto both = [](fs::path DataSet::*file, std::size_t line, std::vector<std::string> shown) {
        return std::pair{refused(file, line, shown), refused(file, line, shown)};
    };
    static const auto row = [](const char* name, auto spoil, std::pair<Expect, Expect> expected) {
        return BadInputCase{name, spoil, expected.first, expected.second};
    };
    static const std::vector<BadInputCase> cases = {
        row("an .xlsx workbook picked as betrDat",
            [](DataSet& s, auto&, auto&) {
                s.betrDat = s.folder / "export-05032026_1.xlsx";
                writeBytes(s.betrDat, zipLikeWorkbook());
            },
            both(&DataSet::betrDat, 1,
                 {"Die als betrDat gewählte Datei ist keine Textdatei, sondern ein ZIP-Archiv (etwa eine Arbeitsmappe "
                  ".xlsx). Eine Datenmenge besteht aus den Textdateien kernDat.txt, betrDat.txt und diagDat.txt; bitte "
                  "die richtige Datei wählen."})),
        row("UTF-8 text with the separator as C2 B7",
            [](DataSet& s, auto&, auto&) { toUtf8(s.diagDat, false); },
            both(&DataSet::diagDat, 1, {utf8 + "das Feldtrennzeichen „·“ als zwei Bytes (C2 B7). " + ansi})),
        row("UTF-8 letters between single-byte separators",
            [](DataSet& s, auto&, auto&) {
                replaceLine(s.kernDat, 1, "T1" + sep + "1" + sep + "1" + sep + "Meier" + sep + "Jan" + sep + "Weg 1" + sep +
                                              "12345" + sep + "Stadt" + sep + "1" + sep + "01.01.1990" + sep);
                toUtf8(s.kernDat, true);
            },
            // Line 2 of the generated kernDat holds the name "Zögerlich".
            both(&DataSet::kernDat, 2, {utf8 + "„ö“ als zwei Bytes (C3 B6). " + ansi})),
        row("a kernDat in the betrDat place",
            [](DataSet& s, auto&, auto&) { writeBytes(s.betrDat, readBytes(s.kernDat)); },
            both(&DataSet::betrDat, 1,
                 {"Die als betrDat gewählte Datei ist eine kernDat-Datei: ihre Zeilen haben 11 Felder, betrDat-Zeilen "
                  "haben 192. Bitte die Dateien den richtigen Feldern zuordnen."})),
        row("a betrDat as diagDat",
            [](DataSet& s, auto&, auto&) { writeBytes(s.diagDat, readBytes(s.betrDat)); },
            both(&DataSet::diagDat, 1,
                 {"Die als diagDat gewählte Datei ist eine betrDat-Datei: ihre Zeilen haben 192 Felder, diagDat-Zeilen "
                  "haben 246. Bitte die Dateien den richtigen Feldern zuordnen."})),
        row("CR LF lines with some ending in a bare LF",
            [](DataSet& s, auto&, auto&) { bareLfAfter(s.betrDat, {3, 4}); },
            both(&DataSet::betrDat, 3, {mixed})),
        row("LF-only lines with one stray CR in a memo",
            [](DataSet& s, auto&, auto&) {
                std::string text = readBytes(s.kernDat);
                std::erase(text, '\r');
                // A CR in the name of line 6, "Te\rstmann": CR becomes the line end, lines 1 to 6 one record.
                std::size_t at = 0;
                for (int line = 1; line < 6; ++line) at = text.find('\n', at) + 1;
                for (int field = 0; field < 3; ++field) at = text.find(sep, at) + 1;
                text.insert(at + 2, 1, '\r');
                writeBytes(s.kernDat, text);
            },
            both(&DataSet::kernDat, 1, {mixed})),
    };
    return cases;
}

class BadShapes : public testing::Test {
protected:
    TempFolder dir;
};

TEST_F(BadShapes, FilesOfTheWrongShapeAreRefusedAtTheirLine) { runBadInputTable(badShapesTable(), dir.path(), false); }

}  // namespace
}  // namespace nv::test
