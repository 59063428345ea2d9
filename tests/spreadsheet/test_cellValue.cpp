/*
 * Checks how classifyGeneral sorts a cell's text into number, date or plain text. Two tables pin
 * down chosen texts at the borders between the kinds, and a run of generated numbers compares
 * value and decimal count with what std::from_chars makes of the same digits. The rule behind the
 * number cases is that a text becomes a number only if nothing of its written form would be lost.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <random>
#include <string>

#include "spreadsheet/cellValue.h"

namespace {

using Kind = nv::CellValue::Kind;

TEST(ClassifyGeneral, NumbersOnlyWhenTheyReadBackTheSame) {
    const struct {
        const char* text;
        Kind kind;
        double number;
    } cases[] = {
        {"0", Kind::Number, 0},
        {"42", Kind::Number, 42},
        {"-17", Kind::Number, -17},
        {"3,5", Kind::Number, 3.5},
        {"-0,25", Kind::Number, -0.25},
        {"0,5", Kind::Number, 0.5},
        {"123456789012345", Kind::Number, 123456789012345.0},
        {"1234567890123456", Kind::Text, 0},  // 16 digits lose precision
        {"1234567890123,45", Kind::Number, 1234567890123.45},
        {"12345678901234,56", Kind::Text, 0},
        {"007", Kind::Text, 0},
        {"01067", Kind::Text, 0},
        {"00", Kind::Text, 0},
        {"-0", Kind::Text, 0},
        {"-0,0", Kind::Text, 0},
        {"-", Kind::Text, 0},
        {"3.5", Kind::Text, 0},
        {"1.000", Kind::Text, 0},
        {",5", Kind::Text, 0},
        {"5,", Kind::Text, 0},
        {"1,2,3", Kind::Text, 0},
        {" 1", Kind::Text, 0},
        {"1 ", Kind::Text, 0},
        {"+1", Kind::Text, 0},
        {"1e5", Kind::Text, 0},
        {"=1+2", Kind::Text, 0},
        {"-x", Kind::Text, 0},
        {"@x", Kind::Text, 0},
        {"", Kind::Text, 0},
    };
    for (const auto& c : cases) {
        const auto v = nv::classifyGeneral(c.text);
        EXPECT_EQ(v.kind, c.kind) << '"' << c.text << '"';
        // The 0 in the text rows is only a filler, so the number is compared for number rows
        // alone.
        if (c.kind == Kind::Number) {
            EXPECT_EQ(v.number, c.number) << c.text;
        }
    }
}

TEST(ClassifyGeneral, NumbersAreTheDoubleNearestToTheirDigits) {
    // Any number of whole and decimal digits up to 15 in all, as reading the
    // same digits with a decimal point gives it.
    std::mt19937_64 random(13);
    // The seed is fixed and the generator's sequence is set by the standard, so a failing text
    // turns up again on the next run.
    for (int i = 0; i < 20000; ++i) {
        const int digits = 1 + static_cast<int>(random() % 15);
        // At most digits - 1 decimals, so at least one digit stays in front of the comma; a text
        // such as ",5" would be classified as text.
        const int decimals = static_cast<int>(random() % static_cast<unsigned>(digits));
        // The first digit is 1 to 9, which keeps out leading zeros and negative zero, both of
        // which stay text.
        std::string text = std::to_string(1 + random() % 9);
        for (int k = 1; k < digits; ++k) text += static_cast<char>('0' + random() % 10);
        // With the digits 12345 and 2 decimals this gives 123,45.
        if (decimals > 0) text.insert(text.end() - decimals, ',');
        if (i % 2) text.insert(text.begin(), '-');
        std::string dotted = text;
        std::replace(dotted.begin(), dotted.end(), ',', '.');
        double expected = 0;
        std::from_chars(dotted.data(), dotted.data() + dotted.size(), expected);
        const auto v = nv::classifyGeneral(text);
        ASSERT_EQ(v.kind, Kind::Number) << text;
        ASSERT_EQ(v.number, expected) << text;
        // Zeros at the end count as written decimals: 1,50 must give 2, although its value equals
        // 1,5.
        ASSERT_EQ(v.decimals, decimals) << text;
    }
}

TEST(ClassifyGeneral, DatesOnlyWhenValidAndWrittenInFull) {
    const struct {
        const char* text;
        bool isDate;
    } cases[] = {
        {"24.12.1980", true}, {"29.02.2000", true},  {"01.01.1900", true},  {"31.12.9999", true},
        {"29.02.1900", false}, {"29.02.2001", false}, {"31.04.2020", false}, {"00.01.2020", false},
        {"01.13.2020", false}, {"31.12.1899", false}, {"1.1.2020", false},   {"01.01.20", false},
        {"01-01-2020", false}, {"01.01.2020 ", false}, {"aa.bb.cccc", false},
    };
    for (const auto& c : cases) {
        const auto v = nv::classifyGeneral(c.text);
        // Only date or not is asked here. 29.02.2000 is valid but 29.02.1900 is not, since a full
        // century is a leap year only when divisible by 400.
        EXPECT_EQ(v.kind == Kind::Date, c.isDate) << c.text;
    }
    const auto v = nv::classifyGeneral("07.03.1975");
    EXPECT_EQ(v.day, 7);
    EXPECT_EQ(v.month, 3);
    EXPECT_EQ(v.year, 1975);
}

}  // namespace
