// The index of a held file's keys built on several threads finds for every
// key and every record what the index built on one thread finds: the first
// record of each key, whichever thread entered its others; and so does a
// lookup from a key's home with its memory fetched ahead.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "check/recordIndex.h"
#include "support/tempFolder.h"

namespace nv {
namespace {

// A file of `records` records whose keys stand once, twice and three times,
// in runs and far apart, with empty ids among them.
std::shared_ptr<SourceFile> heldFile(const std::filesystem::path& path, bool withEpisode, int records) {
    std::string bytes;
    for (int i = 0; i < records; ++i) {
        const int key = i % 7 == 0 ? i / 3 : i % 11 == 0 ? records - i : i;  // some keys again, later or earlier
        const std::string client = i % 997 == 0 ? "" : std::to_string(withEpisode ? key / 4 : key);
        const std::string episode = std::to_string(key);
        bytes += withEpisode ? client + "\xB7" + episode + "\xB7x" + std::to_string(i) : "T\xB7" + client + "\xB7n" + std::to_string(i);
        bytes += "\r\n";
    }
    test::writeBytes(path, bytes);
    auto file = std::make_shared<SourceFile>();
    EXPECT_FALSE(SourceFile::read(path, {}, *file));
    return file;
}

TEST(RecordIndex, OnSeveralThreadsFindsWhatOneThreadFinds) {
    test::TempFolder folder;
    for (const bool withEpisode : {false, true}) {
        const auto file = heldFile(folder / (withEpisode ? "betrDat.txt" : "kernDat.txt"), withEpisode, 100000);
        RecordIndex one, several;
        ASSERT_FALSE(RecordIndex::build(file, withEpisode, one, 1));
        ASSERT_FALSE(RecordIndex::build(file, withEpisode, several, 5));
        std::size_t twice = 0;
        for (std::size_t i = 0; i < file->records(); ++i) {
            ASSERT_EQ(several.firstOf(i), one.firstOf(i)) << "record " << i << (withEpisode ? " (care)" : " (client)");
            twice += one.firstOf(i) != i;
            const std::string_view record = file->record(i);
            const std::size_t sep = record.find('\xB7'), next = record.find('\xB7', sep + 1);
            const std::string_view first = record.substr(0, sep), second = record.substr(sep + 1, next - sep - 1);
            const std::size_t expected = one.firstOf(i);
            if (withEpisode) EXPECT_EQ(several.firstWith(first, second), expected);
            else EXPECT_EQ(several.firstWith(second), expected);
            const std::size_t home = withEpisode ? several.homeOf(first, second) : several.homeOf(second);
            several.fetchSlot(home);
            several.fetchHeld(home);
            EXPECT_EQ(withEpisode ? several.firstWithFrom(home, first, second) : several.firstWithFrom(home, second), expected);
        }
        EXPECT_GT(twice, 10000u);  // the file does have keys that stand more than once
        EXPECT_EQ(several.firstWith("no such id", "none"), RecordIndex::none);
    }
    // An index of nothing finds nothing, and fetching ahead in it touches nothing.
    const RecordIndex empty;
    const std::size_t home = empty.homeOf("1", "2");
    empty.fetchSlot(home);
    empty.fetchHeld(home);
    EXPECT_EQ(empty.firstWithFrom(home, "1", "2"), RecordIndex::none);
}

}  // namespace
}  // namespace nv
