// The sheet "Übersicht": each episode counted in the right row of each of the
// five tables; the tables' orders; and exported workbooks checked by an
// independent script (checkOverview.py) against their own "Auswertung", with
// the chart parts well-formed and referring to the tables' cells.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "base/codec.h"
#include "base/moMain.h"
#include "dataSetGenerator.h"
#include "export/exportDriver.h"
#include "export/overviewSheet.h"
#include "support/dataSets.h"
#include "support/progressRecorders.h"
#include "support/tempFolder.h"

namespace {

namespace fs = std::filesystem;
using nv::test::rec;
using nv::test::TempFolder;

const std::chrono::year_month_day day{std::chrono::year{2026}, std::chrono::December, std::chrono::day{15}};

enum Table { Diagnosis, Sex, Age, Year, Length };

// The labels of a table's rows that count anything, with their counts, as "label=n" (UTF-8).
std::vector<std::string> counted(const nv::OverviewTable& table) {
    std::vector<std::string> out;
    for (const auto& [label, n] : table.rows)
        if (n > 0) out.push_back(nv::cp1252ToUtf8(label) + "=" + std::to_string(n));
    return out;
}

TEST(OverviewCounts, EachEpisodeLandsInOneRowOfEachTable) {
    nv::initSharedState();
    const struct {
        const char *birth, *begin, *end;
        const char *age, *year, *length;
    } cases[] = {
        // Age in full years at the begin, a birthday counting from its day on.
        {"10.05.2002", "09.05.2020", "09.05.2020", "unter 18", "2020", "bis 1 Monat"},
        {"10.05.2002", "10.05.2020", "", "18–24", "2020", "laufend"},
        {"29.02.2000", "28.02.2018", "", "unter 18", "2018", "laufend"},
        {"29.02.2000", "01.03.2018", "", "18–24", "2018", "laufend"},
        {"01.01.1960", "31.12.2019", "", "50–59", "2019", "laufend"},
        {"01.01.1960", "01.01.2020", "", "60 und älter", "2020", "laufend"},
        {"15.06.1995", "15.06.2020", "", "25–29", "2020", "laufend"},
        {"15.06.1990", "14.06.2020", "", "25–29", "2020", "laufend"},
        {"15.06.1990", "15.06.2020", "", "30–39", "2020", "laufend"},
        {"15.06.1975", "15.06.2020", "", "40–49", "2020", "laufend"},
        // No birth date, one that is no date, one after the begin.
        {"", "01.03.2020", "", "unbekannt", "2020", "laufend"},
        {"31.02.1980", "01.03.2020", "", "unbekannt", "2020", "laufend"},
        {"02.03.2020", "01.03.2020", "", "unbekannt", "2020", "laufend"},
        // Length in calendar months; a month without the begin's day ends on its last day.
        {"", "31.01.2021", "28.02.2021", "unbekannt", "2021", "bis 1 Monat"},
        {"", "31.01.2021", "01.03.2021", "unbekannt", "2021", "über 1 bis 3 Monate"},
        {"", "01.01.2020", "01.04.2020", "unbekannt", "2020", "über 1 bis 3 Monate"},
        {"", "01.01.2020", "02.04.2020", "unbekannt", "2020", "über 3 bis 6 Monate"},
        {"", "01.01.2020", "02.07.2020", "unbekannt", "2020", "über 6 bis 12 Monate"},
        {"", "01.01.2020", "01.01.2021", "unbekannt", "2020", "über 6 bis 12 Monate"},
        {"", "01.01.2020", "02.01.2021", "unbekannt", "2020", "über 12 Monate"},
        // An end before the begin, an end that is no date, no begin at all.
        {"", "01.03.2020", "01.02.2020", "unbekannt", "2020", "unbekannt"},
        {"", "01.03.2020", "1.4.2020", "unbekannt", "2020", "unbekannt"},
        {"01.01.1980", "", "01.02.2020", "unbekannt", "unbekannt", "unbekannt"},
        {"01.01.1980", "", "", "unbekannt", "unbekannt", "unbekannt"},
        // A date before 01.01.1900 is no date, as in the workbook's cells: the
        // year 0 and 1899 count as unknown, and so does an age or a length
        // reckoned from them; 1900 counts.
        {"01.01.1980", "01.01.0000", "01.02.2020", "unbekannt", "unbekannt", "unbekannt"},
        {"", "31.12.1899", "", "unbekannt", "unbekannt", "unbekannt"},
        {"01.01.0000", "01.03.2020", "", "unbekannt", "2020", "laufend"},
        {"31.12.1899", "01.03.2020", "", "unbekannt", "2020", "laufend"},
        {"", "01.03.2020", "01.01.0000", "unbekannt", "2020", "unbekannt"},
        {"01.01.1900", "01.01.1900", "01.02.1900", "unter 18", "1900", "bis 1 Monat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.birth) + " " + c.begin + " " + c.end);
        nv::OverviewCounts counts;
        counts.add({"Alkohol", "2", c.birth, c.begin, c.end});
        const auto tables = counts.tables();
        EXPECT_EQ(counted(tables[Age]), std::vector<std::string>{std::string(c.age) + "=1"});
        EXPECT_EQ(counted(tables[Year]), std::vector<std::string>{std::string(c.year) + "=1"});
        EXPECT_EQ(counted(tables[Length]), std::vector<std::string>{std::string(c.length) + "=1"});
        // The fixed groups are all shown, counted or not.
        EXPECT_EQ(tables[Age].rows.size(), 8u);
        EXPECT_EQ(tables[Length].rows.size(), 7u);
    }
}

TEST(OverviewCounts, DiagnosesLargestFirstSexesAsFoundYearsOldestFirst) {
    nv::initSharedState();
    nv::OverviewCounts counts;
    const auto& s = nv::substanceList();
    const auto add = [&](const std::string& diagnosis, const std::string& sex, const char* begin, int times) {
        for (int i = 0; i < times; ++i) counts.add({diagnosis, sex, "", begin, ""});
    };
    add(s[6], "w", "01.01.2021", 3);
    add("", "", "", 2);      // no main diagnosis, no sex, no begin
    add(s[29], "m", "01.01.2019", 2);
    add(s[1], "m", "05.05.2020", 2);  // as many as group 29: the lower group first
    add(s[2], "x", "01.01.2019", 1);
    const auto tables = counts.tables();
    EXPECT_EQ(counted(tables[Diagnosis]),
              (std::vector<std::string>{nv::cp1252ToUtf8(s[6]) + "=3", nv::cp1252ToUtf8(s[1]) + "=2",
                                        nv::cp1252ToUtf8(s[29]) + "=2", nv::cp1252ToUtf8(s[2]) + "=1",
                                        "ohne Hauptdiagnose=2"}));
    EXPECT_EQ(counted(tables[Sex]), (std::vector<std::string>{"m=4", "w=3", "x=1", "unbekannt=2"}));
    EXPECT_EQ(counted(tables[Year]), (std::vector<std::string>{"2019=3", "2020=2", "2021=3", "unbekannt=2"}));
    EXPECT_EQ(tables[Sex].chart, nv::ChartKind::Pie);
}

// A diagnosis record of client and episode that flags the groups given as main diagnosis.
std::string diagRecord(const std::string& client, const std::string& episode, std::initializer_list<int> flagged) {
    std::vector<std::string> fields(246);
    fields[0] = client;
    fields[1] = episode;
    for (int g = 1; g <= 29; ++g) fields[static_cast<std::size_t>(8 * g - 6)] = "F" + std::to_string(g);
    for (int g : flagged) fields[static_cast<std::size_t>(8 * g + 1)] = "1";
    std::string record;
    for (std::size_t i = 0; i < fields.size(); ++i) record += (i ? "·" : "") + fields[i];
    return rec(record);
}

// Runs an independent checker, tests/export/<script>, over a workbook and the
// further arguments; the test fails with the checker's report unless it is "ok".
void expectCheckerAgrees(const char* script, const fs::path& workbook, const std::string& more = {}) {
    const char* source = std::getenv("NV_SOURCE_DIR");
    ASSERT_TRUE(source) << "NV_SOURCE_DIR is not set";
    const fs::path report = workbook.parent_path() / "check.txt";
    const std::string command = "/usr/bin/python3 '" + (fs::path(source) / "tests/export" / script).string() + "' '" +
                                workbook.string() + "' " + more + " > '" + report.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << nv::test::readBytes(report);
}

// Exports the data set in folder into out; the workbook, or none on a failure.
fs::path exported(const fs::path& set, const fs::path& out) {
    fs::create_directories(out);
    nv::test::ProgressRecorder progress;
    const nv::ExportOutcome outcome = nv::buildWorkbook(nv::dataSetFilesIn(set), out, day, progress);
    EXPECT_FALSE(outcome.failure) << outcome.failure->message();
    return outcome.workbookFile;
}

// Exports the data set in folder and runs the independent check over the workbook.
void exportAndCheck(const fs::path& set, const fs::path& out) {
    const fs::path workbook = exported(set, out);
    if (!workbook.empty()) expectCheckerAgrees("checkOverview.py", workbook);
}

// Changes the records of a data-set file whose lines end in CR LF.
void editRecords(const fs::path& file, const std::function<void(std::vector<std::string>&)>& edit) {
    std::vector<std::string> records;
    const std::string bytes = nv::test::readBytes(file);
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t end = bytes.find("\r\n", at);
        records.push_back(bytes.substr(at, end - at));
        at = end == std::string::npos ? bytes.size() : end + 2;
    }
    edit(records);
    nv::test::writeBytes(file, nv::test::lines(records));
}

TEST(OverviewSheet, ExportedTablesAndChartsAgreeWithTheEvaluation) {
    NV_SKIP_WITHOUT_READERS();
    nv::initSharedState();
    TempFolder dir;
    // Edge cases: no sex and no birth date, an episode without an end, one
    // that ends before it begins, one without a begin, a record without a main
    // diagnosis, a client and an episode missing from their files, and a
    // record without a client id (its row has no looked-up data, the rows
    // after it have theirs), a begin in the year 0.
    nv::test::writeSet(dir / "edges",
                       nv::test::lines({rec("K·1·0·Nach·Vor·Str·PLZ·Ort·1·15.06.1990"), rec("K·2·0·N·V·S·P·O··"),
                                        rec("K·3·0·N·V·S·P·O·2·29.02.2000")}),
                       nv::test::lines({rec("1·1·01.03.2020·"), rec("1·2·01.03.2020·01.02.2020"),
                                        rec("2·1·31.01.2021·28.02.2021"), rec("3·1·28.02.2018·01.03.2019"),
                                        rec("3·2··"), rec("3·3·01.01.0000·")}),
                       nv::test::lines({diagRecord("1", "1", {1}), diagRecord("1", "2", {}), diagRecord("2", "1", {6}),
                                        diagRecord("3", "1", {6, 1}), diagRecord("3", "2", {29}),
                                        diagRecord("9", "1", {1}), diagRecord("", "5", {2}),
                                        diagRecord("1", "1", {2}), diagRecord("3", "3", {1})}));
    exportAndCheck(dir / "edges", dir / "out-edges");

    // More evaluation rows than one block of the look-over (4,096), so that
    // the counts tallied by several threads are added up.
    ASSERT_FALSE(nv::generateDataSet(dir / "generated", {.clients = 5000, .seed = 23}));
    exportAndCheck(dir / "generated", dir / "out-generated");

    const char* source = std::getenv("NV_SOURCE_DIR");
    ASSERT_TRUE(source);
    for (const char* example : {"beratungsstelle-nord", "beratungsstelle-sued"})
        exportAndCheck(fs::path(source) / "examples" / example, dir / (std::string("out-") + example));
}

// An empty line, or a record without a client id, at line 11 of a generated
// diagnosis file: every other row of "Auswertung" has its client's and its
// care data, that row has none, even though a client and an episode of the
// empty id stand in their files; "Übersicht" counts what the three files
// give; DiagDat's codes keep their chapter letters after that line
// (checkAgainstFiles.py, which reads the three files itself).
TEST(OverviewSheet, ALineWithoutClientIdLeavesEveryOtherRowLookedUp) {
    NV_SKIP_WITHOUT_READERS();
    nv::initSharedState();
    const std::string sep(1, nv::fieldSep);
    const struct {
        const char* what;
        bool emptyLine;
    } cases[] = {{"an empty line", true}, {"a record without a client id", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        ASSERT_FALSE(nv::generateDataSet(dir / "set", {.clients = 300, .seed = 7}));
        std::string episode;  // "client·episode" of line 11
        editRecords(dir / "set" / "diagDat.txt", [&](std::vector<std::string>& records) {
            ASSERT_GT(records.size(), 40u);
            if (c.emptyLine) {
                records.insert(records.begin() + 10, "");
                return;
            }
            episode = records[10].substr(0, records[10].find(sep, records[10].find(sep) + 1) + 1);
            records[10].erase(0, records[10].find(sep));
        });
        if (!c.emptyLine) {
            // The episode's care record and another client's record lose their client id too.
            editRecords(dir / "set" / "betrDat.txt", [&](std::vector<std::string>& records) {
                const auto care = std::find_if(records.begin(), records.end(),
                                               [&](const std::string& r) { return r.starts_with(episode); });
                ASSERT_NE(care, records.end()) << episode;
                care->erase(0, care->find(sep));
            });
            editRecords(dir / "set" / "kernDat.txt", [&](std::vector<std::string>& records) {
                std::string& client = records[4];
                const std::size_t id = client.find(sep) + 1;
                client.erase(id, client.find(sep, id) - id);
            });
        }
        const fs::path workbook = exported(dir / "set", dir / "out");
        ASSERT_FALSE(workbook.empty());
        expectCheckerAgrees("checkAgainstFiles.py", workbook, "'" + (dir / "set").string() + "'");
        expectCheckerAgrees("checkOverview.py", workbook);
    }
}

}  // namespace
