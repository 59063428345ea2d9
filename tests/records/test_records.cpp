/*
 * Pins down how records are cut into fields, how long paths are shortened for display, and what
 * the label texts and shared lists contain. The field tests build on one another: getField and
 * countFields are checked against fixed tables, then the faster splitters are checked against
 * those two or against a plain loop written in the test. Literals are UTF-8 and go through rec to
 * become record bytes, where the separator is the single byte 183. The shared state is read only
 * after initSharedState.
 */
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "base/moMain.h"
#include "base/codec.h"
#include "records/fieldSplit.h"
#include "records/records.h"
#include "support/tempFolder.h"

using nv::test::rec;

namespace {

struct FieldCase {
    const char* record;  // UTF-8, "·" is the separator
    // Counted from 1; zero, negative numbers and numbers past the last field give an empty text,
    // the same as a field that is there but empty.
    long n;
    const char* expected;
};

TEST(GetField, TakesTheNthFieldWithoutSeparators) {
    const FieldCase cases[] = {
        {"a·b··d", 1, "a"}, {"a·b··d", 2, "b"},  {"a·b··d", 3, ""},   {"a·b··d", 4, "d"},
        {"a·b··d", 5, ""},  {"a·b··d", 0, ""},   {"a·b··d", -1, ""},  {"abc", 1, "abc"},
        {"abc", 2, ""},     {"", 1, ""},         {"·", 1, ""},        {"·", 2, ""},
        {"a·b·", 3, ""},    {" x ·y", 1, " x "}, {"·17·x", 2, "17"},  {"·17·x", 3, "x"},
        {"·17·x", 4, ""},   {"Müller·Jürgen", 2, "Jürgen"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nv::getField(rec(c.record), c.n), rec(c.expected)) << c.record << " field " << c.n;
}

TEST(CountFields, CountsSeparatorsPlusOne) {
    // The empty record is the exception to the rule: it has 0 fields, while a lone separator makes
    // 2 empty ones.
    const std::pair<const char*, std::size_t> cases[] = {
        {"a·b··d", 4}, {"abc", 1}, {"", 0}, {"·", 2}, {"a·b·", 3}, {"\n", 1},
    };
    for (const auto& [record, expected] : cases) EXPECT_EQ(nv::countFields(rec(record)), expected) << record;
}

TEST(SplitFields, GivesWhatCountFieldsAndGetFieldGiveInOnePass) {
    // Begins with a leftover entry and is reused for each record, so a splitter that appended
    // instead of replacing would give too many fields.
    std::vector<std::string_view> fields{"stale"};
    for (const char* record : {"a·b··d", "abc", "", "·", "··", "a·b·", "·17·x", " x ·y", "Müller·Jürgen"}) {
        // Kept in a named string because views into a temporary would dangle.
        const std::string r = rec(record);
        nv::splitFields(r, fields);
        ASSERT_EQ(fields.size(), nv::countFields(r)) << record;
        for (std::size_t n = 1; n <= fields.size(); ++n)
            EXPECT_EQ(fields[n - 1], nv::getField(r, static_cast<long>(n))) << record << " field " << n;
    }
}

// The splitter looks at 32 bytes at a time: separators at the ends of those
// pieces and across them, records a little shorter and longer than one or two
// of them, and bytes that only differ from the separator in their high bit.
TEST(SplitFields, FindsEverySeparatorWhereverItStandsInARecord) {
    std::vector<std::string_view> fields;
    for (std::size_t length : {1u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u, 100u}) {
        for (std::size_t pattern = 0; pattern < 12; ++pattern) {
            std::string r(length, 'x');
            for (std::size_t i = 0; i < length; ++i) {
                // Three rules place separators: every fifth byte, one byte that moves with the
                // pattern, and the last or last but one byte. With length 33 and pattern 1 they
                // fall on 2, 7, 12 and so on, on 11, and on 31, the last byte of the first 32.
                if ((i * 7 + pattern) % 5 == 0 || i == (pattern * 11) % length || i + 1 == length - pattern % 2)
                    r[i] = nv::fieldSep;
                else if (i % 3 == 0) r[i] = static_cast<char>(static_cast<unsigned char>(nv::fieldSep) ^ 0x80);
            }
            std::vector<std::string_view> expected;
            std::size_t start = 0;
            // Runs one step past the last byte so that the end of the record closes the final
            // field, which is empty when the record ends in a separator.
            for (std::size_t i = 0; i <= length; ++i)
                if (i == length || r[i] == nv::fieldSep) {
                    expected.emplace_back(r.data() + start, i - start);
                    start = i + 1;
                }
            nv::splitFields(r, fields);
            ASSERT_EQ(fields, expected) << "length " << length << ", pattern " << pattern;
            ASSERT_EQ(fields.size(), nv::countFields(r));
        }
    }
}

// The filled-field splitter looks at 64 bytes at a time: fields that begin
// or end at those pieces' edges or run across several of them, separators at
// the first and last byte, runs of them, and texts of every length around
// one to three pieces. It hands on exactly the non-empty fields of the plain
// split, each with its index, and counts every separator.
TEST(SplitFields, FilledFieldsAreTheNonEmptyOnesOfThePlainSplitWithTheirIndex) {
    std::vector<std::string_view> all;
    for (std::size_t length = 0; length <= 200; ++length) {
        for (std::size_t pattern = 0; pattern < 10; ++pattern) {
            std::string r(length, 'x');
            for (std::size_t i = 0; i < length; ++i) {
                // Pattern 1 marks the first and last byte of each 64-byte piece, and pattern 2
                // makes one run from 71 to 139 across a piece's edge. From 5 on the formula
                // decides: pattern 5 gives (7 + 5) % 6 == 0 at byte 1, then again at 7, 13 and so
                // on.
                const bool sep = pattern == 0   ? i % 2 == 0
                                 : pattern == 1 ? i % 64 == 63 || i % 64 == 0
                                 : pattern == 2 ? i > 70 && i < 140
                                 : pattern == 3 ? false
                                 : pattern == 4 ? true
                                                : (i * 7 + pattern) % (pattern + 1) == 0;
                if (sep) r[i] = nv::fieldSep;
                else if (i % 3 == 0) r[i] = static_cast<char>(static_cast<unsigned char>(nv::fieldSep) ^ 0x80);
            }
            std::vector<std::pair<std::size_t, std::string_view>> expected, found;
            std::size_t separators = 0;
            // An empty record splits into no fields, so the subtraction below would wrap around;
            // it is expected to give no fields and 0 separators.
            if (!r.empty()) {
                nv::splitFields(r, all);
                separators = all.size() - 1;
                // Indexes count from 0 here, unlike getField's numbers, and empty fields still use
                // one up: "a··b" gives 0 and 2.
                for (std::size_t k = 0; k < all.size(); ++k)
                    if (!all[k].empty()) expected.emplace_back(k, all[k]);
            }
            const std::size_t counted = nv::forEachFilledField(
                r, nv::fieldSep, [&](std::size_t index, std::string_view text) { found.emplace_back(index, text); });
            ASSERT_EQ(found, expected) << "length " << length << ", pattern " << pattern;
            ASSERT_EQ(counted, separators) << "length " << length << ", pattern " << pattern;
        }
    }
}

// Fields taken from a number on, as getField takes them one by one: before,
// within and across the 64-byte pieces the splitter passes over, and beyond
// the record's last field, which are not handed on.
TEST(SplitFields, FieldsBetweenTwoNumbersAreThoseGetFieldTakes) {
    for (std::size_t length : {0u, 1u, 63u, 64u, 65u, 130u, 300u}) {
        std::string r(length, 'x');
        for (std::size_t i = 0; i < length; ++i)
            if (i % 3 == 0 || (i > 100 && i < 190 && i % 7 != 0)) r[i] = nv::fieldSep;
        const long fields = static_cast<long>(nv::countFields(r));
        for (std::size_t first : {1u, 2u, 20u, 25u, 60u, 90u}) {
            for (std::size_t count : {1u, 7u, 40u}) {
                std::map<std::size_t, std::string_view> found;
                // Both numbers are inclusive, so the last one is first + count - 1.
                nv::forFieldsBetween(r, nv::fieldSep, first, first + count - 1,
                                     [&](std::size_t n, std::string_view field) { found.emplace(n, field); });
                std::map<std::size_t, std::string_view> expected;
                // Stops at the last field: length 65 has 22 separators and so 23 fields, and
                // asking for 20 to 26 must give 20 to 23. The floor of 1 is for the empty record,
                // which counts 0 fields but still hands on an empty field 1.
                for (std::size_t n = first; n < first + count && static_cast<long>(n) <= std::max(fields, 1L); ++n)
                    expected.emplace(n, nv::getField(r, static_cast<long>(n)));
                ASSERT_EQ(found, expected) << "length " << length << ", fields " << first << " to " << first + count - 1;
            }
        }
    }
}

TEST(GetField, HandlesRecordsBeyondSixteenBitLengths) {
    // 40000 is above 32767, the largest signed 16-bit number, so a position or length held in one
    // would go wrong here.
    std::string record(40000, 'x');
    record += nv::fieldSep;
    record += "tail";
    EXPECT_EQ(nv::getField(record, 2), "tail");
    EXPECT_EQ(nv::countFields(record), 2u);
}

TEST(ShortenPath, FollowsTheDisplayRule) {
    struct Case {
        std::string path;
        // Passed by reference: 0 asks for the default of 70, which the call writes back; other
        // widths stay as they are.
        int width;
        std::string expected;
        int widthAfter;
    };
    const std::string letters80(80, 'a');
    const std::string path70 = "D:\\" + std::string(67, 'p');
    // A shortened path is its first three characters, " ... " and as many whole folders from the
    // end as fit. In the first case that is 3 + 5 + 19 = 27 characters; adding "\Daten" would make
    // 33, over the 30 allowed. A last part too long by itself is cut to the room left, 70 - 8 = 62
    // letters.
    const Case cases[] = {
        {"D:\\Programme\\Beratung\\Daten\\Export\\betrDat.txt", 30, "D:\\ ... \\Export\\betrDat.txt", 30},
        {path70, 0, path70, 70},
        {"D:\\" + letters80, 0, "D:\\ ... " + std::string(62, 'a'), 70},
        {"D:\\" + letters80, 8, "D:\\ ... ", 8},
        {"short", 0, "short", 70},
        {"/home/anna/Beratung/Daten/Export/2026/betrDat.txt", 30, "/ho ... /2026/betrDat.txt", 30},
    };
    for (const auto& c : cases) {
        int width = c.width;
        EXPECT_EQ(nv::shortenPath(c.path, width), c.expected) << c.path;
        EXPECT_EQ(width, c.widthAfter) << c.path;
        // The second call gets the width the first one wrote back, so 0 has become 70 by now.
        EXPECT_LE(nv::shortenPath(c.path, width).size(), c.path.size());
    }
    std::string umlauts = "D:\\";
    for (int i = 0; i < 67; ++i) umlauts += "ü";
    int width = 0;
    EXPECT_EQ(nv::shortenPath(umlauts, width), umlauts) << "70 characters fit although they are 137 bytes";
    // Now 72 characters, two over the limit, so the long middle part is dropped.
    umlauts += "\\ä";
    const std::string shortened = nv::shortenPath(umlauts, width);
    EXPECT_EQ(shortened, "D:\\ ... \\ä");
}

TEST(ShortenPath, RefusesWidthsTooSmallForTheEllipsis) {
    // The first three characters and the five of " ... " need 8, so 7 is the largest positive
    // width refused.
    for (int bad : {1, 7, -3}) {
        int width = bad;
        EXPECT_THROW(nv::shortenPath("D:\\a\\much\\longer\\path.txt", width), std::invalid_argument) << bad;
    }
    // The same width is accepted when the path fits, since nothing has to be shortened.
    int width = 7;
    EXPECT_EQ(nv::shortenPath("abc", width), "abc");
}

TEST(LoadResText, FindsTheLabelTableAndSaysLeerOtherwise) {
    EXPECT_EQ(nv::loadResText(6000), "185");
    EXPECT_EQ(nv::loadResText(6001), rec("tsnr·Teilstellennummer·"));
    EXPECT_EQ(nv::loadResText(6009), rec("betrgru·Betreuungsgrund ·")) << "blanks at the end belong to the text";
    EXPECT_EQ(nv::loadResText(6044), rec("famsta··"));
    EXPECT_EQ(nv::loadResText(6030), rec("zuvor5·Anzahl bisheriger Maßnahmen (inkl. aktuelle)·Entzug / Entgiftung"));
    EXPECT_EQ(nv::loadResText(6185), rec("hivcode·HIV-Code·"));
    for (long missing : {5999L, 6186L, 0L, -1L}) EXPECT_EQ(nv::loadResText(missing), "<leer>") << missing;
    // Each label from 6001 to 6185 has three fields even where some are empty, as in "famsta··";
    // text 6000 holds their number, 185.
    for (long id = 6001; id <= 6185; ++id) EXPECT_EQ(nv::countFields(nv::loadResText(id)), 3u) << id;
}

TEST(SharedState, TitleAndSubstances) {
    nv::initSharedState();
    EXPECT_EQ(nv::appTitle(), NV_APP_TITLE);
    const auto& list = nv::substanceList();
    // An assertion, not an expectation, so that a shorter list ends the test before the indexes up
    // to 29 are used.
    ASSERT_EQ(list.size(), 30u);
    EXPECT_EQ(list[0], "");
    EXPECT_EQ(list[1], "Alkohol");
    EXPECT_EQ(list[13], "MDMA und verwandte Substanzen (Ecstasy)");
    EXPECT_EQ(nv::cp1252ToUtf8(list[26]), "Path. Glücksspiel - Großes Spiel der Spielbank");
    EXPECT_EQ(nv::cp1252ToUtf8(list[29]), "Essstörungen");
    // The hex escape ends at the "r", which is no hex digit, so it makes exactly one byte.
    EXPECT_EQ(list[29], "Essst\xF6rungen") << "stored as Windows-1252 bytes";
    // Where char is signed the byte reads as -73, hence the cast before comparing.
    EXPECT_EQ(static_cast<unsigned char>(nv::fieldSep), 183);
}

}  // namespace
