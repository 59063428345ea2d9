// Workbooks written by our writer, read back by an independent reader
// (openpyxl through readXlsx.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "spreadsheet/chartXml.h"
#include "spreadsheet/spreadsheet.h"
#include "support/dataSets.h"
#include "readerSupport.h"
#include "support/platformChecks.h"
#include "support/tempFolder.h"

namespace {

using nv::ColumnType;
using nv::test::joined;
using nv::test::readBack;
using nv::test::readByLibreOffice;
using nv::test::rec;

// Builds one workbook that touches many features, saves it, then looks for each expected fact
// among the lines the reader prints. The references first and kern are used again after further
// sheets were added, so adding a sheet must not move those already there.
TEST(XlsxRoundTrip, SheetsValuesTypesBoldRowsNotesAndUmlauts) {
    nv::test::TempFolder tmp;
    auto wb = nv::createWorkbook(0);
    auto& first = wb->addSheet();
    first.setName("Auswertung");
    auto& kern = wb->addSheetBefore(2);
    kern.setName("KernDat");
    // With two sheets present, position 3 is one past the last, so the sheet is appended rather
    // than put in front of another.
    wb->addSheetBefore(3).setName(rec("Übersicht"));  // the active sheet: third of three

    // General lets the text decide: a decimal comma or plain integer becomes a number, a valid
    // day.month.year a date. Leading zeros ("007"), a decimal point ("1.5"), an impossible date
    // ("31.02.2020") and a formula-like start ("=1+2") stay strings. Text keeps even "42" a
    // string.
    const struct {
        const char* cell;
        const char* text;  // UTF-8
        ColumnType type;
    } cells[] = {
        {"A2", "42", ColumnType::General},          {"B2", "3,5", ColumnType::General},
        {"C2", "-17", ColumnType::General},         {"D2", "007", ColumnType::General},
        {"E2", "01067", ColumnType::General},       {"F2", "=1+2", ColumnType::General},
        {"G2", "+x", ColumnType::General},          {"H2", "-x", ColumnType::General},
        {"I2", "@x", ColumnType::General},          {"J2", "24.12.1980", ColumnType::General},
        {"K2", "31.02.2020", ColumnType::General},  {"L2", "Müller·Jürgen €", ColumnType::General},
        {"M2", "10.2", ColumnType::Text},           {"N2", "42", ColumnType::Text},
        {"O2", "1.5", ColumnType::General},
    };
    first.setCell(1, 1, "fallnr");
    first.setCell(1, 2, "07.03.1975");
    first.setRowBold(1);
    // Only the letter of the name is used: 'A' gives column 1, 'O' column 15. The row is fixed at
    // 2, and names past column Z would not work here.
    for (const auto& c : cells) first.setCell(2, c.cell[0] - 'A' + 1, rec(c.text), c.type);
    first.addHiddenComment(1, 1, rec("Überwiegende Konsumart"));
    // C3 has no value and row 3 no cells at all, so this note must be written without a cell to
    // hang on.
    first.addHiddenComment(3, 3, "Riskanter Konsum");
    first.autoFitColumns();
    kern.setCell(1, 1, "kernID");
    // The literal is split because a hex escape takes every hex digit that follows: "\x01b" would
    // be the single character 0x1B. The control character is expected back as the replacement
    // character U+FFFD.
    wb->setTitle("Datenmenge a\x01" "b & <c>");  // a folder's name may hold a control character

    const auto path = tmp / "mappe.xlsx";
    const auto failure = wb->saveAs(path);
    ASSERT_FALSE(failure) << failure->message();

    // Needs no outside reader, so it stands before the skip and also runs where the readers are
    // not installed.
    EXPECT_TRUE(nv::test::isOwnerOnly(path));

    NV_SKIP_WITHOUT_READERS();
    const auto lines = readBack(path);
    // Fields are separated by tabs. The last field of a cell line is its bold flag: 1 in row 1, 0
    // in row 2. Numbers and dates carry their number format after the value, so "3,5" is expected
    // as "3.5 0.0".
    const char* expected[] = {
        "sheets\tAuswertung\tKernDat\tÜbersicht",
        "active\tÜbersicht",
        "titles\tAuswertung\tKernDat\tÜbersicht",
        "title\tDatenmenge a�b & <c>",
        "cell\tAuswertung\tA1\tstr\tfallnr\t1",
        "cell\tAuswertung\tB1\tdate\t1975-03-07 DD\\.MM\\.YYYY\t1",
        "cell\tAuswertung\tA2\tnum\t42\t0",
        "cell\tAuswertung\tB2\tnum\t3.5 0.0\t0",
        "cell\tAuswertung\tC2\tnum\t-17\t0",
        "cell\tAuswertung\tD2\tstr\t007\t0",
        "cell\tAuswertung\tE2\tstr\t01067\t0",
        "cell\tAuswertung\tF2\tstr\t=1+2\t0",
        "cell\tAuswertung\tG2\tstr\t+x\t0",
        "cell\tAuswertung\tH2\tstr\t-x\t0",
        "cell\tAuswertung\tI2\tstr\t@x\t0",
        "cell\tAuswertung\tJ2\tdate\t1980-12-24 DD\\.MM\\.YYYY\t0",
        "cell\tAuswertung\tK2\tstr\t31.02.2020\t0",
        "cell\tAuswertung\tL2\tstr\tMüller·Jürgen €\t0",
        "cell\tAuswertung\tM2\tstr\t10.2\t0",
        "cell\tAuswertung\tN2\tstr\t42\t0",
        "cell\tAuswertung\tO2\tstr\t1.5\t0",
        "cell\tKernDat\tA1\tstr\tkernID\t0",
        "comment\tAuswertung\tA1\t1\tÜberwiegende Konsumart",
        "comment\tAuswertung\tC3\t1\tRiskanter Konsum",
    };
    // The lines form a set, so the count is 0 or 1. Lines that are not expected go unnoticed here;
    // they only show up in the failure text.
    for (const char* line : expected) EXPECT_EQ(lines.count(line), 1u) << line << "\nread back:\n" << joined(lines);
    const auto created = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("created\t", 0) == 0; });
    ASSERT_NE(created, lines.end()) << joined(lines);
    // The date depends on the day of the run, so only its length is compared: "created", a tab and
    // ten characters.
    EXPECT_EQ(created->size(), std::string("created\tyyyy-mm-dd").size()) << *created;

    // Fitted widths: the widest text (L) gives the widest column.
    std::map<std::string, double> widths;
    for (const auto& l : lines)
        if (l.rfind("width\tAuswertung\t", 0) == 0) {
            const auto tab = l.rfind('\t');
            // 17 is the length of "width", a tab, "Auswertung" and a tab. What lies between there
            // and the last tab is the column's letter, and the number follows that tab.
            widths[l.substr(17, tab - 17)] = std::stod(l.substr(tab + 1));
        }
    // Checked first because operator[] would insert a missing "L" with width 0, and the
    // comparisons below would then blame the wrong thing.
    ASSERT_EQ(widths.count("L"), 1u) << joined(lines);
    // "Müller·Jürgen €" has 15 characters, though more bytes in UTF-8.
    EXPECT_GE(widths["L"], 15);
    for (const auto& [column, width] : widths) EXPECT_LE(width, widths["L"]) << column;
}

