#include <gtest/gtest.h>

#include <filesystem>

#include "dataset/dataSetFiles.h"
#include "support/tempFolder.h"

namespace {

namespace fs = std::filesystem;
using nv::test::TempFolder;
using nv::test::writeBytes;

// The files are found by their names in any letter case; a folder that holds
// one of them in two spellings is refused, naming both, whatever the order of
// its entries.
TEST(DataSetFilesIn, FindsTheFilesInAnyLetterCaseAndRefusesTwoSpellingsOfOne) {
    const TempFolder dir;
    for (const char* name : {"KERNDAT.TXT", "betrdat.txt", "diagDat.txt", "andere.txt"}) writeBytes(dir / name, "");
    const nv::FolderDataSet found = nv::dataSetFilesIn(dir.path());
    EXPECT_FALSE(found.refusal);
    EXPECT_EQ(static_cast<const nv::DataSetFiles&>(found),
              (nv::DataSetFiles{dir / "KERNDAT.TXT", dir / "betrdat.txt", dir / "diagDat.txt"}));

#ifndef _WIN32  // a folder of Windows holds one name in one letter case only
    writeBytes(dir / "kernDat.txt", "");
    writeBytes(dir / "BetrDat.txt", "");
    const nv::FolderDataSet twice = nv::dataSetFilesIn(dir.path());
    ASSERT_TRUE(twice.refusal);
    EXPECT_EQ(twice.refusal->message(),
              "Der Ordner „" + nv::displayPath(dir.path()) +
                  "“ enthält BetrDat.txt und betrdat.txt; welche Datei gemeint ist, bleibt offen. Bitte eine davon "
                  "entfernen oder die drei Dateien einzeln wählen.");

    writeBytes(dir / "BETRDAT.TXT", "");
    EXPECT_NE(nv::dataSetFilesIn(dir.path()).refusal->reason.find("enthält BETRDAT.TXT, BetrDat.txt und betrdat.txt;"),
              std::string::npos);
#endif
}

}  // namespace
