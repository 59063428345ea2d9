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

TEST(PackedRow, StoresCellsCompactly) {
    std::vector<CellRef> cells(246, CellRef{"12", false});
    PackedRow row;
    row.pack(cells);
    EXPECT_EQ(row.bytes(), 246u * 2 + 246u * 2) << "two bytes of offset per cell, no flags";
}

}  // namespace