// Field contents that a careless writer changes: texts that look like the
// format's escape, control characters, entities, blanks at the ends, the five
// bytes Windows-1252 leaves undefined, and decimals that end in zero. Each must
// read back exactly, in openpyxl and in LibreOffice. (A carriage return never
// comes from a data-set field, where it ends the record; LibreOffice turns one
// that shares a cell with a line feed into a line feed, so each is tried alone.)
TEST(XlsxRoundTrip, EveryByteOfAFieldReadsBackExactly) {
    using namespace std::string_view_literals;
    // The texts are string_view literals so that their length counts: as a plain C string
    // "abc\0def" would end after "abc". In the expected columns a doubled backslash stands for the
    // escape the scripts print, so byte 0x01 appears as the four characters \x01.
    const struct {
        std::string_view bytes;    // the cell text (Windows-1252)
        const char* openpyxl;      // kind and value as readXlsx.py prints them
        const char* libreOffice;   // the text LibreOffice shows (English number format)
    } cases[] = {
        {"_x0041_"sv, "str\t_x0041_", "_x0041_"},
        {"x_x0001_y"sv, "str\tx_x0001_y", "x_x0001_y"},
        {"x\x01y"sv, "str\tx\\x01y", "x\\x01y"},
        {"abc\0def"sv, "str\tabc\\x00def", "abc\\x00def"},
        {"_x005F_"sv, "str\t_x005F_", "_x005F_"},
        {"_X00e4_ _x12_ _x1_ _xg_"sv, "str\t_X00e4_ _x12_ _x1_ _xg_", "_X00e4_ _x12_ _x1_ _xg_"},
        {"a\rb"sv, "str\ta\\x0Db", "a\\x0Db"},
        {"b\nc\td\x1F"sv, "str\tb\\x0Ac\\x09d\\x1F", "b\\x0Ac\\x09d\\x1F"},
        {"a&amp;<b>\"c\"'"sv, "str\ta&amp;<b>\"c\"'", "a&amp;<b>\"c\"'"},
        {"  zwei vorn, hinten eins "sv, "str\t  zwei vorn, hinten eins ", "  zwei vorn, hinten eins "},
        {"\x80\x81\x8D\x8F\x90\x9D\xFF"sv, "str\t€\\x81\\x8D\\x8F\\x90\\x9Dÿ", "€\\x81\\x8D\\x8F\\x90\\x9Dÿ"},
        {"3,50"sv, "num\t3.5 0.00", "3.50"},
        {"0,10"sv, "num\t0.1 0.00", "0.10"},
        {"1,0"sv, "num\t1.0 0.0", "1.0"},
        {"-0,125"sv, "num\t-0.125 0.000", "-0.125"},
        {"17"sv, "num\t17", "17"},
    };
    nv::test::TempFolder tmp;
    auto wb = nv::createWorkbook();
    auto& s = wb->sheet(1);
    s.setName("Felder");
    int row = 0;
    // Case n lands in cell An with the default type, so the decimals written choose the format:
    // "3,50" gives 0.00 and "-0,125" gives 0.000, which keeps the trailing zeros visible.
    for (const auto& c : cases) s.setCell(++row, 1, c.bytes);
    // Notes get the same hard contents as cells: a lookalike of the format's escape, a control
    // byte and markup characters.
    s.addHiddenComment(1, 1, "Notiz _x0041_ \x02 & <"sv);
    const auto path = tmp / "felder.xlsx";
    const auto failure = wb->saveAs(path);
    ASSERT_FALSE(failure) << failure->message();

    NV_SKIP_WITHOUT_READERS();
    const auto openpyxl = readBack(path);
    const auto libreOffice = readByLibreOffice(path);
    // Starts again from 0 so that this loop numbers the rows exactly as the writing loop did.
    row = 0;
    for (const auto& c : cases) {
        const std::string at = "Felder\tA" + std::to_string(++row) + "\t";
        // The closing 0 is the bold flag. LibreOffice's lines below have neither a kind nor this
        // flag, only the text shown.
        EXPECT_EQ(openpyxl.count("cell\t" + at + c.openpyxl + "\t0"), 1u) << at << c.openpyxl << "\n" << joined(openpyxl);
        EXPECT_EQ(libreOffice.count("cell\t" + at + c.libreOffice), 1u) << at << c.libreOffice << "\n" << joined(libreOffice);
    }
    EXPECT_EQ(openpyxl.count("comment\tFelder\tA1\t1\tNotiz _x0041_ \\x02 & <"), 1u) << joined(openpyxl);
}

