#include <gtest/gtest.h>

#include "base/codec.h"

namespace {

TEST(Codec, EveryByteValueRoundTrips) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string utf8 = nv::cp1252ToUtf8(all);
    EXPECT_EQ(nv::utf8ToCp1252(utf8), all);
    // 128 one-byte, 32 + 96 high ones of two or three bytes each.
    EXPECT_GT(utf8.size(), all.size());
}

TEST(Codec, MapsTheCharactersOfDataSets) {
    const std::pair<std::string, std::string> cases[] = {
        {"\xB7", "·"},           {"\xE4\xF6\xFC\xC4\xD6\xDC\xDF", "äöüÄÖÜß"},
        {"\x80", "€"},           {"\x96", "–"},
        {"\x81", "\xC2\x81"},    {"\x9D", "\xC2\x9D"},  // undefined in Windows-1252: the control character
        {"M\xFCller", "Müller"}, {"", ""},
    };
    for (const auto& [bytes, utf8] : cases) {
        EXPECT_EQ(nv::cp1252ToUtf8(bytes), utf8);
        EXPECT_EQ(nv::utf8ToCp1252(utf8), bytes);
    }
}

TEST(Codec, UnmappableAndMalformedTextBecomesQuestionMarks) {
    EXPECT_EQ(nv::utf8ToCp1252("a\xE2\x82"), "a??");           // cut-off sequence
    EXPECT_EQ(nv::utf8ToCp1252("\xFF" "b"), "?b");              // not UTF-8
    EXPECT_EQ(nv::utf8ToCp1252("\xE4\xB8\xAD"), "?");           // a character Windows-1252 lacks
    EXPECT_EQ(nv::utf8ToCp1252("\xF0\x9F\x98\x80" "x"), "?x");  // beyond the basic plane
}

}  // namespace
