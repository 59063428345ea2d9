// Whole export workbooks of generated data sets, read back by independent
// readers, and compared with what the earlier libxlsxwriter-based writer made
// of the same workbook.
#include <gtest/gtest.h>

#include "app/moMain.h"
#include "dataSetGenerator.h"
#include "export/dataSheetImport.h"
#include "export/evaluationSheet.h"
#include "export/exportDriver.h"
#include "export/moErstelleHeader.h"
#include "readerSupport.h"
#include "spreadsheet/legacyXlsxWriter.h"
#include "spreadsheet/memoryWorkbook.h"
#include "support/tempFolder.h"

namespace {

namespace fs = std::filesystem;
using nv::test::joined;

// Swallows the progress calls, because building the evaluation sheet and the whole workbook both
// require a receiver for them.
struct Silent : nv::ExportProgress {
    void showProgress(std::string_view, bool) override {}
    void showStatus(std::string_view) override {}
    void presentWorkbook(const fs::path&) override {}
};

// The workbook the export builds from a generated data set, before it is saved.
std::unique_ptr<nv::Workbook> exportWorkbook(const fs::path& folder, std::size_t clients, std::uint64_t seed) {
    nv::initSharedState();
    nv::GeneratorOptions options;
    options.clients = clients;
    options.seed = seed;
    // A failed generation is recorded but does not end the function, so the steps below still run
    // and may report failures that merely follow from this one.
    if (auto failure = nv::generateDataSet(folder, options)) ADD_FAILURE() << failure->message();
    const nv::ExportSources sources{folder / "kernDat.txt", folder / "betrDat.txt", folder / "diagDat.txt"};
    auto wb = nv::createWorkbook(1);
    // Each sheet goes in front of the first, so adding them in reverse leaves KernDat, BetrDat,
    // DiagDat and then the sheet the workbook started with, which is number 4 and is deleted
    // below. The three references are used after that, so they must outlive the adding and
    // deleting of other sheets.
    auto& diag = wb->addSheetBefore(1);
    auto& betr = wb->addSheetBefore(1);
    auto& kern = wb->addSheetBefore(1);
    diag.setName("DiagDat");
    betr.setName("BetrDat");
    kern.setName("KernDat");
    wb->deleteSheet(4);
    // The message is evaluated only when the expectation fails, so an empty optional is never
    // dereferenced.
    const auto check = [](std::optional<nv::Failure> f) { EXPECT_FALSE(f) << f->message(); };
    check(nv::fillDataSheet(kern, nv::buildKernHeader(), sources.kernDat, nv::SheetKind::KernDat));
    check(nv::fillDataSheet(betr, nv::buildBetrHeader("excel"), sources.betrDat, nv::SheetKind::BetrDat));
    check(nv::fillDataSheet(diag, nv::buildDiagHeader(), sources.diagDat, nv::SheetKind::DiagDat));
    Silent progress;
    // Comes last, when the three data sheets are in the workbook it receives.
    check(nv::buildEvaluationSheet(*wb, sources, progress));
    return wb;
}

// The facts both writers must agree on: sheets, active sheet, cells (value,
// type, bold), widths and notes. A number's display format is left out: only
// the new writer keeps written decimals through one.
std::set<std::string> comparable(const std::set<std::string>& lines) {
    std::set<std::string> out;
    for (std::string l : lines) {
        const bool keep = l.rfind("sheets\t", 0) == 0 || l.rfind("active\t", 0) == 0 || l.rfind("cell\t", 0) == 0 ||
                          l.rfind("width\t", 0) == 0 || l.rfind("comment\t", 0) == 0;
        if (!keep) continue;
        // Cuts from the first space after the number up to the last tab: a value field of "3.5
        // 0.0" becomes "3.5", and the field behind it stays. The search starts at + 5 because the
        // marker with its two tabs is five characters long.
        if (const auto at = l.find("\tnum\t"); at != std::string::npos) {
            const auto space = l.find(' ', at + 5);
            if (space != std::string::npos) l.erase(space, l.rfind('\t') - space);
        }
        out.insert(l);
    }
    return out;
}

TEST(ExportWorkbook, BothWritersGiveTheSameCellsWidthsBoldRowsAndNotes) {
    for (const auto& [clients, seed] : {std::pair<std::size_t, std::uint64_t>{40, 3}, {120, 8}}) {
        nv::test::TempFolder tmp;
        auto wb = exportWorkbook(tmp / "data", clients, seed);
        // Both files are written from the same sheets in memory, so a difference between them
        // comes from the writers or the reading, not from the data. The cast to a reference throws
        // if createWorkbook returns another kind of workbook.
        auto& memory = dynamic_cast<nv::MemoryWorkbook&>(*wb);
        const auto failure = wb->saveAs(tmp / "neu.xlsx");
        ASSERT_FALSE(failure) << failure->message();
        const auto legacy = nv::writeXlsxLegacy(memory.sheets(), memory.activeSheetIndex(), tmp / "alt.xlsx");
        ASSERT_FALSE(legacy) << legacy->message();

        const auto ours = comparable(nv::test::readBack(tmp / "neu.xlsx"));
        const auto theirs = comparable(nv::test::readBack(tmp / "alt.xlsx"));
        // Two empty readings would agree with each other, so a floor is set first: 40 clients must
        // give more than 4,000 facts, 120 more than 12,000.
        EXPECT_GT(ours.size(), clients * 100) << "the read-back is far too small";
        std::set<std::string> onlyOurs, onlyTheirs;
        // The difference is taken in both directions, as one alone would miss facts that only the
        // other writer produced. std::set supplies the sorted order the algorithm needs.
        std::set_difference(ours.begin(), ours.end(), theirs.begin(), theirs.end(), std::inserter(onlyOurs, onlyOurs.end()));
        std::set_difference(theirs.begin(), theirs.end(), ours.begin(), ours.end(), std::inserter(onlyTheirs, onlyTheirs.end()));
        EXPECT_TRUE(onlyOurs.empty() && onlyTheirs.empty())
            << clients << " clients\nonly in the new writer's workbook:\n" << joined(onlyOurs)
            << "only in the old writer's workbook:\n" << joined(onlyTheirs);
    }
}

// LibreOffice opens a whole export workbook and finds every cell where openpyxl does.
TEST(ExportWorkbook, LibreOfficeOpensItWithEveryCellInPlace) {
    nv::test::TempFolder tmp;
    nv::initSharedState();
    nv::GeneratorOptions options;
    options.clients = 30;
    options.seed = 5;
    ASSERT_FALSE(nv::generateDataSet(tmp / "data", options));
    const nv::ExportSources sources{tmp / "data/kernDat.txt", tmp / "data/betrDat.txt", tmp / "data/diagDat.txt"};
    Silent progress;
    // Unlike the test above, this goes through the export's own entry point, which also names and
    // saves the file; the path is therefore taken from the outcome. The day passed in is fixed, so
    // the run does not depend on the clock.
    const auto outcome = nv::buildWorkbook(sources, tmp.path(), std::chrono::year{2026} / 3 / 5, progress);
    ASSERT_FALSE(outcome.failure) << outcome.failure->message();
    const auto path = outcome.workbookFile;

    // "cell <sheet> <A1>" of every cell each reader found.
    const auto places = [](const std::set<std::string>& lines) {
        // The search from 5 skips "cell" and its tab and finds the tab after the sheet name; the
        // next one ends the cell address. A line for cell B7 of KernDat is thus cut right after
        // B7, dropping type, value and whatever follows.
        std::set<std::string> out;
        for (const auto& l : lines)
            if (l.rfind("cell\t", 0) == 0) out.insert(l.substr(0, l.find('\t', l.find('\t', 5) + 1)));
        return out;
    };
    const auto byOpenpyxl = places(nv::test::readBack(path));
    const auto byLibreOffice = places(nv::test::readByLibreOffice(path));
    // Keeps the comparison below from passing on two empty or nearly empty sets.
    EXPECT_GT(byOpenpyxl.size(), 3000u);
    EXPECT_EQ(byLibreOffice, byOpenpyxl);
}

}  // namespace
