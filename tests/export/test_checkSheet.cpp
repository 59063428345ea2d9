// The sheet "Prüfung": read back by openpyxl from an exported workbook, with
// every finding in its row, the workbook opening on "Auswertung" all the same;
// none for a clean data set; the last row's count when the findings are more
// than the sheet takes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "dataSetGenerator.h"
#include "export/checkSheet.h"
#include "export/exportDriver.h"
#include "support/dataSets.h"
#include "support/progressRecorders.h"
#include "support/tempFolder.h"

namespace {

namespace fs = std::filesystem;
using nv::test::rec;
using nv::test::TempFolder;

// A fixed day handed to both exports in place of the current date, so that the tests do not depend
// on the clock.
const std::chrono::year_month_day day{std::chrono::year{2026}, std::chrono::December, std::chrono::day{15}};

// The facts of the reader's output about one sheet.
std::vector<std::string> factsOf(const std::vector<std::string>& facts, const std::string& sheet) {
    std::vector<std::string> found;
    // The tab after the sheet name closes the match, so a sheet whose name merely begins the same
    // way is left out. Matches keep the reader's order, which the comparison of the whole list
    // below relies on.
    for (const std::string& f : facts)
        if (f.starts_with("cell\t" + sheet + "\t") || f.starts_with("rows\t" + sheet + "\t")) found.push_back(f);
    return found;
}

TEST(CheckSheet, AnExportOfADataSetWithFindingsEndsWithTheSheetPruefung) {
    NV_SKIP_WITHOUT_READERS();
    TempFolder dir;
    const auto files = nv::test::writeSet(
        dir / "set",
        nv::test::lines({rec("T1·7·0·A·B·C·D·E·1·01.02.1980·"), rec("T1·7·0·A·B·C·D·E·1·01.02.1980·")}),
        nv::test::lines({nv::test::widened(rec("7·5·01.03.2020·01.02.2020"), 192)}), "");
    fs::create_directory(dir / "out");
    nv::test::ProgressRecorder progress;
    const nv::DataSetFiles set = nv::dataSetFilesIn(dir / "set");
    const nv::ExportOutcome outcome = nv::buildWorkbook(set, dir / "out", day, progress);
    ASSERT_FALSE(outcome.failure) << outcome.failure->message();
    EXPECT_EQ(outcome.findings, 3u);

    const auto facts = nv::test::readXlsx(outcome.workbookFile);
    EXPECT_THAT(facts, testing::Contains("sheets\tAuswertung\tKernDat\tBetrDat\tDiagDat\tÜbersicht\tPrüfung"));
    EXPECT_THAT(facts, testing::Contains("active\tAuswertung")) << "the workbook opens on the evaluation";
    const std::string betr = nv::displayPath(set.betrDat), kern = nv::displayPath(set.kernDat);
    // Four rows are the titles and three findings, those of betrDat before the one of kernDat. The
    // duplicate is reported at its second line and belongs to no episode, so D4 has no fact at all
    // rather than an empty one. Comparing the full list also catches a surplus cell.
    EXPECT_EQ(factsOf(facts, "Prüfung"),
              (std::vector<std::string>{
                  "rows\tPrüfung\t4",
                  "cell\tPrüfung\tA1\tstr\tDatei\t1", "cell\tPrüfung\tB1\tstr\tZeile\t1",
                  "cell\tPrüfung\tC1\tstr\tKlient\t1", "cell\tPrüfung\tD1\tstr\tBetreuung\t1",
                  "cell\tPrüfung\tE1\tstr\tHinweis\t1",
                  "cell\tPrüfung\tA2\tstr\t" + betr + "\t0", "cell\tPrüfung\tB2\tnum\t1\t0",
                  "cell\tPrüfung\tC2\tnum\t7\t0", "cell\tPrüfung\tD2\tnum\t5\t0",
                  "cell\tPrüfung\tE2\tstr\tBetreuungsende 01.02.2020 liegt vor dem Beginn 01.03.2020\t0",
                  "cell\tPrüfung\tA3\tstr\t" + betr + "\t0", "cell\tPrüfung\tB3\tnum\t1\t0",
                  "cell\tPrüfung\tC3\tnum\t7\t0", "cell\tPrüfung\tD3\tnum\t5\t0",
                  "cell\tPrüfung\tE3\tstr\tBetreuung hat keinen Eintrag in diagDat und fehlt daher in „Auswertung“\t0",
                  "cell\tPrüfung\tA4\tstr\t" + kern + "\t0", "cell\tPrüfung\tB4\tnum\t2\t0",
                  "cell\tPrüfung\tC4\tnum\t7\t0",
                  "cell\tPrüfung\tE4\tstr\tKlientennummer steht doppelt (zuerst in Zeile 1)\t0"}));
}

TEST(CheckSheet, ACleanDataSetGetsNoSheetPruefung) {
    NV_SKIP_WITHOUT_READERS();
    TempFolder dir;
    ASSERT_FALSE(nv::generateDataSet(dir / "set", {.clients = 20, .seed = 4}));
    fs::create_directory(dir / "out");
    nv::test::ProgressRecorder progress;
    const nv::ExportOutcome outcome = nv::buildWorkbook(nv::dataSetFilesIn(dir / "set"), dir / "out", day, progress);
    ASSERT_FALSE(outcome.failure) << outcome.failure->message();
    EXPECT_EQ(outcome.findings, 0u);
    const auto facts = nv::test::readXlsx(outcome.workbookFile);
    // The whole line has to match, so a "Prüfung" after "Übersicht" would fail here.
    EXPECT_THAT(facts, testing::Contains("sheets\tAuswertung\tKernDat\tBetrDat\tDiagDat\tÜbersicht"));
    EXPECT_THAT(facts, testing::Contains("active\tAuswertung"));
}

// More findings than the sheet takes: the last row counts the rest.
TEST(CheckSheet, TheLastRowSaysHowManyFindingsTheSheetCouldNotTake) {
    nv::CheckOutcome outcome;
    // Line number and client id are the same digit, so a cell of column 3 tells which finding its
    // row came from.
    for (std::size_t line = 1; line <= 5; ++line)
        outcome.findings.push_back({nv::CheckedFile::KernDat, line, std::to_string(line), "", "doppelt"});
    // With a limit of 5 the findings just fit and no counting row appears. With 3, the last of the
    // three rows is given up for the count: findings 1 and 2 stand in rows 2 and 3, and row 4
    // reports the other 5 - 2 = 3.
    for (const std::size_t most : {std::size_t{5}, std::size_t{3}}) {
        SCOPED_TRACE(most);
        auto workbook = nv::createWorkbook();
        nv::Worksheet& sheet = workbook->sheet(1);
        nv::fillCheckSheet(sheet, outcome, most);
        // The sheet holds its text in Windows-1252, unlike the UTF-8 facts above. The literal is
        // split because the f after \xFC would otherwise be read as a further hex digit.
        EXPECT_EQ(sheet.name(), "Pr\xFC" "fung");
        // One row more than the findings' rows, for the titles: 6 with a limit of 5, 4 with a
        // limit of 3.
        EXPECT_EQ(sheet.lastRow(), static_cast<int>(std::min<std::size_t>(5, most)) + 1);
        EXPECT_EQ(sheet.cell(3, 3), "2");
        if (most == 3) {
            EXPECT_EQ(sheet.cell(3, 5), "doppelt");
            EXPECT_EQ(sheet.cell(4, 1), "\x85 und 3 weitere Hinweise, die das Blatt nicht mehr fasst");
        } else {
            EXPECT_EQ(sheet.cell(6, 3), "5");
        }
    }
}

}  // namespace
