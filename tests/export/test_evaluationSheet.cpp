#include <gtest/gtest.h>

#include "base/moMain.h"
#include "export/evaluationSheet.h"
#include "export/moErstelleHeader.h"
#include "export/exportDriver.h"
#include "records/records.h"
#include "support/progressRecorders.h"
#include "support/dataSets.h"
#include "support/tempFolder.h"

namespace {

using nv::test::lines;
using nv::test::rec;
using nv::test::TempFolder;

const std::string S(1, nv::fieldSep);

// A diagnosis record of 246 fields; groups maps a group number to its eight fields.
std::string diagRecord(const std::string& client, const std::string& episode,
                       const std::vector<std::pair<int, std::vector<std::string>>>& groups = {}) {
    std::vector<std::string> fields(247);
    fields[1] = client;
    fields[2] = episode;
    for (const auto& [g, values] : groups)
        for (std::size_t k = 0; k < values.size(); ++k) fields[static_cast<std::size_t>(8 * g - 5) + k] = values[k];
    std::string r = fields[1];
    for (std::size_t i = 2; i <= 246; ++i) r += S + fields[i];
    return r;
}

std::vector<std::string> groupFields(const std::string& flag, const std::string& tag = "v") {
    std::vector<std::string> v;
    for (int k = 1; k <= 7; ++k) v.push_back(tag + std::to_string(k));
    v.push_back(flag);
    return v;
}

// A care record of n fields: client, episode, then "b3", "b4", ...
std::string betrRecord(const std::string& client, const std::string& episode, int n = 192) {
    std::string r = client + S + episode;
    for (int k = 3; k <= n; ++k) r += S + "b" + std::to_string(k);
    return r;
}

std::string kernRecord(const std::string& id, const std::string& name) {
    return "x" + S + id + S + "3" + S + name + S + "Vor" + S + "Str" + S + "01067" + S + "Ort" + S + "2" + S +
           "01.02.1980" + S + "memo";
}

struct Evaluation {
    TempFolder dir;
    std::unique_ptr<nv::Workbook> workbook = nv::createWorkbook(1);
    nv::test::ProgressRecorder progress;
    nv::Worksheet* sheet = nullptr;

    void run(const std::vector<std::string>& kern, const std::vector<std::string>& betr,
             const std::vector<std::string>& diag) {
        nv::test::writeBytes(dir / "kernDat.txt", lines(kern));
        nv::test::writeBytes(dir / "betrDat.txt", lines(betr));
        nv::test::writeBytes(dir / "diagDat.txt", lines(diag));
        ASSERT_FALSE(nv::buildEvaluationSheet(*workbook, dir / "kernDat.txt", dir / "betrDat.txt", dir / "diagDat.txt",
                                              nv::buildBetrHeader("excel")[3], progress));
        sheet = &workbook->sheet(workbook->activeSheetIndex());
        ASSERT_EQ(sheet->name(), "Auswertung");
    }
    std::string cell(int row, int col) const { return sheet->cell(row, col); }
};

// One cell of the sheet and its expected text, written in UTF-8.
struct CellCase {
    int row;
    int col;
    const char* text;
};

void expectCells(const Evaluation& e, std::initializer_list<CellCase> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row) + ", column " + std::to_string(c.col));
        EXPECT_EQ(e.cell(c.row, c.col), rec(c.text));
    }
}

// Every cell of a row from column first to column last is empty.
void expectEmpty(const Evaluation& e, int row, int first, int last) {
    for (int col = first; col <= last; ++col) EXPECT_EQ(e.cell(row, col), "") << "row " << row << ", column " << col;
}

