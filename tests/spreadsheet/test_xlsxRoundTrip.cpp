// Workbooks written by our writer, read back by an independent reader
// (openpyxl through readXlsx.py).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "spreadsheet/spreadsheet.h"
#include "support/dataSets.h"
#include "support/tempFolder.h"

namespace {

using nv::ColumnType;
using nv::test::rec;

// The facts readXlsx.py prints about the file, one a line (UTF-8).
std::set<std::string> readBack(const std::filesystem::path& xlsx) {
    const auto facts = nv::test::readXlsx(xlsx);
    return {facts.begin(), facts.end()};
}

std::string joined(const std::set<std::string>& lines) {
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    return all;
}

TEST(XlsxRoundTrip, SheetsValuesTypesBoldRowsNotesAndUmlauts) {
    nv::test::TempFolder tmp;
    auto wb = nv::createWorkbook(0);
    auto& first = wb->addSheet();
    first.setName("Auswertung");
    auto& kern = wb->addSheetBefore(2);
    kern.setName("KernDat");
    wb->addSheetBefore(3).setName(rec("Übersicht"));  // the active sheet: third of three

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
    for (const auto& c : cells) first.setCell(2, c.cell[0] - 'A' + 1, rec(c.text), c.type);
    first.addHiddenComment(1, 1, rec("Überwiegende Konsumart"));
    first.addHiddenComment(3, 3, "Riskanter Konsum");
    first.autoFitColumns();
    kern.setCell(1, 1, "kernID");

    const auto path = tmp / "mappe.xlsx";
    const auto failure = wb->saveAs(path);
    ASSERT_FALSE(failure) << failure->message();

    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const auto lines = readBack(path);
    const char* expected[] = {
        "sheets\tAuswertung\tKernDat\tÜbersicht",
        "active\tÜbersicht",
        "cell\tAuswertung\tA1\tstr\tfallnr\t1",
        "cell\tAuswertung\tB1\tdate\t1975-03-07 DD.MM.YYYY\t1",
        "cell\tAuswertung\tA2\tnum\t42\t0",
        "cell\tAuswertung\tB2\tnum\t3.5\t0",
        "cell\tAuswertung\tC2\tnum\t-17\t0",
        "cell\tAuswertung\tD2\tstr\t007\t0",
        "cell\tAuswertung\tE2\tstr\t01067\t0",
        "cell\tAuswertung\tF2\tstr\t=1+2\t0",
        "cell\tAuswertung\tG2\tstr\t+x\t0",
        "cell\tAuswertung\tH2\tstr\t-x\t0",
        "cell\tAuswertung\tI2\tstr\t@x\t0",
        "cell\tAuswertung\tJ2\tdate\t1980-12-24 DD.MM.YYYY\t0",
        "cell\tAuswertung\tK2\tstr\t31.02.2020\t0",
        "cell\tAuswertung\tL2\tstr\tMüller·Jürgen €\t0",
        "cell\tAuswertung\tM2\tstr\t10.2\t0",
        "cell\tAuswertung\tN2\tstr\t42\t0",
        "cell\tAuswertung\tO2\tstr\t1.5\t0",
        "cell\tKernDat\tA1\tstr\tkernID\t0",
        "comment\tAuswertung\tA1\t1\tÜberwiegende Konsumart",
        "comment\tAuswertung\tC3\t1\tRiskanter Konsum",
    };
    for (const char* line : expected) EXPECT_EQ(lines.count(line), 1u) << line << "\nread back:\n" << joined(lines);

    // Fitted widths: the widest text (L) gives the widest column.
    std::map<std::string, double> widths;
    for (const auto& l : lines)
        if (l.rfind("width\tAuswertung\t", 0) == 0) {
            const auto tab = l.rfind('\t');
            widths[l.substr(17, tab - 17)] = std::stod(l.substr(tab + 1));
        }
    ASSERT_EQ(widths.count("L"), 1u) << joined(lines);
    EXPECT_GE(widths["L"], 15);
    for (const auto& [column, width] : widths) EXPECT_LE(width, widths["L"]) << column;
}

TEST(XlsxRoundTrip, NumbersSurviveAGermanLocale) {
    // Under LC_NUMERIC=de_DE the C library prints 3.5 as "3,5"; the writer must not.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the German locale is missing: run scripts/setup";
    nv::test::TempFolder tmp;
    auto wb = nv::createWorkbook();
    auto& s = wb->sheet(1);
    s.setCell(1, 1, "3,5");
    s.setCell(1, 2, "-1234,25");
    s.setCell(1, 3, "01.02.2003");
    s.autoFitColumns();
    const auto failure = wb->saveAs(tmp / "de.xlsx");
    std::setlocale(LC_ALL, before.c_str());
    ASSERT_FALSE(failure) << failure->message();

    const auto lines = readBack(tmp / "de.xlsx");
    EXPECT_EQ(lines.count("cell\tTabelle1\tA1\tnum\t3.5\t0"), 1u) << joined(lines);
    EXPECT_EQ(lines.count("cell\tTabelle1\tB1\tnum\t-1234.25\t0"), 1u) << joined(lines);
    EXPECT_EQ(lines.count("cell\tTabelle1\tC1\tdate\t2003-02-01 DD.MM.YYYY\t0"), 1u) << joined(lines);
}

TEST(XlsxSave, RefusesWhatTheFormatCannotHoldAndLeavesNoFile) {
    nv::test::TempFolder tmp;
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
        auto wb = nv::createWorkbook();
        wb->sheet(1).setCell(1, 1, "a");
        c.fill(*wb);
        const auto path = tmp / "refused.xlsx";
        const auto failure = wb->saveAs(path);
        ASSERT_TRUE(failure) << c.what;
        EXPECT_NE(failure->reason.find(c.reasonPart), std::string::npos) << c.what << ": " << failure->reason;
        EXPECT_NE(failure->message().find("refused.xlsx"), std::string::npos) << c.what;
        EXPECT_FALSE(std::filesystem::exists(path)) << c.what;
    }

    // At the limits everything is written.
    auto wb = nv::createWorkbook();
    wb->sheet(1).setCell(1048576, 16384, std::string(32767, 'x'));
    wb->sheet(1).setName(std::string(31, 'n'));
    const auto failure = wb->saveAs(tmp / "limits.xlsx");
    EXPECT_FALSE(failure) << failure->message();
}

TEST(XlsxSave, NeverOverwritesAndLeavesNothingWhenTheFileCannotBeCreated) {
    nv::test::TempFolder tmp;
    nv::test::writeBytes(tmp / "da.xlsx", "old");
    auto wb = nv::createWorkbook();
    wb->sheet(1).setCell(1, 1, "neu");
    const auto exists = wb->saveAs(tmp / "da.xlsx");
    ASSERT_TRUE(exists);
    EXPECT_NE(exists->message().find("existiert bereits"), std::string::npos) << exists->message();
    EXPECT_EQ(nv::test::readBytes(tmp / "da.xlsx"), "old");

    const auto noFolder = wb->saveAs(tmp / "fehlt" / "x.xlsx");
    ASSERT_TRUE(noFolder);
    EXPECT_FALSE(std::filesystem::exists(tmp / "fehlt"));
}

}  // namespace
