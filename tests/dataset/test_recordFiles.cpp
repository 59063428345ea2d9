#include <gtest/gtest.h>

#include "platform/platformFiles.h"
#include "dataset/recordReader.h"
#include "dataset/recordWriter.h"
#include "support/platformChecks.h"
#include "support/tempFolder.h"

namespace {

using nv::test::TempFolder;

std::vector<std::string> readAll(const std::filesystem::path& p) {
    nv::RecordReader reader(p);
    std::vector<std::string> records;
    std::string record;
    while (reader.next(record)) records.push_back(record);
    EXPECT_FALSE(reader.failure()) << reader.failure()->message();
    EXPECT_EQ(reader.lineNumber(), records.size());
    return records;
}

TEST(RecordReader, FramesLinesAtCrLfAndLoneCr) {
    using V = std::vector<std::string>;
    const std::pair<std::string, V> cases[] = {
        {"", V{}},
        {"a\r\nb\r\n", V{"a", "b"}},
        {"a\r\nb", V{"a", "b"}},                  // no final line end
        {"a\rb\r", V{"a", "b"}},                  // lone CR ends a line
        {"a\nb\r\n", V{"a\nb"}},                  // lone LF is an ordinary character
        {"a\r\n\r\n", V{"a", ""}},                // CR LF CR LF: one final empty record
        {"\r\n", V{""}},                          // one empty line
        {"a\r\n\r\nb\r\n", V{"a", "", "b"}},      // empty line inside
        {"a\r\r\nb", V{"a", "", "b"}},            // CR, then CR LF
        {"x\xB7y\xB7\r\n", V{"x\xB7y\xB7"}},
        {"\na\n\r", V{"\na\n"}},                 // one CR anywhere: LF is content
        // Without any CR, LF ends the lines.
        {"a\nb\n", V{"a", "b"}},
        {"a\nb", V{"a", "b"}},
        {"a\n\nb\n", V{"a", "", "b"}},           // an empty line is an empty record
        {"a\n\n", V{"a", ""}},
        {"\n", V{""}},
        {"x\xB7y\n\n\n", V{"x\xB7y", "", ""}},
    };
    TempFolder dir;
    for (const auto& [bytes, expected] : cases) {
        nv::test::writeBytes(dir / "f.txt", bytes);
        EXPECT_EQ(readAll(dir / "f.txt"), expected) << testing::PrintToString(bytes);
    }
}

// Whether a file holds a CR is told by its whole content, also where the
// first CR stands far beyond the reader's first block; looking for it takes
// no block as far as the block observer is concerned.
TEST(RecordReader, FileWithoutAnyCrHasLfLineEnds) {
    std::vector<std::string> lines;
    std::string lfOnly;
    for (std::size_t i = 0; lfOnly.size() < (std::size_t{5} << 17); ++i) {  // 640 KiB: three blocks
        lines.push_back(std::string(i * 37 % 900, static_cast<char>('a' + i % 26)));
        lfOnly += lines.back() + "\n";
    }
    TempFolder dir;
    std::size_t blocks = 0;
    nv::observeBlockReads([&](const std::filesystem::path&) { ++blocks; });
    nv::test::writeBytes(dir / "lf.txt", lfOnly);
    EXPECT_EQ(readAll(dir / "lf.txt"), lines);
    EXPECT_EQ(blocks, 3u);

    // The same bytes with one CR LF at the end: one record, its LFs content.
    nv::test::writeBytes(dir / "late.txt", lfOnly + "x\r\nlast\n");
    blocks = 0;
    EXPECT_EQ(readAll(dir / "late.txt"), (std::vector<std::string>{lfOnly + "x", "last\n"}));
    EXPECT_EQ(blocks, 3u);
    nv::observeBlockReads({});
}

TEST(RecordReader, CrLfSplitAcrossItsBufferIsOneLineEnd) {
    TempFolder dir;
    // The reader fills 256 KiB at a time, doubling its buffer for a longer
    // line; put the CR as the last byte of the first fill and of a grown one.
    for (const std::size_t fill : {std::size_t{1} << 18, std::size_t{1} << 20}) {
        std::string big(fill, 'x');
        big.back() = '\r';
        const std::string bytes = big + "\nnext\r\n";
        nv::test::writeBytes(dir / "f.txt", bytes);
        const auto records = readAll(dir / "f.txt");
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].size(), fill - 1);
        EXPECT_EQ(records[1], "next");
    }
}

