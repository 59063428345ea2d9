/*
 * Checks how a data-set file becomes a worksheet: three header rows, then one row per record from
 * row 4 on, with certain columns taken out depending on the kind of sheet. Most tests hand raw
 * bytes and a header to the fixture, which writes them to a temporary file, runs the import and
 * returns the filled sheet for inspection. Since removed columns pull the later ones left,
 * expected positions are source field numbers less the columns dropped before them. Cell texts are
 * compared in the data set's own encoding, hence the conversion of umlauts by rec.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/moMain.h"
#include "export/dataSheetImport.h"
#include "export/moErstelleHeader.h"
#include "records/records.h"
#include "support/dataSets.h"
#include "support/tempFolder.h"

namespace {

using nv::ColumnType;
using nv::getField;
using nv::SheetKind;
using nv::test::lines;
using nv::test::rec;

// A record of count fields; field k is prefix + k unless given in fixed.
std::string numbered(const char* prefix, int count, std::vector<std::pair<int, std::string>> fixed = {}) {
    std::string record;
    for (int k = 1; k <= count; ++k) {
        if (k > 1) record += nv::fieldSep;
        std::string field = prefix + std::to_string(k);
        // Positions count from 1, like the fields. An entry beyond count is ignored, and of two
        // entries for one position the later wins.
        for (const auto& [at, text] : fixed)
            if (at == k) field = text;
        record += field;
    }
    return record;
}

// The sheet that fill returns belongs to wb, so replacing wb ends the life of earlier references.
// A second fill in the same test would write into the same sheet and file.
class DataSheet : public ::testing::Test {
protected:
    // Writes the file, fills a fresh sheet from it and expects no failure.
    nv::Worksheet& fill(const std::string& bytes, const nv::Header& header, SheetKind kind) {
        nv::test::writeBytes(tmp / "data.txt", bytes);
        auto& sheet = wb->sheet(1);
        const auto failure = nv::fillDataSheet(sheet, header, tmp / "data.txt", kind);
        EXPECT_FALSE(failure) << failure->message();
        return sheet;
    }

    nv::test::TempFolder tmp;
    std::unique_ptr<nv::Workbook> wb = nv::createWorkbook();
};

TEST_F(DataSheet, KernDatDropsTheFirstAndEleventhFields) {
    // Fields 1 and 11 go, so field 2 lands in column 1 and field 12 in column 10. The second
    // record has a twelfth field to show that shift by two; the first ends at the eleventh, so its
    // column 10 is empty.
    auto& s = fill(lines({rec("x1·42·b·Müller·Jürgen·Weg 1·01067·Ort·m·24.12.1980·memo"),
                          rec("x2·43·b·Muster·Eva·Gasse 2·80331·Stadt·w·01.02.1970·memo·zwölf")}),
                   nv::buildKernHeader(), SheetKind::KernDat);
    EXPECT_EQ(s.lastRow(), 5);
    for (int c = 1; c <= 12; ++c) EXPECT_EQ(s.cell(1, c), "") << "row 1 stays empty";
    EXPECT_EQ(s.cell(2, 1), "kernID");
    EXPECT_EQ(s.cell(2, 9), "Geburtsdatum");
    EXPECT_EQ(s.cell(2, 10), "") << "memoK went with column 11";
    EXPECT_EQ(s.cell(3, 1), "kernID");
    EXPECT_EQ(s.cell(3, 9), "gebdatum");
    const char* expected[] = {"42", "b", "Müller", "Jürgen", "Weg 1", "01067", "Ort", "m", "24.12.1980", ""};
    for (int c = 1; c <= 10; ++c) EXPECT_EQ(s.cell(4, c), rec(expected[c - 1])) << "column " << c;
    EXPECT_EQ(s.cell(5, 10), rec("zwölf")) << "a field beyond the eleventh moves left by two";
    EXPECT_TRUE(s.isRowBold(3));
    EXPECT_FALSE(s.isRowBold(4));
    EXPECT_GT(s.columnWidth(9), 0);
}

TEST_F(DataSheet, BetrDatDropsMemoB) {
    const auto header = nv::buildBetrHeader("excel");
    auto& s = fill(lines({numbered("b", 192), numbered("c", 192)}), header, SheetKind::BetrDat);
    EXPECT_EQ(s.cell(3, 1), "KernID");
    EXPECT_EQ(s.cell(3, 191), "Vermitt23");
    EXPECT_EQ(s.cell(1, 191), getField(header[1], 191));
    EXPECT_EQ(s.cell(2, 191), getField(header[2], 191));
    EXPECT_EQ(s.cell(4, 1), "b1");
    EXPECT_EQ(s.cell(5, 191), "c191");
    // Had column 192 been merely blanked in the data rows, its header cells would still show here;
    // rows 1 to 3 are therefore checked as well.
    for (int r = 1; r <= 5; ++r) EXPECT_EQ(s.cell(r, 192), "") << "row " << r;
    EXPECT_EQ(s.lastColumn(), 191);
    EXPECT_TRUE(s.isRowBold(3));
}

TEST_F(DataSheet, DiagDatPrefixesCodesAndDropsTheVoidColumns) {
    const auto header = nv::buildDiagHeader();
    // Fields 235 to 246 are the further codes; the prefix walk passes over the
    // record without a client id and the empty line, and goes on after them.
    auto diag = [](const char* id, const char* p) {
        return numbered(p, 246, {{1, id}, {235, "10.2"}, {236, ""}, {239, "40.0"}, {242, "007"}, {243, "3,5"}});
    };
    // The five lines become rows 4 to 8: row 6 lacks the client id, row 7 is the empty line, and
    // row 8 carries a 247th field.
    auto& s = fill(lines({diag("1", "d"), diag("2", "e"), diag("", "f"), "", diag("4", "g") + rec("·beyond")}),
                   header, SheetKind::DiagDat);

    // The columns that remain, in order: every field whose name is not VOID.
    std::vector<int> kept;
    for (int k = 1; k <= 246; ++k)
        if (getField(header[3], k) != "VOID") kept.push_back(k);
    // 21 of the 246 columns are named VOID, which leaves 225.
    ASSERT_EQ(kept.size(), 225u);
    for (int c = 1; c <= 225; ++c) {
        const int k = kept[static_cast<std::size_t>(c) - 1];
        EXPECT_EQ(s.cell(3, c), getField(header[3], k)) << "column " << c;
        EXPECT_EQ(s.cell(2, c), getField(header[2], k)) << "column " << c;
        EXPECT_EQ(s.cell(1, c), getField(header[1], k)) << "column " << c;
        if (k >= 3 && k <= 234) {
            EXPECT_EQ(s.cell(5, c), "e" + std::to_string(k)) << "column " << c;
        }
    }
    for (int r = 1; r <= 8; ++r) EXPECT_EQ(s.cell(r, 226), "") << "column 247 is gone in row " << r;

    // All 21 dropped columns lie left of field 235, so each code field moves by the same distance:
    // 235 to column 214, 239 to 218, 242 to 221 and 243 to 222.
    const int psy1 = 235 - 21, psy2 = psy1 + 1, neu1 = psy1 + 4, neu4 = psy1 + 7, and1 = psy1 + 8;
    EXPECT_EQ(s.cell(3, psy1), "icdpsy1");
    for (int row : {4, 5, 8}) {
        SCOPED_TRACE("row " + std::to_string(row));
        EXPECT_EQ(s.cell(row, psy1), "F10.2");
        EXPECT_EQ(s.cellType(row, psy1), ColumnType::Text);
        EXPECT_EQ(s.cell(row, psy2), "") << "an empty code stays empty";
        EXPECT_EQ(s.cell(row, neu1), "G40.0");
        EXPECT_EQ(s.cell(row, neu4), "G007");
        EXPECT_EQ(s.cell(row, and1), "3,5") << "icdand codes are not prefixed";
        EXPECT_EQ(s.cellType(row, and1), ColumnType::Text);
        EXPECT_EQ(s.cellType(row, 3), ColumnType::General);
    }
    // The code stays without its letter, yet the column is still text, so the format does not
    // depend on the client id.
    EXPECT_EQ(s.cell(6, psy1), "10.2") << "a row without a client id keeps its codes as they are";
    EXPECT_EQ(s.cell(6, neu1), "40.0");
    EXPECT_EQ(s.cellType(6, psy1), ColumnType::Text);
    EXPECT_EQ(s.cell(6, 3), "f3");
    for (int c = 1; c <= 225; ++c) EXPECT_EQ(s.cell(7, c), "") << "the empty line stays an empty row, column " << c;
    EXPECT_EQ(s.cell(8, 1), "4");
    EXPECT_EQ(s.cell(8, 226), "") << "the 247th field went with column n";
    EXPECT_TRUE(s.isRowBold(3));
}

TEST_F(DataSheet, RecordsSplitAtTheSeparatorOnlyWithTheFramingOfDataSetFiles) {
    // CR LF and a lone CR end lines; a lone LF, quotes, commas, semicolons and
    // tabs are ordinary characters; two separators give an empty field.
    nv::Header header;
    header[3] = rec("a·b·c");
    // Five records result: the lone CR after w ends the second, the LF inside the third does not,
    // and the doubled CR LF gives an empty fourth. The last has no line end and just two fields,
    // so its third cell stays empty.
    auto& s = fill(rec("1·\"a;b\"·x,y\r\n2··z\tw\r3·a\nb·007\r\n\r\n5·Müller"), header, SheetKind::BetrDat);
    const std::vector<std::vector<std::string>> rows = {
        {"1", "\"a;b\"", "x,y"}, {"2", "", "z\tw"}, {"3", "a\nb", "007"}, {"", "", ""}, {"5", rec("Müller"), ""}};
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (int c = 1; c <= 3; ++c)
            EXPECT_EQ(s.cell(4 + static_cast<int>(r), c), rows[r][static_cast<std::size_t>(c) - 1])
                << "row " << 4 + r << ", column " << c;
    EXPECT_EQ(s.lastRow(), 8) << "no empty record after the final line";
    EXPECT_EQ(s.lastColumn(), 3);
}

TEST_F(DataSheet, OnlyTheExactTextVoidMarksAColumn) {
    nv::Header header;
    // Columns 2, 5 and 6 match exactly and go. Column 7 goes too, as the last one the header
    // names, although it is called b. The eighth field has no name and survives, moving to column
    // 4.
    header[3] = rec("a·VOID·void·VOID ·VOID·VOID·b");  // n = 7
    auto& s = fill(lines({rec("1·2·3·4·5·6·7·8")}), header, SheetKind::DiagDat);
    const char* names[] = {"a", "void", "VOID ", ""};
    const char* values[] = {"1", "3", "4", "8"};
    for (int c = 1; c <= 4; ++c) {
        EXPECT_EQ(s.cell(3, c), names[c - 1]) << "column " << c;
        EXPECT_EQ(s.cell(4, c), values[c - 1]) << "column " << c;
    }
    EXPECT_EQ(s.lastColumn(), 4);
}

TEST_F(DataSheet, HeaderRowsReachColumn255AtMost) {
    nv::Header header;
    // The row is cut at field 255 before column 192 is removed, so h255 ends up in column 254 and
    // nothing follows it.
    header[1] = numbered("h", 300);
    header[3] = rec("nur·zwei");
    auto& s = fill(lines({rec("a·b")}), header, SheetKind::BetrDat);  // BetrDat drops column 192
    EXPECT_EQ(s.cell(1, 191), "h191");
    EXPECT_EQ(s.cell(1, 192), "h193");
    EXPECT_EQ(s.cell(1, 254), "h255");
    EXPECT_EQ(s.cell(1, 255), "");
    EXPECT_EQ(s.cell(2, 1), "") << "an empty header row writes nothing";
    EXPECT_EQ(s.cell(3, 2), "zwei");
    EXPECT_EQ(s.cell(4, 2), "b");
}

TEST_F(DataSheet, EmptyFileOrEmptyFirstLineLeavesTheSheetEmpty) {
    // The last two have a full record after an empty first line, so it is the first line, not the
    // file's size, that decides.
    const std::string files[] = {"", "\r\n" + numbered("x", 246) + "\r\n", "\r" + numbered("x", 246)};
    for (const auto kind : {SheetKind::KernDat, SheetKind::BetrDat, SheetKind::DiagDat})
        for (const auto& bytes : files) {
            // A fresh workbook for each case, so that nothing written by an earlier one can be
            // mistaken for output of this one.
            wb = nv::createWorkbook();
            auto& s = fill(bytes, nv::buildDiagHeader(), kind);
            // Not even the header rows are written, though a header was passed.
            EXPECT_EQ(s.lastRow(), 0);
            EXPECT_FALSE(s.isRowBold(3));
        }
}

TEST_F(DataSheet, AMissingFileIsAFailureThatNamesIt) {
    // The import is called directly because fill treats a failure as a test error.
    auto& s = wb->sheet(1);
    const auto failure = nv::fillDataSheet(s, nv::buildKernHeader(), tmp / "kernDat.txt", SheetKind::KernDat);
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->message().find("kernDat.txt"), std::string::npos) << failure->message();
    EXPECT_EQ(s.lastRow(), 0);
}

}  // namespace