TEST(FindMainDiagnosis, TheLowestGroupFlaggedWithExactlyOneWins) {
    EXPECT_FALSE(nv::findMainDiagnosis(diagRecord("1", "2")));
    for (const char* notAFlag : {" 1", "01", "1.0", "0", "2"})
        EXPECT_FALSE(nv::findMainDiagnosis(diagRecord("1", "2", {{1, groupFields(notAFlag)}}))) << notAFlag;

    // The diagnosis found, its first and seventh field and the substance's name (UTF-8).
    const struct {
        const char* what;
        std::vector<std::pair<int, std::vector<std::string>>> groups;
        const char* first;
        const char* seventh;
        const char* substance;
    } cases[] = {
        {"groups 6 and 1", {{6, groupFields("1", "c")}, {1, groupFields("1", "a")}}, "a1", "a7", "Alkohol"},
        {"group 29", {{29, groupFields("1", "e")}}, "e1", "e7", "Essstörungen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto found = nv::findMainDiagnosis(diagRecord("1", "2", c.groups));
        ASSERT_TRUE(found);
        EXPECT_EQ((*found)[1], c.first);
        EXPECT_EQ((*found)[7], c.seventh);
        EXPECT_EQ((*found)[8], rec(c.substance));
    }
}

TEST(EvaluationSheet, JoinsClientMainDiagnosisAndCareDataPerEpisode) {
    Evaluation e;
    e.run({kernRecord("7", "Erste"), kernRecord("7", "Zweite"), kernRecord("8", rec("Müller"))},
          {betrRecord("7", "70"), betrRecord("8", "80", 195), betrRecord("7", "71")},
          {diagRecord("7", "70", {{29, groupFields("1", "e")}}),  // group 29
           diagRecord("8", "80"),                                // no group flagged
           diagRecord("9", "90", {{2, groupFields("1", "h")}}),  // client and episode missing
           diagRecord("7", "71", {{6, groupFields("1", "c")}, {1, groupFields("1", "a")}})});

    expectCells(e, {
        // Row 2: client 7 from its first kernDat record, group 29, care record 7/70.
        {2, 1, "7"}, {2, 2, "70"}, {2, 3, "Erste"}, {2, 6, "01067"}, {2, 9, "01.02.1980"},
        {2, 10, "e1"}, {2, 16, "e7"}, {2, 17, "Essstörungen"},
        {2, 18, "b3"},     // BetrBeg
        {2, 206, "b191"},  // Vermitt23
        {2, 207, ""},      // memoB is gone
        // Row 3: no main diagnosis; a care record of 195 fields keeps its extra fields right of column 206.
        {3, 3, "Müller"}, {3, 206, "b191"}, {3, 207, "b193"}, {3, 209, "b195"},
        // Row 4: neither client nor episode found: only keys and the diagnosis.
        {4, 1, "9"}, {4, 10, "h1"}, {4, 17, "Heroin"},
        // Row 5: groups 1 and 6 flagged, group 1 wins.
        {5, 10, "a1"}, {5, 17, "Alkohol"}, {5, 18, "b3"},
    });
    expectEmpty(e, 3, 10, 17);
    expectEmpty(e, 4, 3, 9);
    expectEmpty(e, 4, 18, 207);

    // The status counts every row, found or not.
    EXPECT_EQ(e.progress.statuses, (std::vector<std::string>{"schreibe DS #1", "schreibe DS #2", "schreibe DS #3",
                                                             "schreibe DS #4"}));
}

TEST(EvaluationSheet, ARecordWithoutClientIdIsLookedUpForNothingAndTheRowsAfterItAre) {
    Evaluation e;
    // The client file has a record with an empty id, the care file an episode
    // of the empty id: neither belongs to the diagnosis record without an id.
    e.run({kernRecord("1", "A"), kernRecord("", "Leer"), kernRecord("2", "B")},
          {betrRecord("1", "10"), betrRecord("", "15"), betrRecord("2", "20")},
          {diagRecord("1", "10", {{1, groupFields("1")}}), diagRecord("", "15", {{1, groupFields("1")}}), "",
           diagRecord("2", "20", {{3, groupFields("1", "m")}})});
    expectCells(e, {
        {2, 3, "A"}, {2, 18, "b3"},
        // The row without a client id keeps its keys and its main diagnosis.
        {3, 2, "15"}, {3, 10, "v1"}, {3, 17, "Alkohol"},
        {5, 1, "2"}, {5, 3, "B"}, {5, 10, "m1"}, {5, 17, "Methadon"}, {5, 18, "b3"},
    });
    expectEmpty(e, 3, 3, 9);
    expectEmpty(e, 3, 18, 207);
    expectEmpty(e, 4, 1, 207);
    EXPECT_EQ(e.progress.statuses.size(), 4u);
}

TEST(EvaluationSheet, AnEmptyDiagnosisFileGivesTheTitleRowAlone) {
    Evaluation e;
    e.run({kernRecord("1", "A")}, {betrRecord("1", "10")}, {});
    const char* titles[] = {"fallnr", "betrnr", "v_Nachname", "v_Vorname", "v_Strasse", "v_PLZ",
                            "v_Ort",  "v_Geschlecht", "v_Geburtsdatum", "ICDxxx1", "ICDxxx2", "ICDxxx3",
                            "ICDxxx4", "ICDxxx5", "ICDxxx6", "v_AlterErstkonsum", "v_Hauptdiagnose", "BetrBeg"};
    for (int col = 1; col <= 18; ++col) EXPECT_EQ(e.cell(1, col), titles[col - 1]) << col;
    expectCells(e, {{1, 19, "BetrEnd"}, {1, 206, "Vermitt23"}, {1, 207, ""}, {2, 1, ""}});
    EXPECT_TRUE(e.progress.statuses.empty());
    EXPECT_TRUE(e.sheet->isRowBold(1));
    EXPECT_EQ(e.sheet->lastRow(), 1);
    // The title row's comments (UTF-8); column 16 has none.
    const std::pair<int, const char*> comments[] = {
        {10, "Überwiegende Konsumart letzte 30 Tage vor BetrBeg"},
        {13, "ICD10 4. und 5. Stelle"},
        {15, "Riskanter Konsum"},
    };
    for (const auto& [col, text] : comments) EXPECT_EQ(e.sheet->comment(1, col), rec(text)) << col;
    EXPECT_FALSE(e.sheet->comment(1, 16));
    EXPECT_EQ(e.progress.steps, (std::vector<std::pair<std::string, bool>>{
                                    {"suche Hauptdiagnose-Daten", false}, {"suche Kern-Daten", false},
                                    {"suche Betreuungsdaten", false}}));
}

}  // namespace
