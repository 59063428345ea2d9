/*
 * Runs the generator into temporary folders and checks the files through the engine's own record
 * reader and field functions, or as raw bytes. The tests cover the number of fields per record,
 * repeatability by seed, and the single main-diagnosis flag. generateDataSet returns an optional
 * failure, so ASSERT_FALSE means that it succeeded.
 */
#include <gtest/gtest.h>

#include "dataSetGenerator.h"
#include "dataset/recordReader.h"
#include "records/records.h"
#include "support/tempFolder.h"

namespace {

TEST(Generator, WritesTheFieldCountsOfRealFiles) {
    nv::test::TempFolder dir;
    ASSERT_FALSE(nv::generateDataSet(dir.path(), {.clients = 50, .seed = 7}));
    // These counts must change together with the record builders: diagDat, for instance, has 2
    // leading fields, 29 groups of 8 and 12 closing values, which makes 246.
    const std::pair<const char*, std::size_t> files[] = {{"kernDat.txt", 11}, {"betrDat.txt", 192}, {"diagDat.txt", 246}};
    for (const auto& [name, fields] : files) {
        nv::RecordReader reader(dir / name);
        std::string record;
        std::size_t count = 0;
        while (reader.next(record)) {
            ++count;
            EXPECT_EQ(nv::countFields(record), fields) << name << " line " << count;
        }
        // A client has one kernDat record and one or two in the other files, so 50 clients is the
        // lower bound for each.
        EXPECT_GE(count, 50u) << name;
    }
    const std::string kern = nv::test::readBytes(dir / "kernDat.txt");
    EXPECT_EQ(kern.substr(kern.size() - 2), "\r\n");
}

TEST(Generator, SameSeedSameBytesOtherSeedOtherBytes) {
    nv::test::TempFolder a, b, c;
    ASSERT_FALSE(nv::generateDataSet(a.path(), {.clients = 40, .seed = 3}));
    ASSERT_FALSE(nv::generateDataSet(b.path(), {.clients = 40, .seed = 3}));
    ASSERT_FALSE(nv::generateDataSet(c.path(), {.clients = 40, .seed = 4}));
    for (const char* name : {"kernDat.txt", "betrDat.txt", "diagDat.txt"}) {
        EXPECT_EQ(nv::test::readBytes(a / name), nv::test::readBytes(b / name)) << name;
        EXPECT_NE(nv::test::readBytes(a / name), nv::test::readBytes(c / name)) << name;
    }
}

TEST(Generator, EveryDiagnosisRecordFlagsOneMainDiagnosis) {
    nv::test::TempFolder dir;
    ASSERT_FALSE(nv::generateDataSet(dir.path(), {.clients = 30, .seed = 11}));
    nv::RecordReader reader(dir / "diagDat.txt");
    std::string record;
    while (reader.next(record)) {
        int flags = 0;
        // Fields count from 1. Two fields precede the groups, and the flag is the eighth of its
        // group: group 1 has it in field 10, group 29 in field 234.
        for (int g = 1; g <= 29; ++g) flags += nv::getField(record, 8 * g + 2) == "1";
        EXPECT_EQ(flags, 1) << reader.lineNumber();
    }
}

}  // namespace