// A sheet far larger than one compressed piece, and the notes of two sheets:
// every cell comes back in its place.
TEST(XlsxRoundTrip, LargeSheetsComeBackWhole) {
    nv::test::TempFolder tmp;
    auto wb = nv::createWorkbook(2);
    auto& big = wb->sheet(1);
    // 36,000 cells of 56 to 59 characters make about 2 million characters of text.
    constexpr int rows = 6000, cols = 6;
    // The text names its own row and column, so a cell that comes back in another place does not
    // match.
    const auto text = [](int r, int c) { return "Zeile " + std::to_string(r) + " Spalte " + std::to_string(c) + std::string(40, 'x'); };
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c) big.setCell(r, c, text(r, c));
    // Bold and the note sit in the very last row and cell, where anything lost at the end of the
    // sheet would show.
    big.setRowBold(rows);
    big.addHiddenComment(rows, cols, "unten");
    wb->sheet(2).addHiddenComment(2, 2, "zweite Tabelle");
    const auto path = tmp / "gross.xlsx";
    const auto failure = wb->saveAs(path);
    ASSERT_FALSE(failure) << failure->message();

    NV_SKIP_WITHOUT_READERS();
    const auto lines = readBack(path);
    int cells = 0;
    // Adds 1 for each cell line of the first sheet, so a missing cell or an extra one changes the
    // total even outside the rows sampled below.
    for (const auto& l : lines) cells += l.rfind("cell\tTabelle1\t", 0) == 0;
    EXPECT_EQ(cells, rows * cols);
    // Samples the first row, three in the middle and the last but one. The last row is bold, ends
    // in 1 instead of 0 and is therefore checked on its own.
    for (int r : {1, 2999, 3000, 3001, rows - 1})
        for (int c = 1; c <= cols; ++c)
            EXPECT_EQ(lines.count("cell\tTabelle1\t" + std::string(1, static_cast<char>('A' + c - 1)) +
                                  std::to_string(r) + "\tstr\t" + text(r, c) + "\t0"),
                      1u)
                << r << "/" << c;
    EXPECT_EQ(lines.count("cell\tTabelle1\tF6000\tstr\t" + text(rows, cols) + "\t1"), 1u);
    EXPECT_EQ(lines.count("comment\tTabelle1\tF6000\t1\tunten"), 1u) << joined(lines);
    EXPECT_EQ(lines.count("comment\tTabelle2\tB2\t1\tzweite Tabelle"), 1u) << joined(lines);
}

