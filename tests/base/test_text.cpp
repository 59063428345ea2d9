/*
 * Checks that lowerCp1252 turns the capitals of Windows-1252 into small letters, byte by byte and
 * for a whole text, and leaves other bytes such as 0xD7 and 0xDF as they are.
 */
#include <gtest/gtest.h>

#include "base/text.h"

namespace {

TEST(LowerCp1252, FoldsEveryCapitalOfTheCodePageAndNothingElse) {
    const std::pair<unsigned char, unsigned char> cases[] = {
        {'A', 'a'},   {'Z', 'z'},   {'@', '@'},   {'[', '['},   {'a', 'a'},   {'1', '1'},
        {0xC0, 0xE0},  // À
        {0xD6, 0xF6},  // Ö
        {0xDE, 0xFE},  // Þ
        {0xD7, 0xD7},  // × has no lower case
        {0xDF, 0xDF},  // ß
        {0x8A, 0x9A},  // Š
        {0x8C, 0x9C},  // Œ
        {0x8E, 0x9E},  // Ž
        {0x9F, 0xFF},  // Ÿ
        {0x9A, 0x9A},  {0xFF, 0xFF}, {0x80, 0x80}, {0xB7, 0xB7},
    };
    // Both sides are compared as unsigned char because plain char may be signed; int{upper} makes
    // a failure print the byte's number.
    for (const auto& [upper, lower] : cases)
        EXPECT_EQ(static_cast<unsigned char>(nv::lowerCp1252(static_cast<char>(upper))), lower) << int{upper};
    EXPECT_EQ(nv::lowerCp1252(std::string_view("\x8A" "KODA \xC4RZTE")), "\x9A" "koda \xE4rzte");
}

}  // namespace