TEST(RecordReader, RecordsAcrossAndBeyondItsBufferComeWhole) {
    // Lines of many lengths straddle the reader's fills, one line is several
    // fills long, and the longest line allowed is taken whole; each view is
    // checked before the next read moves the buffer.
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < 3000; ++i) lines.push_back(std::string(1 + i * 37 % 1500, static_cast<char>('a' + i % 26)));
    lines.push_back(std::string(std::size_t{3} << 20, 'L'));
    lines.push_back("after");
    lines.push_back(std::string(nv::maxRecordBytes, 'M'));
    lines.push_back("end");
    std::string bytes;
    for (const auto& line : lines) bytes += line + (line.size() % 2 ? "\r\n" : "\r");
    TempFolder dir;
    nv::test::writeBytes(dir / "f.txt", bytes);

    nv::RecordReader reader(dir / "f.txt");
    std::string_view record;
    std::size_t n = 0;
    while (reader.next(record)) {
        ASSERT_LT(n, lines.size());
        ASSERT_EQ(record, lines[n]) << "line " << n + 1;
        ++n;
    }
    EXPECT_FALSE(reader.failure()) << reader.failure()->message();
    EXPECT_EQ(n, lines.size());

    // The bound holds for either line end; a CR-framed reading would refuse line 1.
    for (const char* lineEnd : {"\r\n", "\n"}) {
        SCOPED_TRACE(testing::PrintToString(lineEnd));
        nv::test::writeBytes(dir / "f.txt", "a" + std::string(lineEnd) + std::string(nv::maxRecordBytes + 1, 'M'));
        nv::RecordReader tooLong(dir / "f.txt");
        EXPECT_TRUE(tooLong.next(record));
        EXPECT_EQ(record, "a");
        EXPECT_FALSE(tooLong.next(record));
        ASSERT_TRUE(tooLong.failure());
        EXPECT_EQ(tooLong.failure()->line, 2u);
        EXPECT_NE(tooLong.failure()->reason.find("Die Zeile ist länger als"), std::string::npos);
    }
}

TEST(RecordReader, NamesTheFileAndWhyWhenItCannotBeRead) {
    TempFolder dir;
    const std::pair<std::filesystem::path, std::string> cases[] = {
        {dir / "missing.txt", "Die Datei oder der Ordner existiert nicht."},
        {dir.path(), "Das ist ein Ordner, keine gewöhnliche Datei."},
    };
    for (const auto& [path, why] : cases) {
        nv::RecordReader reader(path);
        std::string record;
        EXPECT_FALSE(reader.next(record));
        ASSERT_TRUE(reader.failure());
        EXPECT_NE(reader.failure()->message().find(path.string()), std::string::npos) << reader.failure()->message();
        EXPECT_NE(reader.failure()->reason.find(why), std::string::npos) << reader.failure()->reason;
    }
}

TEST(RecordFiles, NamesBeyondTheAnsiCodePageReachTheSystemIntact) {
    // "ş" is in no Western code page: only Unicode paths at the system boundary keep it.
    TempFolder dir;
    const std::u8string name = u8"Gülşen Öztürk";
    const auto folder = dir.path() / name;
    ASSERT_EQ(nv::createPrivateFolder(folder), 0);
    {
        nv::RecordWriter writer(folder / "kernDat.txt");
        EXPECT_TRUE(writer.append("a"));
        EXPECT_FALSE(writer.close());
    }
    EXPECT_EQ(readAll(folder / "kernDat.txt"), std::vector<std::string>{"a"});
    const auto entries = std::filesystem::directory_iterator(dir.path());
    ASSERT_NE(entries, std::filesystem::directory_iterator());
    EXPECT_TRUE(entries->path().filename().u8string() == name);

    nv::RecordReader missing(folder / "fehlt.txt");
    std::string record;
    EXPECT_FALSE(missing.next(record));
    ASSERT_TRUE(missing.failure());
    EXPECT_NE(missing.failure()->file.find(reinterpret_cast<const char*>(name.c_str())), std::string::npos)
        << missing.failure()->file;
}