TEST(XlsxRoundTrip, NumbersSurviveAGermanLocale) {
    // Under LC_NUMERIC=de_DE the C library prints 3.5 as "3,5"; the writer must not.
    const std::string before = std::setlocale(LC_ALL, nullptr);
#ifdef _WIN32
    const char* german = "German_Germany.1252";
#else
    const char* german = "de_DE.UTF-8";
#endif
    // Fails instead of carrying on: under the default locale the test would pass without proving
    // anything. A failed setlocale changes nothing, so there is nothing to restore on this way
    // out.
    ASSERT_NE(std::setlocale(LC_ALL, german), nullptr) << "the German locale is missing: run scripts/setup";
    nv::test::TempFolder tmp;
    auto wb = nv::createWorkbook();
    auto& s = wb->sheet(1);
    s.setCell(1, 1, "3,5");
    s.setCell(1, 2, "-1234,25");
    s.setCell(1, 3, "01.02.2003");
    // Fitting and saving both run under the German locale, so each place that formats a number is
    // exercised.
    s.autoFitColumns();
    const auto failure = wb->saveAs(tmp / "de.xlsx");
    // The locale belongs to the whole process. It is put back before the next assertion, because a
    // failing ASSERT leaves the test at once and later tests would run under the German one.
    std::setlocale(LC_ALL, before.c_str());
    ASSERT_FALSE(failure) << failure->message();

    NV_SKIP_WITHOUT_READERS();
    const auto lines = readBack(tmp / "de.xlsx");
    EXPECT_EQ(lines.count("cell\tTabelle1\tA1\tnum\t3.5 0.0\t0"), 1u) << joined(lines);
    EXPECT_EQ(lines.count("cell\tTabelle1\tB1\tnum\t-1234.25 0.00\t0"), 1u) << joined(lines);
    EXPECT_EQ(lines.count("cell\tTabelle1\tC1\tdate\t2003-02-01 DD\\.MM\\.YYYY\t0"), 1u) << joined(lines);
}

