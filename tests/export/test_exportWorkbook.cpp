// A whole export workbook of a generated data set, read back by independent readers.
#include <gtest/gtest.h>

#include "base/moMain.h"
#include "dataSetGenerator.h"
#include "export/exportDriver.h"
#include "spreadsheet/readerSupport.h"
#include "support/dataSets.h"
#include "support/progressRecorders.h"
#include "support/tempFolder.h"

namespace {

namespace fs = std::filesystem;

// LibreOffice opens a whole export workbook and finds every cell where openpyxl does.
TEST(ExportWorkbook, LibreOfficeOpensItWithEveryCellInPlace) {
    nv::test::TempFolder tmp;
    nv::initSharedState();
    nv::GeneratorOptions options;
    options.clients = 30;
    options.seed = 5;
    ASSERT_FALSE(nv::generateDataSet(tmp / "data", options));
    const nv::DataSetFiles sources{tmp / "data/kernDat.txt", tmp / "data/betrDat.txt", tmp / "data/diagDat.txt"};
    nv::test::SilentExport progress;
    const auto outcome = nv::buildWorkbook(sources, tmp.path(), std::chrono::year{2026} / 3 / 5, progress);
    ASSERT_FALSE(outcome.failure) << outcome.failure->message();
    const auto path = outcome.workbookFile;

    // "cell <sheet> <A1>" of every cell each reader found.
    const auto places = [](const std::set<std::string>& lines) {
        std::set<std::string> out;
        for (const auto& l : lines)
            if (l.rfind("cell\t", 0) == 0) out.insert(l.substr(0, l.find('\t', l.find('\t', 5) + 1)));
        return out;
    };
    NV_SKIP_WITHOUT_READERS();
    const auto byOpenpyxl = places(nv::test::readBack(path));
    const auto byLibreOffice = places(nv::test::readByLibreOffice(path));
    EXPECT_GT(byOpenpyxl.size(), 3000u);
    EXPECT_EQ(byLibreOffice, byOpenpyxl);
}

}  // namespace
