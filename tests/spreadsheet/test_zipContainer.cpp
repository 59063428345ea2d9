// The zip container read back by Python's zipfile and by unzip, in its plain
// and its 64-bit form, with an entry made of separately compressed pieces;
// and the read-back that tells a whole container from a cut one.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <utility>

#include "spreadsheet/wholeZip.h"
#include "spreadsheet/zipContainer.h"
#include "support/dataSets.h"
#include "support/tempFolder.h"

namespace {

// Builds zip containers in memory from pieces that are already compressed, then lets outside tools
// or nv::isWholeZip judge the bytes. The container receives raw deflate data through writeData, so
// endEntry must be told the CRC and length of the uncompressed text. Each entry runs through
// beginEntry, writeData and endEntry, and finish comes once after the last. Both tests go through
// the plain and the 64-bit form.
struct StringSink : nv::OutputSink {
    std::string bytes;
    int write(std::string_view b) override {
        bytes.append(b);
        return 0;
    }
};

// Raw deflate of text; unless it ends the entry, on a byte boundary without the final mark.
std::string deflated(std::string_view text, bool last) {
    // Zeroed allocator fields make zlib use its own default allocation.
    z_stream z{};
    // Negative window bits give raw deflate without zlib's header and trailer, which is what a zip
    // entry holds.
    EXPECT_EQ(deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound reckons with a single finishing call; the extra 64 bytes leave room for the
    // marker that a sync flush adds.
    std::string out(deflateBound(&z, static_cast<uLong>(text.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH), last ? Z_STREAM_END : Z_OK);
    out.resize(out.size() - z.avail_out);
    // After a sync flush the stream is unfinished and zlib reports that here, though it still
    // frees the memory; the result is therefore not checked.
    deflateEnd(&z);
    return out;
}

std::uint32_t crc(std::string_view text) {
    return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

TEST(ZipContainer, PlainAnd64BitFormsReadBackWithEveryByte) {
    nv::test::TempFolder tmp;
    std::string first(300000, '\0'), second;
    // Repeats a 13-character pattern whose values rise by one every 7919 bytes, by up to 37 at the
    // end, so the data compresses well but also contains bytes above 127.
    for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<char>("<c r=\"A1\"><v>"[i % 13] + i / 7919);
    for (int i = 0; i < 20000; ++i) second += "<row r=\"" + std::to_string(i) + "\"/>";
    const std::string whole = first + second;

    for (const bool large : {false, true}) {
        StringSink sink;
        nv::ZipContainer zip(sink, large);
        ASSERT_EQ(zip.beginEntry("xl/teile.xml", false), 0);
        // This piece lacks the final mark, so the next one continues the same deflate stream and a
        // reader sees a single entry.
        ASSERT_EQ(zip.writeData(deflated(first, false)), 0);
        ASSERT_EQ(zip.writeData(deflated(second, true)), 0);
        ASSERT_EQ(zip.endEntry(crc(whole), whole.size()), 0);
        ASSERT_EQ(zip.beginEntry("leer.xml", false), 0);
        // Even empty text yields a few compressed bytes, because the stream needs its final block.
        ASSERT_EQ(zip.writeData(deflated("", true)), 0);
        ASSERT_EQ(zip.endEntry(crc(""), 0), 0);
        ASSERT_EQ(zip.finish(), 0);

        const auto archive = tmp / (large ? "gross.zip" : "klein.zip");
        nv::test::writeBytes(archive, sink.bytes);
        nv::test::writeBytes(tmp / "expected", whole);
        // Goes on instead of skipping, so that both forms are still built without the readers; the
        // skip is reported after the loop.
        if (!nv::test::canReadWorkbooksBack) continue;
        // Besides names and contents, the script checks that entries have extra fields in the
        // 64-bit form and none in the plain one.
        const std::string python =
            "/usr/bin/python3 -c \"import sys, zipfile\n"
            "z = zipfile.ZipFile(sys.argv[1])\n"
            "assert z.testzip() is None\n"
            "assert z.namelist() == ['xl/teile.xml', 'leer.xml'], z.namelist()\n"
            "assert z.read('xl/teile.xml') == open(sys.argv[2], 'rb').read()\n"
            "assert z.read('leer.xml') == b''\n"
            "assert all((i.extra != b'') == (sys.argv[3] == '1') for i in z.infolist())\" '" +
            archive.string() + "' '" + (tmp / "expected").string() + "' " + (large ? "1" : "0");
        EXPECT_EQ(std::system(python.c_str()), 0) << (large ? "64-bit form" : "plain form");
        const std::string unzip = "unzip -tqq '" + archive.string() + "'";
        EXPECT_EQ(std::system(unzip.c_str()), 0) << (large ? "64-bit form" : "plain form");
    }
    NV_SKIP_WITHOUT_READERS();
}

// The read-back before a workbook is published: a whole container passes, in
// either form; any cut of it does not.
TEST(WholeZip, TellsAWholeContainerFromACutOne) {
    nv::test::TempFolder tmp;
    for (const bool large : {false, true}) {
        StringSink sink;
        nv::ZipContainer zip(sink, large);
        for (const std::string name : {"eins.xml", "zwei.xml"}) {
            const std::string text = "<row r=\"1\">" + name + "</row>";
            ASSERT_EQ(zip.beginEntry(name, false), 0);
            ASSERT_EQ(zip.writeData(deflated(text, true)), 0);
            ASSERT_EQ(zip.endEntry(crc(text), text.size()), 0);
        }
        ASSERT_EQ(zip.finish(), 0);
        const std::string& bytes = sink.bytes;
        // Without a comment the zip end record is 22 bytes long, so the third cut removes exactly
        // that record; the second only damages it.
        const std::pair<std::size_t, bool> cuts[] = {
            {bytes.size(), true}, {bytes.size() - 1, false}, {bytes.size() - 22, false},
            {bytes.size() / 2, false}, {30, false}, {0, false}};
        for (const auto& [size, whole] : cuts) {
            nv::test::writeBytes(tmp / "cut.zip", bytes.substr(0, size));
            std::FILE* f = std::fopen((tmp / "cut.zip").string().c_str(), "rb");
            ASSERT_TRUE(f);
            // The check leaves the file open, so closing it stays with the caller.
            EXPECT_EQ(nv::isWholeZip(f), whole) << size << " of " << bytes.size() << " bytes, 64-bit form: " << large;
            std::fclose(f);
        }
    }
}

}  // namespace