// The setters take each impossible value without complaint; the refusal comes from saveAs, with a
// reason that names the limit.
TEST(XlsxSave, RefusesWhatTheFormatCannotHoldAndLeavesNoFile) {
    nv::test::TempFolder tmp;
    // Values lie just past a limit: row 1,048,577, column 16,385, 32,768 characters, a name of 32.
    // "tabelle1" clashes with the default "Tabelle1" because sheet names are compared without
    // regard to case.
    const struct {
        const char* what;
        void (*fill)(nv::Workbook&);
        const char* reasonPart;
    } cases[] = {
        {"row beyond 1,048,576", [](nv::Workbook& wb) { wb.sheet(1).setCell(1048577, 1, "x"); }, "1.048.576 Zeilen"},
        {"column beyond 16,384", [](nv::Workbook& wb) { wb.sheet(1).setCell(1, 16385, "x"); }, "16.384 Spalten"},
        {"cell of 32,768 characters",
         [](nv::Workbook& wb) { wb.sheet(1).setCell(2, 3, std::string(32768, 'x')); }, "32.767 Zeichen"},
        {"note of 32,768 characters",
         [](nv::Workbook& wb) { wb.sheet(1).addHiddenComment(1, 1, std::string(32768, 'x')); }, "32.767 Zeichen"},
        {"two sheets of one name", [](nv::Workbook& wb) { wb.addSheet().setName("tabelle1"); }, "mehrfach"},
        {"forbidden sheet name", [](nv::Workbook& wb) { wb.sheet(1).setName("a/b"); }, "nicht zulässig"},
        {"sheet name too long", [](nv::Workbook& wb) { wb.sheet(1).setName(std::string(32, 'n')); }, "31 Zeichen"},
        {"no sheet", [](nv::Workbook& wb) { wb.deleteSheet(1); }, "keine Tabelle"},
    };
    for (const auto& c : cases) {
        // A fresh workbook for each case, so that one refusal cannot hide behind the fault of an
        // earlier case.
        auto wb = nv::createWorkbook();
        wb->sheet(1).setCell(1, 1, "a");
        c.fill(*wb);
        const auto path = tmp / "refused.xlsx";
        const auto failure = wb->saveAs(path);
        ASSERT_TRUE(failure) << c.what;
        EXPECT_NE(failure->reason.find(c.reasonPart), std::string::npos) << c.what << ": " << failure->reason;
        // The reason tells what is wrong; the full message must name the file as well.
        EXPECT_NE(failure->message().find("refused.xlsx"), std::string::npos) << c.what;
        // All cases save under the same name, so a file left by one would also stand in the way of
        // the next.
        EXPECT_FALSE(std::filesystem::exists(path)) << c.what;
    }

    // At the limits everything is written.
    auto wb = nv::createWorkbook();
    // The counterpart to the table: the last cell of the format, filled with 32,767 characters,
    // and a name of 31 characters must all pass together.
    wb->sheet(1).setCell(1048576, 16384, std::string(32767, 'x'));
    wb->sheet(1).setName(std::string(31, 'n'));
    const auto failure = wb->saveAs(tmp / "limits.xlsx");
    EXPECT_FALSE(failure) << failure->message();
}

// Two failures to create the file: the name is taken, or its folder does not exist.
TEST(XlsxSave, NeverOverwritesAndLeavesNothingWhenTheFileCannotBeCreated) {
    nv::test::TempFolder tmp;
    nv::test::writeBytes(tmp / "da.xlsx", "old");
    auto wb = nv::createWorkbook();
    wb->sheet(1).setCell(1, 1, "neu");
    const auto exists = wb->saveAs(tmp / "da.xlsx");
    ASSERT_TRUE(exists);
    EXPECT_NE(exists->message().find("existiert bereits"), std::string::npos) << exists->message();
    // Comparing the bytes shows that the existing file was neither truncated nor replaced before
    // the refusal.
    EXPECT_EQ(nv::test::readBytes(tmp / "da.xlsx"), "old");

    const auto noFolder = wb->saveAs(tmp / "fehlt" / "x.xlsx");
    ASSERT_TRUE(noFolder);
    // The missing parent folder must not be created as a side effect of the attempt.
    EXPECT_FALSE(std::filesystem::exists(tmp / "fehlt"));
}

}  // namespace

