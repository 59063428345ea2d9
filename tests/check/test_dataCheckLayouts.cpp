// The data check on records of every layout its scans meet: the main-diagnosis
// flags at every position within a record, next to the record's end, and
// files long enough that the key tables are given their room from the first
// records read.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/codec.h"
#include "base/moMain.h"
#include "check/dataCheck.h"
#include "findingLines.h"
#include "support/dataSets.h"
#include "support/tempFolder.h"

namespace nv {
namespace {

using test::rec;

using test::describedApartFromWidths;

// A diagDat record whose group g has the flag value values[g] (groups not
// named have "0"); the first field of group 1 is padding bytes long, which
// moves every later separator; tail follows the last flag (none: the record
// ends with it).
std::string diagRecord(const std::string& client, const std::string& episode, const std::map<int, std::string>& values,
                       std::size_t padding, const std::string& tail) {
    std::string record = client + "·" + episode;
    for (int g = 1; g <= 29; ++g) {
        const auto value = values.find(g);
        record += "·" + std::string(g == 1 ? padding : 1, 'x') + "··5·F10··20·1·" +
                  (value == values.end() ? std::string("0") : value->second);
    }
    return rec(record + tail);
}

std::string groupName(int g) { return cp1252ToUtf8(substanceList()[static_cast<std::size_t>(g)]); }

TEST(CheckLayouts, FlagsAreFoundAtEveryPositionAndAtTheEndOfTheRecord) {
    struct Flags {
        std::map<int, std::string> values;
        std::vector<int> flagged;  // the groups whose value is exactly "1"
    };
    const std::vector<Flags> flagCases = {
        {{}, {}},
        {{{1, "1"}}, {1}},
        {{{29, "1"}}, {29}},
        {{{1, "1"}, {29, "1"}}, {1, 29}},
        {{{2, "1"}, {3, "1"}, {15, "1"}, {28, "1"}}, {2, 3, 15, 28}},
        {{{1, "11"}, {2, "1 "}, {3, ""}, {4, "x1"}, {29, "10"}}, {}},
        {{{5, "11"}, {6, "1"}, {29, ""}}, {6}},
    };
    std::vector<std::string> kern = {rec("T1·1·0·M·M·W·1·O·1·01.02.1980·")}, betr, diag, expected;
    int episode = 0;
    for (const std::string tail : {"", "·", "·memo", "·1"}) {
        for (std::size_t padding = 0; padding < 17; ++padding) {
            for (const Flags& flags : flagCases) {
                const std::string id = std::to_string(++episode);
                betr.push_back(rec("1·" + id + "·01.03.2020··1·"));
                diag.push_back(diagRecord("1", id, flags.values, padding, tail));
                const std::string at = "diagDat:" + std::to_string(diag.size()) + "\t1\t" + id + "\t";
                if (flags.flagged.empty()) expected.push_back(at + "Keine Hauptdiagnose markiert");
                if (flags.flagged.size() > 1) {
                    std::string names = groupName(flags.flagged[0]);
                    for (std::size_t i = 1; i < flags.flagged.size(); ++i) names += ", " + groupName(flags.flagged[i]);
                    expected.push_back(at + "Mehr als eine Hauptdiagnose markiert (" + names + "); „Auswertung“ zeigt " +
                                       groupName(flags.flagged[0]));
                }
            }
        }
    }
    test::TempFolder dir;
    test::writeSet(dir.path(), test::lines(kern), test::lines(betr), test::lines(diag));
    const CheckOutcome outcome = checkDataSet(dataSetFilesIn(dir.path()));
    ASSERT_FALSE(outcome.failure);
    EXPECT_EQ(describedApartFromWidths(outcome), expected);
}

// More records than the check reads before it sizes its tables, in both
// orders of record lengths: short records first (the estimate too high) and
// long ones first (too low).
TEST(CheckLayouts, FilesLongerThanTheFirstRecordsReadKeepEveryFinding) {
    constexpr int clients = 9000;
    for (const bool shortFirst : {true, false}) {
        SCOPED_TRACE(shortFirst ? "short records first" : "long records first");
        const auto padding = [&](int i) { return std::string((i < clients / 2) == shortFirst ? 0 : 300, 'p'); };
        std::vector<std::string> kern, betr, diag;
        for (int i = 1; i <= clients; ++i) {
            kern.push_back(rec("T1·" + std::to_string(i) + "·0·M·M·W·1·O·1·01.02.1980·" + padding(i)));
            betr.push_back(rec(std::to_string(i) + "·" + std::to_string(100000 + i) + "·01.03.2020··" + padding(i)));
            if (i != 4321) diag.push_back(diagRecord(std::to_string(i), std::to_string(100000 + i), {{1, "1"}}, 1, ""));
        }
        kern.push_back(rec("T1·17·0·M·M·W·1·O·1·01.02.1980·"));
        betr.push_back(rec("9999·1·01.03.2020··"));
        betr.push_back(rec("8000·108000·01.03.2020··"));
        diag.push_back(diagRecord("8000", "108000", {{1, "1"}}, 1, ""));
        test::TempFolder dir;
        test::writeSet(dir.path(), test::lines(kern), test::lines(betr), test::lines(diag));
        const CheckOutcome outcome = checkDataSet(dataSetFilesIn(dir.path()));
        ASSERT_FALSE(outcome.failure);
        EXPECT_EQ(describedApartFromWidths(outcome),
                  (std::vector<std::string>{
                      "betrDat:4321\t4321\t104321\tBetreuung hat keinen Eintrag in diagDat und fehlt daher in „Auswertung“",
                      "betrDat:9001\t9999\t1\tKlient fehlt in kernDat",
                      "betrDat:9001\t9999\t1\tBetreuung hat keinen Eintrag in diagDat und fehlt daher in „Auswertung“",
                      "betrDat:9002\t8000\t108000\tBetreuung steht doppelt (zuerst in Zeile 8000)",
                      "diagDat:9000\t8000\t108000\tBetreuung steht doppelt (zuerst in Zeile 7999)",
                      "kernDat:9001\t17\t\tKlientennummer steht doppelt (zuerst in Zeile 17)"}));
        EXPECT_EQ(outcome.counts.clients, std::size_t{clients + 1});
        EXPECT_EQ(outcome.counts.largestId, clients);
    }
}

}  // namespace
}  // namespace nv
