// A data set whose largest sheet fills every row a sheet has: it exports, and
// one record more is refused before anything is written. Slow (a million
// rows twice): a ctest of its own under the label "heavy".

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "dataSetGenerator.h"
#include "export/exportDriver.h"
#include "spreadsheet/memoryWorkbook.h"
#include "spreadsheet/wholeZip.h"
#include "support/progressRecorders.h"
#include "support/tempFolder.h"

namespace {

namespace fs = std::filesystem;

const std::chrono::year_month_day day{std::chrono::year{2026}, std::chrono::December, std::chrono::day{15}};

// The DiagDat sheet holds its three header rows, then one row per record.
constexpr int headerRows = 3;

std::uint32_t littleEndian(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t n = 0;
    for (int i = size - 1; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(i)));
    return n;
}

// A part of the zip file, inflated piece by piece with zlib (a reader apart
// from the writer's own). Of a part larger than keep bytes only its text from
// the last "<row " on is kept, so a sheet of a million rows is never held
// whole. Empty when the part is missing.
std::string zipPart(const std::string& zip, const std::string& partName, std::size_t keep) {
    const std::size_t end = zip.rfind("PK\x05\x06");
    if (end == std::string::npos) return {};
    std::size_t at = littleEndian(zip, end + 16, 4);
    for (std::uint32_t n = littleEndian(zip, end + 10, 2); n > 0; --n) {
        const std::uint32_t packed = littleEndian(zip, at + 20, 4), nameLength = littleEndian(zip, at + 28, 2),
                            local = littleEndian(zip, at + 42, 4);
        const std::string name = zip.substr(at + 46, nameLength);
        at += 46 + nameLength + littleEndian(zip, at + 30, 2) + littleEndian(zip, at + 32, 2);
        if (name != partName) continue;
        const std::size_t data = local + 30 + littleEndian(zip, local + 26, 2) + littleEndian(zip, local + 28, 2);
        z_stream z{};
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return {};
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zip.data() + data));
        z.avail_in = packed;
        std::string text, chunk(1 << 20, '\0');
        int status = Z_OK;
        while (status == Z_OK) {
            z.next_out = reinterpret_cast<Bytef*>(chunk.data());
            z.avail_out = static_cast<uInt>(chunk.size());
            status = inflate(&z, Z_NO_FLUSH);
            text.append(chunk, 0, chunk.size() - z.avail_out);
            if (text.size() > keep)
                if (const std::size_t row = text.rfind("<row "); row != std::string::npos && row > 0) text.erase(0, row);
        }
        inflateEnd(&z);
        EXPECT_EQ(status, Z_STREAM_END) << partName << " cannot be inflated whole";
        return text;
    }
    return {};
}

// The number of the last row of each sheet, by the sheet's name: the sheets
// of workbook.xml in order are the parts sheet1.xml, sheet2.xml, ...
std::map<std::string, long long> lastRows(const fs::path& xlsx) {
    std::ifstream in(xlsx, std::ios::binary);
    const std::string zip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string book = zipPart(zip, "xl/workbook.xml", std::string::npos);
    std::map<std::string, long long> rows;
    int index = 0;
    for (std::size_t at = book.find("<sheet name=\""); at != std::string::npos; at = book.find("<sheet name=\"", at + 1)) {
        const std::size_t from = at + 13;
        const std::string name = book.substr(from, book.find('"', from) - from);
        const std::string tail = zipPart(zip, "xl/worksheets/sheet" + std::to_string(++index) + ".xml", 1 << 20);
        const std::size_t row = tail.rfind("<row r=\"");
        rows[name] = row == std::string::npos ? 0 : std::stoll(tail.substr(row + 8));
    }
    return rows;
}

// A data set of `clients` clients with one care episode and one diagnosis
// each, written directly with the few fields the export and its check look
// at (the birth date, the episode's begin, the main-diagnosis flag), so that
// the check finds nothing and the sheets hold one row per record.
nv::DataSetFiles ceilingSet(const fs::path& folder, int clients) {
    fs::create_directories(folder);
    const nv::DataSetFiles set{folder / "kernDat.txt", folder / "betrDat.txt", folder / "diagDat.txt"};
    std::string kern, betr, diag;
    for (int id = 1; id <= clients; ++id) {
        const std::string client = std::to_string(id), episode = std::to_string(1000000 + id);
        kern += "T1\xB7" + client + "\xB7" "0\xB7Name\xB7Vorname\xB7Weg 1\xB7" "12345\xB7Ort\xB7" "1\xB7" "01.01.1980\xB7\r\n";
        betr += client + "\xB7" + episode + "\xB7" "01.01.2020\r\n";
        // The ninth field after the two keys flags the first group's diagnosis as the main one.
        diag += client + "\xB7" + episode + "\xB7\xB7\xB7\xB7\xB7\xB7\xB7\xB7" "1\r\n";
    }
    std::ofstream(set.kernDat, std::ios::binary) << kern;
    std::ofstream(set.betrDat, std::ios::binary) << betr;
    std::ofstream(set.diagDat, std::ios::binary) << diag;
    return set;
}

TEST(RowCeiling, ASheetOfEveryRowExportsAndOneRecordMoreIsRefusedBeforeWriting) {
    nv::test::TempFolder dir;
    const fs::path out = dir / "out";
    fs::create_directories(out);
    nv::test::SilentExport progress;

    const int fits = nv::sheetRows - headerRows;
    const nv::DataSetFiles set = ceilingSet(dir / "set", fits);
    const auto outcome = nv::buildWorkbook(set, out, day, progress);
    ASSERT_FALSE(outcome.failure) << outcome.failure->message();
    ASSERT_TRUE(fs::exists(outcome.workbookFile));
    {
        std::FILE* file = std::fopen(outcome.workbookFile.string().c_str(), "rb");
        ASSERT_TRUE(file);
        EXPECT_TRUE(nv::isWholeZip(file));
        std::fclose(file);
    }
    // The records are as short as they come: the width of betrDat's and diagDat's is told once, at line 1.
    EXPECT_EQ(outcome.findings, 2u);
    const auto rows = lastRows(outcome.workbookFile);
    for (const char* name : {"KernDat", "BetrDat", "DiagDat"}) EXPECT_EQ(rows.at(name), nv::sheetRows) << name;
    EXPECT_EQ(rows.at("Auswertung"), fits + 1) << "a title row, then a row per diagDat record";
    fs::remove(outcome.workbookFile);

    std::ofstream(set.diagDat, std::ios::binary | std::ios::app) << "1\xB7" "1000001\xB7\xB7\xB7\xB7\xB7\xB7\xB7\xB7" "1\r\n";
    const auto refused = nv::buildWorkbook(set, out, day, progress);
    ASSERT_TRUE(refused.failure);
    EXPECT_EQ(refused.failure->file, set.diagDat.string());
    EXPECT_EQ(refused.failure->line, static_cast<std::size_t>(fits) + 1);
    EXPECT_EQ(refused.failure->reason,
              "Die Datei hat mehr Zeilen, als eine Tabelle fasst: diese Zeile käme in Tabellenzeile 1.048.577; "
              "eine Tabelle fasst höchstens 1.048.576 Zeilen.\rDie Arbeitsmappe wurde nicht geschrieben.");
    EXPECT_TRUE(fs::is_empty(out)) << "no workbook and no staging folder";
}

}  // namespace