namespace {

// References of a chart to its sheet's cells: the sheet's name quoted, a
// quote in it doubled; one cell alone without a range; columns past Z.
TEST(ChartParts, RangesNameTheirSheetAndCells) {
    // Column 28 is 26 + 2 and so becomes AB. First and last row are equal in the second case,
    // which gives $B$2 without a colon.
    const struct {
        const char* sheet;  // UTF-8
        int first, last, column;
        const char* range;
    } cases[] = {
        {"Übersicht", 3, 7, 1, "'Übersicht'!$A$3:$A$7"},
        {"O'Brien", 2, 2, 2, "'O''Brien'!$B$2"},
        {"Daten", 10, 12, 28, "'Daten'!$AB$10:$AB$12"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nv::sheetRange(rec(c.sheet), c.first, c.last, c.column), c.range) << c.sheet;
}

// A sheet with notes and a chart: the notes keep their relationships, the
// chart's drawing is reached by its own, and a share reads back as a number
// in the percent format.
TEST(ChartParts, ASheetWithNotesAndAChartKeepsBoth) {
    nv::test::TempFolder tmp;
    auto wb = nv::createWorkbook(0);
    auto& sheet = wb->addSheet();
    sheet.setName("Daten");
    const std::string_view head[] = {"Wert", "Anzahl"};
    sheet.setCells(1, 1, head, ColumnType::Text);
    sheet.setCell(2, 1, "a", ColumnType::Text);
    // Written as General so that the counts become numbers; the labels in column 1 are Text.
    sheet.setCell(2, 2, "3");
    sheet.setCell(3, 1, "b", ColumnType::Text);
    sheet.setCell(3, 2, "1");
    // The shares follow from the counts: 3 of 4 is 0.75 and 1 of 4 is 0.25. They are given as
    // fractions, and the percent format only changes how they are shown.
    sheet.setPercent(2, 3, 0.75);
    sheet.setPercent(3, 3, 0.25);
    sheet.addHiddenComment(1, 1, "Notiz");
    // Rows 2 to 3 and columns 1 and 2 are the cells charted; they must reappear in the chart as
    // 'Daten'!$A$2:$A$3 and 'Daten'!$B$2:$B$3.
    sheet.addChart({nv::ChartKind::Pie, "Kuchen", 2, 3, 1, 2, 1, 5, 0, 300, 200});
    const auto path = tmp / "diagramm.xlsx";
    ASSERT_FALSE(wb->saveAs(path));

    NV_SKIP_WITHOUT_READERS();
    const auto lines = readBack(path);
    for (const char* line : {"comment\tDaten\tA1\t1\tNotiz", "cell\tDaten\tC2\tnum\t0.75 0.0%\t0",
                             "cell\tDaten\tC3\tnum\t0.25 0.0%\t0", "cell\tDaten\tB2\tnum\t3\t0"})
        EXPECT_EQ(lines.count(line), 1u) << line << "\nread back:\n" << joined(lines);
    // The sheet's <drawing> names a relationship of the drawing type whose
    // drawing names the chart, and the chart refers to the cells.
    const std::string check =
        "/usr/bin/python3 -c \"import re,sys,zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "sheet = z.read('xl/worksheets/sheet1.xml').decode()\n"
        "rid = re.search(r'<drawing r:id=\\\"(rId[0-9]+)\\\"', sheet).group(1)\n"
        "rels = z.read('xl/worksheets/_rels/sheet1.xml.rels').decode()\n"
        "assert re.search(r'Id=\\\"' + rid + r'\\\" Type=\\\"[^\\\"]*/drawing\\\" Target=\\\"../drawings/drawing1.xml\\\"', rels), rels\n"
        "assert 'vmlDrawing1.vml' in rels and 'comments1.xml' in rels, rels\n"
        "assert '../charts/chart1.xml' in z.read('xl/drawings/_rels/drawing1.xml.rels').decode()\n"
        "chart = z.read('xl/charts/chart1.xml').decode()\n"
        "assert \\\"<c:f>'Daten'!\\$A\\$2:\\$A\\$3</c:f>\\\" in chart and \\\"<c:f>'Daten'!\\$B\\$2:\\$B\\$3</c:f>\\\" in chart, chart\n"
        "assert '<c:pieChart>' in chart\n"
        "\" '" + path.string() + "'";
    // The script stands in the shell's double quotes, so its own quotes and dollar signs are
    // escaped; otherwise the shell would expand $A as a variable. A failed assert, a part absent
    // from the archive or a pattern not found ends Python with a nonzero status.
    EXPECT_EQ(std::system(check.c_str()), 0);
}

}  // namespace
