// The key table of the data check: keys of numbers laid out in the patterns
// that ids take (running upwards, common strides, negative, per client or
// throughout), with and without room made ahead (too little, enough, far too
// much), and keys kept as texts, each found again with its value.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "check/keyTable.h"

namespace nv {
namespace {

// The value stored under each key. The tests put a different number in each one, so a value that
// ended up under the wrong key shows.
struct Line {
    std::uint32_t line;
};

using Key = std::pair<std::string, std::string>;

// One pattern of keys. pair is handed on to insert, find and forEach; where it is false, the key's
// second text stays empty.
struct Layout {
    const char* name;
    bool pair;
    std::function<Key(int)> key;  // the i-th key; distinct for distinct i
};

// Each generator must give distinct keys, since the test demands that every first insert adds one.
// "EpisodesPerClient" repeats both halves, 1/1, 1/2, 1/3, 2/1, so only the two together tell keys
// apart. "Extremes" alternates between the ends of the 32-bit range: -2147483648, 2147483646,
// -2147483646. "Texts" gives "00", " 1", "+2", "03", none of which plainNumber takes as a number.
// "NumbersAndTexts" mixes both kinds in one table: 0/E0, then 1/1.
const std::vector<Layout> layouts = {
    {"Upwards", false, [](int i) { return Key{std::to_string(i + 1), ""}; }},
    {"StrideOf64", false, [](int i) { return Key{std::to_string(64 * i), ""}; }},
    {"StrideOf2To19", false, [](int i) { return Key{std::to_string(i << 19), ""}; }},
    {"Negative", false, [](int i) { return Key{std::to_string(-i - 1), ""}; }},
    {"Extremes", false, [](int i) { return Key{std::to_string(i % 2 ? 2147483647 - i : -2147483647 - 1 + i), ""}; }},
    {"Texts", false, [](int i) { return Key{i % 3 == 0 ? "0" + std::to_string(i) : i % 3 == 1 ? " " + std::to_string(i) : "+" + std::to_string(i), ""}; }},
    {"EpisodesThroughout", true, [](int i) { return Key{std::to_string(i / 3 + 1), std::to_string(1000 + i)}; }},
    {"EpisodesPerClient", true, [](int i) { return Key{std::to_string(i / 3 + 1), std::to_string(i % 3 + 1)}; }},
    {"OneClient", true, [](int i) { return Key{"7", std::to_string(i)}; }},
    {"NumbersAndTexts", true, [](int i) { return Key{std::to_string(i), i % 2 ? std::to_string(i) : "E" + std::to_string(i)}; }},
};

// GoogleTest finds this overload by the type's namespace and prints the name when a case fails.
void PrintTo(const Layout& layout, std::ostream* os) { *os << layout.name; }

// The stride of 2^19 bounds this count: 2999 << 19 is 1572339712, but from i = 4096 on the product
// no longer fits an int.
constexpr int keyCount = 3000;  // enough that the table grows several times

class KeyTableLayouts : public ::testing::TestWithParam<Layout> {};

TEST_P(KeyTableLayouts, EveryKeyIsFoundWithItsValueWhateverRoomWasMadeAhead) {
    const Layout& layout = GetParam();
    // Room for 0, 300, 3000 and 300000 keys: none, too little, just enough and far too much.
    for (const std::size_t reserved : {std::size_t{0}, std::size_t{keyCount / 10}, std::size_t{keyCount},
                                       std::size_t{100 * keyCount}}) {
        SCOPED_TRACE("reserved " + std::to_string(reserved));
        KeyTable<Line> table;
        table.reserve(reserved);
        for (int i = 0; i < keyCount; ++i) {
            const auto [first, second] = layout.key(i);
            const auto [value, added] = table.insert(first, second, layout.pair);
            ASSERT_TRUE(added) << i;
            // Written before the next insert, so the test relies on no pointer outliving the
            // table's growth. Counting from 1 keeps a value left at zero from passing for key 0.
            value->line = static_cast<std::uint32_t>(i + 1);
        }
        EXPECT_EQ(table.size(), std::size_t{keyCount});
        // A second insert of a key must add nothing and hand back the value already there; find
        // must agree with it.
        for (int i = 0; i < keyCount; ++i) {
            const auto [first, second] = layout.key(i);
            const auto [again, added] = table.insert(first, second, layout.pair);
            EXPECT_FALSE(added) << i;
            EXPECT_EQ(again->line, static_cast<std::uint32_t>(i + 1));
            const Line* found = table.find(first, second, layout.pair);
            ASSERT_NE(found, nullptr) << i;
            EXPECT_EQ(found->line, static_cast<std::uint32_t>(i + 1));
        }
        // Unchanged after 3000 repeated inserts.
        EXPECT_EQ(table.size(), std::size_t{keyCount});
        // Keys that no layout inserts: a number and a text.
        EXPECT_EQ(table.find("1000000001", layout.pair ? "1000000001" : "", layout.pair), nullptr);
        EXPECT_EQ(table.find("x", layout.pair ? "y" : "", layout.pair), nullptr);

        std::map<Key, std::uint32_t> visited;
        // emplace reports a key visited twice. With the count and the lookups below, this shows
        // that each key comes exactly once and in its original spelling, number or text; the order
        // of the visit is left open.
        table.forEach(layout.pair, [&](const std::string& first, const std::string& second, const Line& value) {
            EXPECT_TRUE(visited.emplace(Key{first, second}, value.line).second) << first << " " << second;
        });
        ASSERT_EQ(visited.size(), std::size_t{keyCount});
        for (int i = 0; i < keyCount; ++i) EXPECT_EQ(visited.at(layout.key(i)), static_cast<std::uint32_t>(i + 1));
    }
}

INSTANTIATE_TEST_SUITE_P(Check, KeyTableLayouts, ::testing::ValuesIn(layouts),
                         [](const auto& info) { return std::string(info.param.name); });

// The keys of a layout into a table kept in order while they rise, and found
// again from both ends and from two places at once; where the keys of numbers
// stop rising, the table takes them all, and a key seen again is found there.
TEST(KeyTableInOrder, FindsEveryKeyWhetherTheKeysRiseOrNot) {
    std::vector<Layout> all = layouts;
    // Rising but for one key that goes back, two thirds of the way.
    all.push_back({"OneGoesBack", false, [](int i) { return Key{std::to_string(i == 2000 ? 1 : 10 * i + 5), ""}; }});
    for (const Layout& layout : all) {
        SCOPED_TRACE(layout.name);
        const auto numberOf = [&](int i) { return KeyTable<Line>::numberKey(layout.key(i).first, layout.key(i).second, layout.pair); };
        const auto textOf = [&](int i) { return KeyTable<Line>::textKey(layout.key(i).first, layout.key(i).second, layout.pair); };
        const auto find = [&](KeyTableInOrder<Line>& table, int i, std::size_t& cursor) {
            const auto number = numberOf(i);
            return number ? table.findNumber(*number, cursor) : table.findText(textOf(i));
        };
        KeyTableInOrder<Line> table;
        table.reserve(keyCount);
        bool rising = true;
        std::optional<std::uint64_t> last;
        for (int i = 0; i < keyCount; ++i) {
            const auto number = numberOf(i);
            if (number) {
                rising = rising && (!last || *number > *last);
                last = number;
            }
            const auto [value, added] = number ? table.insertNumber(*number) : table.insertText(textOf(i));
            ASSERT_TRUE(added) << i;
            value->line = static_cast<std::uint32_t>(i + 1);
        }
        EXPECT_EQ(table.inOrder(), rising);
        EXPECT_EQ(table.size(), std::size_t{keyCount});
        std::size_t up = 0, down = 0, alone = 0;
        for (int i = 0; i < keyCount; ++i) {
            const Line* upwards = find(table, i, up);
            const Line* downwards = find(table, keyCount - 1 - i, down);
            ASSERT_TRUE(upwards && downwards) << i;
            EXPECT_EQ(upwards->line, static_cast<std::uint32_t>(i + 1));
            EXPECT_EQ(downwards->line, static_cast<std::uint32_t>(keyCount - i));
            const int scattered = (i * 7919) % keyCount;
            EXPECT_EQ(find(table, scattered, alone)->line, static_cast<std::uint32_t>(scattered + 1));
        }
        EXPECT_EQ(table.findNumber(std::uint64_t{1} << 62), nullptr);
        EXPECT_EQ(table.findText("x"), nullptr);
        std::map<Key, std::uint32_t> visited;
        table.forEachWhere(
            layout.pair, [](const Line&) { return true; },
            [&](const std::string& first, const std::string& second, const Line& value) {
                EXPECT_TRUE(visited.emplace(Key{first, second}, value.line).second) << first << " " << second;
            });
        ASSERT_EQ(visited.size(), std::size_t{keyCount});
        for (int i = 0; i < keyCount; ++i) EXPECT_EQ(visited.at(layout.key(i)), static_cast<std::uint32_t>(i + 1));
        // A key seen again is found where it was, and the keys stay found after it.
        const auto [again, added] = numberOf(7) ? table.insertNumber(*numberOf(7)) : table.insertText(textOf(7));
        EXPECT_FALSE(added);
        EXPECT_EQ(again->line, 8u);
        EXPECT_EQ(find(table, keyCount - 1, up)->line, static_cast<std::uint32_t>(keyCount));
    }
}

TEST(KeyTable, OnlyPlainDecimalTextWithin32BitsIsANumber) {
    const std::vector<std::pair<const char*, std::optional<std::int32_t>>> cases = {
        {"0", 0},          {"17", 17},         {"-3", -3},           {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},      {"2147483648", {}},   {"-2147483649", {}},
        {"99999999999", {}}, {"007", {}},      {"-0", {}},           {"+5", {}},
        {" 5", {}},        {"5 ", {}},         {"", {}},             {"-", {}},
        {"1a", {}},        {"00000000001", {}}, {"123456789", 123456789}, {"1234567890", 1234567890},
        {"12345678a", {}},
    };
    for (const auto& [text, number] : cases) EXPECT_EQ(plainNumber(text), number) << "\"" << text << "\"";
}

}  // namespace
}  // namespace nv
