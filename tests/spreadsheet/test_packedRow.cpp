#include <gtest/gtest.h>

#include <string>

#include "spreadsheet/packedRow.h"

namespace {

using nv::CellRef;
using nv::PackedRow;

TEST(PackedRow, KeepsTextsAndTypesAndDropsTrailingEmptyCells) {
    PackedRow row;
    row.pack({{"a", false}, {"", true}, {"007", true}, {"x\xB7y", false}, {"", false}, {"", true}});
    EXPECT_EQ(row.size(), 4);
    EXPECT_EQ(row.text(1), "a");
    EXPECT_EQ(row.text(2), "");
    EXPECT_EQ(row.text(3), "007");
    EXPECT_EQ(row.text(4), "x\xB7y");
    EXPECT_EQ(row.text(5), "");
    EXPECT_EQ(row.text(0), "");
    EXPECT_FALSE(row.isText(1));
    EXPECT_FALSE(row.isText(2)) << "an empty cell has no type";
    EXPECT_TRUE(row.isText(3));
    EXPECT_FALSE(row.isText(4));

    row.pack({});
    EXPECT_TRUE(row.empty());
    EXPECT_EQ(row.bytes(), 0u);
}

TEST(PackedRow, HoldsRowsBeyondSixteenBitOffsets) {
    const std::string big(70000, 'x');
    PackedRow row;
    row.pack({{"first", false}, {big, true}, {"last", false}});
    EXPECT_EQ(row.text(1), "first");
    EXPECT_EQ(row.text(2), big);
    EXPECT_TRUE(row.isText(2));
    EXPECT_EQ(row.text(3), "last");

    // Repacking from its own views (as every edit does) keeps the content.
    std::vector<CellRef> cells;
    row.unpack(cells);
    cells.erase(cells.begin() + 1);
    row.pack(cells);
    EXPECT_EQ(row.size(), 2);
    EXPECT_EQ(row.text(2), "last");
    EXPECT_LT(row.bytes(), 20u);
}

// A row costs its texts and a few bytes per cell, whatever the cells' types
// and lengths, so that a sheet of many short cells stays small.
TEST(PackedRow, CostsItsTextsAndAFewBytesPerCell) {
    const struct {
        std::size_t cells;
        std::string text;
        bool isText;
    } cases[] = {{246, "12", false}, {246, "12", true}, {246, "", false}, {3, std::string(40000, 'x'), true}};
    for (const auto& c : cases) {
        std::vector<CellRef> cells(c.cells, CellRef{c.text, c.isText});
        cells.push_back({"end", false});
        PackedRow row;
        row.pack(cells);
        const std::size_t texts = c.cells * c.text.size() + 3;
        EXPECT_LE(row.bytes(), texts + 5 * cells.size()) << c.cells << " cells of " << c.text.size();
        EXPECT_GE(row.bytes(), texts);
    }
}

}  // namespace