TEST(RecordWriter, AppendsCrLfAfterEveryRecordAndKeepsOldContent) {
    TempFolder dir;
    nv::test::writeBytes(dir / "out.txt", "old\r\n");
    {
        nv::RecordWriter writer(dir / "out.txt");
        EXPECT_TRUE(writer.append("a\xB7\xFC"));
        EXPECT_TRUE(writer.append(""));
        EXPECT_TRUE(writer.append("l\nf"));
        EXPECT_FALSE(writer.close());
    }
    EXPECT_EQ(nv::test::readBytes(dir / "out.txt"), "old\r\na\xB7\xFC\r\n\r\nl\nf\r\n");
    EXPECT_EQ(readAll(dir / "out.txt"), (std::vector<std::string>{"old", "a\xB7\xFC", "", "l\nf"}));
}

TEST(RecordWriter, GathersSmallRecordsAndPassesLargeOnesWhole) {
    // Small records fill the writer's buffer many times over; records larger
    // than the buffer go between them. The file holds exactly what was appended.
    TempFolder dir;
    std::string expected;
    {
        nv::RecordWriter writer(dir / "out.txt");
        for (std::size_t i = 0; i < 40000; ++i) {
            const std::string head = std::to_string(i);
            const std::string tail = i % 10000 == 5 ? std::string((std::size_t{3} << 19) + i, 'x') : std::string(i % 97, 'y');
            ASSERT_TRUE(writer.append(head, tail));
            expected += head + tail + "\r\n";
        }
        EXPECT_FALSE(writer.close(true));
    }
    EXPECT_EQ(nv::test::readBytes(dir / "out.txt"), expected);
}

// What is taken back is gone whether it still lay in the writer's buffer or
// had reached the file, and content the file held before stays.
TEST(RecordWriter, TakesBackWhatWasAppendedLast) {
    for (const std::size_t records : {std::size_t{10}, std::size_t{50000}}) {  // within the buffer, beyond it
        SCOPED_TRACE(records);
        TempFolder dir;
        nv::test::writeBytes(dir / "out.txt", "old\r\n");
        std::string expected = "old\r\n";
        {
            nv::RecordWriter writer(dir / "out.txt");
            ASSERT_TRUE(writer.append("kept"));
            expected += "kept\r\n";
            const std::uint64_t mark = writer.appended();
            EXPECT_EQ(mark, 6u);
            for (std::size_t i = 0; i < records; ++i) ASSERT_TRUE(writer.append("gone", std::to_string(i)));
            EXPECT_TRUE(writer.takeBack(mark));
            EXPECT_EQ(writer.appended(), mark);
            ASSERT_TRUE(writer.append("after"));
            expected += "after\r\n";
            EXPECT_FALSE(writer.close());
        }
        EXPECT_EQ(nv::test::readBytes(dir / "out.txt"), expected);
    }
}

TEST(RecordWriter, CreatesNewFilesForTheOwnerOnly) {
    TempFolder dir;
    nv::RecordWriter writer(dir / "new.txt");
    EXPECT_FALSE(writer.close());
    EXPECT_TRUE(nv::test::isOwnerOnly(dir / "new.txt"));
    EXPECT_EQ(nv::test::readBytes(dir / "new.txt"), "");
}

TEST(RecordWriter, ReportsAFileThatCannotBeCreated) {
    TempFolder dir;
    nv::RecordWriter writer(dir / "no-such-folder" / "out.txt");
    EXPECT_FALSE(writer.append("x"));
    const auto failure = writer.close();
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->message().find("no-such-folder"), std::string::npos);
}

}  // namespace
