#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <set>
#include <stdexcept>

#include "spreadsheet/rowSource.h"
#include "spreadsheet/spreadsheet.h"
#include "support/dataSets.h"
#include "support/tempFolder.h"

namespace {

using nv::ColumnType;

TEST(Workbook, AddsSheetsBeforeAPositionOrTheActiveSheetAndDeletes) {
    auto wb = nv::createWorkbook(3);
    ASSERT_EQ(wb->sheetCount(), 3);
    EXPECT_EQ(wb->sheet(1).name(), "Tabelle1");
    EXPECT_EQ(wb->activeSheetIndex(), 1);

    // As the export does it: three sheets before Sheets(1), named in the order added.
    for (const char* name : {"DiagDat", "BetrDat", "KernDat"}) wb->addSheetBefore(1).setName(name);
    EXPECT_EQ(wb->activeSheetIndex(), 1);
    for (int n = wb->sheetCount(), i = 0; i < n - 3; ++i) wb->deleteSheet(4);
    ASSERT_EQ(wb->sheetCount(), 3);

    wb->addSheet().setName("Auswertung");  // before the active sheet, and now active
    ASSERT_EQ(wb->sheetCount(), 4);
    const char* order[] = {"Auswertung", "KernDat", "BetrDat", "DiagDat"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(wb->sheet(i + 1).name(), order[i]);
    EXPECT_EQ(wb->activeSheetIndex(), 1);

    wb->addSheetBefore(3);
    EXPECT_EQ(wb->activeSheetIndex(), 3);
    EXPECT_EQ(wb->sheet(3).name(), "Tabelle8") << "default names keep counting";
    wb->deleteSheet(1);
    EXPECT_EQ(wb->activeSheetIndex(), 2) << "the active sheet moves up with the others";
    EXPECT_EQ(wb->sheet(2).name(), "Tabelle8");
    wb->deleteSheet(2);
    EXPECT_EQ(wb->sheet(wb->activeSheetIndex()).name(), "BetrDat") << "the next sheet becomes active";
}

TEST(Worksheet, CellsReadBackAsWrittenAndKeepTheirType) {
    auto wb = nv::createWorkbook();
    auto& s = wb->sheet(1);
    EXPECT_EQ(s.cell(5, 5), "");
    s.setCell(2, 3, "007");
    s.setCell(2, 1, "10.2", ColumnType::Text);
    EXPECT_EQ(s.cell(2, 3), "007");
    EXPECT_EQ(s.cellType(2, 3), ColumnType::General);
    EXPECT_EQ(s.cellType(2, 1), ColumnType::Text);
    EXPECT_EQ(s.lastRow(), 2);
    EXPECT_EQ(s.lastColumn(), 3);
    s.setCell(2, 3, "");
    EXPECT_EQ(s.lastColumn(), 1);
    s.setCell(0, 1, "ignored");
    s.setCell(9, 9, "");
    EXPECT_EQ(s.lastRow(), 2) << "writing nothing grows nothing";

    // Several neighbouring cells at once: texts replace the cells they cover,
    // the cells around them stay, and empty texts at the end leave no cells.
    s.setCell(2, 5, "right");
    const std::string_view run[] = {"a", "", "x", "", ""};
    s.setCells(2, 2, run, ColumnType::Text);
    EXPECT_EQ(s.cell(2, 1), "10.2");
    EXPECT_EQ(s.cell(2, 2), "a");
    EXPECT_EQ(s.cellType(2, 2), ColumnType::Text);
    EXPECT_EQ(s.cell(2, 4), "x");
    EXPECT_EQ(s.cell(2, 5), "");
    EXPECT_EQ(s.lastColumn(), 4);
    const std::string_view nothing[] = {"", ""};
    s.setCells(7, 1, nothing, ColumnType::General);
    EXPECT_EQ(s.lastRow(), 2);
}

TEST(Worksheet, AutoFitFollowsTheLongestTextWithinLimits) {
    auto wb = nv::createWorkbook();
    auto& s = wb->sheet(1);
    s.setCell(1, 1, "x");
    s.setCell(1, 2, std::string(40, 'x'));
    s.setCell(9, 2, std::string(400, 'x'));
    s.setCell(1, 4, std::string(40, 'x'));
    s.autoFitColumns();
    EXPECT_GE(s.columnWidth(1), 3);
    EXPECT_LT(s.columnWidth(1), 8);
    EXPECT_EQ(s.columnWidth(2), 255);
    EXPECT_EQ(s.columnWidth(3), 0) << "an empty column keeps the default width";
    EXPECT_GE(s.columnWidth(4), 40);
    EXPECT_LT(s.columnWidth(4), 60);
}

// Rows made on demand: row k holds cells by a rule, and one row may throw.
struct RuleRows : nv::RowSource {
    int count = 0;
    std::function<std::vector<std::string>(int)> rule;
    int throwsAt = -1;
    int rowCount() const override { return count; }
    void cells(int k, std::vector<nv::CellRef>& out, std::string& scratch) const override {
        if (k == throwsAt) throw std::length_error("row too long");
        const std::vector<std::string> texts = rule(k);
        scratch.clear();
        for (const auto& t : texts) scratch += t;
        out.clear();
        std::size_t at = 0;
        for (const auto& t : texts) {
            out.push_back({std::string_view(scratch).substr(at, t.size()), true});
            at += t.size();
        }
    }
};

// The rows of a row source are looked over in blocks on several threads; what
// is found must be what one pass in order finds, across the blocks' borders:
// the first and last filled rows, the columns, the longest texts, the first
// cell too long, and the progress told once per row, in order. A look is
// shown every row once, each by the thread that looked it over.
TEST(Worksheet, AttachedRowsLookedOverInBlocksGiveWhatOnePassFinds) {
    auto rows = std::make_shared<RuleRows>();
    rows->count = 20000;
    rows->rule = [](int k) -> std::vector<std::string> {
        if (k < 5000 || k >= 19000) return {};  // empty at the start and the end
        if (k == 9000) return {"a", std::string(32768, 'x')};            // the first too long
        if (k == 15000) return {std::string(40000, 'y')};                // a later one
        if (k == 17000) return {"", "", "", std::string(30, 'z')};       // the widest row
        if (k == 12000) return {"", "b"};                                // starts in column 2
        return {"c", "dd"};
    };
    auto wb = nv::createWorkbook();
    auto& s = wb->sheet(1);
    std::vector<int> told;
    std::vector<std::vector<int>> seen(nv::Worksheet::mostLookOverThreads);
    const auto look = [&](int thread, int k, std::span<const nv::FilledCell> cells) {
        ASSERT_TRUE(thread >= 0 && thread < nv::Worksheet::mostLookOverThreads) << thread;
        seen[static_cast<std::size_t>(thread)].push_back(k);
        std::vector<std::pair<int, std::string>> expected, shown;
        const std::vector<std::string> texts = rows->rule(k);
        for (std::size_t c = 0; c < texts.size(); ++c)
            if (!texts[c].empty()) expected.emplace_back(static_cast<int>(c) + 1, texts[c]);
        for (const nv::FilledCell& cell : cells) shown.emplace_back(cell.column, std::string(cell.text));
        EXPECT_EQ(shown, expected) << k;
    };
    ASSERT_FALSE(s.attachRows(3, rows, {}, [&](int done) { told.push_back(done); }, look));
    ASSERT_EQ(told.size(), 20000u);
    for (int k = 0; k < 20000; ++k) ASSERT_EQ(told[static_cast<std::size_t>(k)], k + 1) << "in order, each once";
    std::vector<int> looked;
    for (const auto& ks : seen) looked.insert(looked.end(), ks.begin(), ks.end());
    std::sort(looked.begin(), looked.end());
    ASSERT_EQ(looked.size(), 20000u);
    for (int k = 0; k < 20000; ++k) ASSERT_EQ(looked[static_cast<std::size_t>(k)], k) << "each row looked at once";
    EXPECT_EQ(s.lastRow(), 3 + 18999);
    EXPECT_EQ(s.lastColumn(), 4);
    EXPECT_EQ(s.cell(3 + 17000, 4), std::string(30, 'z'));
    s.autoFitColumns();
    EXPECT_EQ(s.columnWidth(1), 255) << "the 40,000 bytes of row 15,000";
    EXPECT_EQ(s.columnWidth(2), 255);
    EXPECT_EQ(s.columnWidth(3), 0);
    EXPECT_EQ(s.columnWidth(4), 34);

    nv::test::TempFolder dir;
    const auto refused = wb->saveAs(dir / "out.xlsx");
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->reason.find("Die Zelle in Zeile 9.003, Spalte 2 der Tabelle"), std::string::npos)
        << refused->reason;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.xlsx"));
}

// Made rows are kept as filled or empty in groups of rows; the written sheet
// must hold exactly the filled ones, with their cells, at the borders of the
// groups and of the look-over's blocks and in a last group that is not full.
TEST(Worksheet, AttachedRowsAreWrittenExactlyWhereTheyHoldCells) {
    NV_SKIP_WITHOUT_READERS();
    const std::set<int> filled = {0, 62, 63, 64, 65, 127, 128, 4095, 4096, 4160, 8191, 8194};
    auto rows = std::make_shared<RuleRows>();
    rows->count = 8195;  // the last group holds three rows
    rows->rule = [&](int k) -> std::vector<std::string> {
        if (!filled.contains(k)) return {};
        return {"r" + std::to_string(k)};
    };
    auto wb = nv::createWorkbook();
    ASSERT_FALSE(wb->sheet(1).attachRows(2, rows, {}, nullptr));
    nv::test::TempFolder dir;
    ASSERT_FALSE(wb->saveAs(dir / "out.xlsx"));
    std::set<std::string> cells;
    for (const std::string& fact : nv::test::readXlsx(dir / "out.xlsx"))
        if (fact.starts_with("cell\t")) cells.insert(fact.substr(0, fact.rfind('\t')));
    std::set<std::string> expected;
    for (const int k : filled)
        expected.insert("cell\tTabelle1\tA" + std::to_string(k + 2) + "\tstr\tr" + std::to_string(k));
    EXPECT_EQ(cells, expected);
}

// A row that cannot be made, on whichever thread, stops the look with its exception.
TEST(Worksheet, ARowThatThrowsWhileLookedOverStopsTheAttach) {
    for (const int at : {0, 4095, 4096, 12345, 19999}) {
        auto rows = std::make_shared<RuleRows>();
        rows->count = 20000;
        rows->rule = [](int) { return std::vector<std::string>{"a"}; };
        rows->throwsAt = at;
        auto wb = nv::createWorkbook();
        EXPECT_THROW((void)wb->sheet(1).attachRows(1, rows, {}, nullptr), std::length_error) << at;
    }
}

}  // namespace
