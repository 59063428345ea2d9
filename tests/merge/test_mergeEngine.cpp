/*
 * Runs whole merges on small data sets written to temporary folders and compares the files,
 * counts, progress calls and failures that come out with what is expected. The sources are built
 * as text, written by writeSet and regrouped by dataSets before mergeDataSets gets them. The
 * expected numbers follow one rule: a data set after the first is raised by the largest id so far,
 * and by a further 1 - smallest where its smallest id is below 1. The tests at the end need no
 * merge: they check how the result folder is named, how a path is cut and how an id is read.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>

#include "dataset/recordReader.h"
#include "merge/mergeEngine.h"
#include "records/records.h"
#include "support/childProcess.h"
#include "support/dataSets.h"
#include "support/platformChecks.h"
#include "support/progressRecorders.h"
#include "support/tempFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using nv::test::lines;
using nv::test::rec;
using nv::test::writeSet;
using nv::test::TempFolder;
using testing::ElementsAreArray;
using testing::HasSubstr;

// The folder names expected below carry this day as 05032009, so changing it means changing them
// too.
constexpr year_month_day today{year{2009}, March, day{5}};

using Kind = nv::Failure::Kind;

std::vector<std::string> readRecords(const fs::path& p) {
    nv::RecordReader reader(p);
    std::vector<std::string> records;
    std::string record;
    while (reader.next(record)) records.push_back(record);
    // The loop ends at the end of the file and also when reading fails. Only this check tells the
    // two apart; without it a file that broke off would pass as a short one.
    EXPECT_FALSE(reader.failure());
    return records;
}

// Joins the path lists of data sets, so that a merge's sources can be written as set1 + set2. The
// order matters: the first data set keeps its ids and the later ones are raised.
std::vector<fs::path> operator+(std::vector<fs::path> a, const std::vector<fs::path>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The data sets of paths as writeSet gives them, three a data set: betrDat,
// diagDat, kernDat.
std::vector<nv::DataSetFiles> dataSets(const std::vector<fs::path>& paths) {
    std::vector<nv::DataSetFiles> sets;
    // DataSetFiles takes kernDat first, so the paths 0, 1, 2 go in as 2, 0, 1. Adding to i instead
    // of subtracting from size() keeps the condition right for an empty list, where an unsigned
    // subtraction would wrap round.
    for (std::size_t i = 0; i + 2 < paths.size(); i += 3) sets.push_back({paths[i + 2], paths[i], paths[i + 1]});
    return sets;
}

// The order of the names is whatever the file system gives. That is enough for the tests here,
// which only ask whether the folder is empty.
std::vector<fs::path> entries(const fs::path& folder) {
    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    return names;
}

// The sources lie beside the program folder and not in it, so after a refused merge an empty
// program folder proves that nothing was left behind.
class Merge : public testing::Test {
protected:
    // The order of these members counts: program is built from dir, and result from program.
    TempFolder dir;
    fs::path program = dir / "prog";
    // The name a merge takes when the program folder holds no other result of the day. A test that
    // merges more than once has to remove it in between, or the next result gets the number 2.
    fs::path result = program / "mergedDB-05032009_1";
    nv::test::MergeRecorder ui;

    // A merge makes its result folder but not the folder around it, so that one has to exist
    // beforehand.
    void SetUp() override { fs::create_directory(program); }

    nv::MergeOutcome merge(const std::vector<fs::path>& sources) {
        return nv::mergeDataSets(dataSets(sources), program, today, ui);
    }
};

// One client per id: kernDat "X·id·Müller", betrDat "id·B<n>·b", diagDat "id·B<n>·d".
struct SetIds {
    std::vector<std::string> kern;
    std::vector<std::string> episodes = {};  // KernIDs of betrDat and diagDat; the kern ids when empty
};

// Each data set after the first is raised by the largest id so far, and
// further where its own ids go below 1, so that its smallest id lands one
// above the largest so far.
TEST_F(Merge, RaisesEachDataSetAboveEveryIdSoFar) {
    // Both ends are included: range(1, 3) gives "1", "2", "3".
    const auto range = [](int from, int to) {
        std::vector<std::string> ids;
        for (int i = from; i <= to; ++i) ids.push_back(std::to_string(i));
        return ids;
    };
    const auto concat = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* name;
        std::vector<SetIds> sets;
        std::vector<std::string> kernIds;     // field 2 of the result's kernDat
        std::vector<std::string> episodeIds;  // field 1 of the result's betrDat and diagDat
    };
    // Take the negative ids: the first data set stays as it is, and its ids leave the largest so
    // far at 0. The second has -1 as its smallest, so its offset is 0 + 1 + 1 = 2, and -1 and 4
    // become 1 and 6. The third is raised by 6, and its 1 becomes 7. With the empty kernDat the
    // episodes 5 and 6 become 8 and 9, and these count as well: the next client gets 10.
    const Case cases[] = {
        {"1-100 and 1-50", {{range(1, 100)}, {range(1, 50)}}, concat(range(1, 100), range(101, 150)),
         concat(range(1, 100), range(101, 150))},
        {"largest wherever it stands", {{{"5", "900", "17"}}, {{"1", "2"}}}, {"5", "900", "17", "901", "902"},
         {"5", "900", "17", "901", "902"}},
        {"id 0 goes above the largest id", {{{"1", "2", "3"}}, {{"0", "1"}}}, {"1", "2", "3", "4", "5"},
         {"1", "2", "3", "4", "5"}},
        {"negative ids never lower the offset", {{{"-5", "-3"}}, {{"-1", "4"}}, {{"1"}}},
         {"-5", "-3", "1", "6", "7"}, {"-5", "-3", "1", "6", "7"}},
        {"plain decimal", {{{"007", " 12 ", "+3"}}, {{"-0"}}}, {"7", "12", "3", "13"}, {"7", "12", "3", "13"}},
        {"empty kernDat", {{{"1", "2", "3"}}, {{}, {"5", "6"}}, {{"1"}}}, {"1", "2", "3", "10"},
         {"1", "2", "3", "8", "9", "10"}},
        {"the same ids twice", {{{"1", "5", "2"}}, {{"1", "5", "2"}}}, {"1", "5", "2", "6", "10", "7"},
         {"1", "5", "2", "6", "10", "7"}},
        // The offset 5 + 1 + 2147483648 is itself beyond 32 bits; the ids it gives are not.
        {"32-bit bounds", {{{"-2147483648", "5"}}, {{"-2147483648", "-2147483647"}}},
         {"-2147483648", "5", "6", "7"}, {"-2147483648", "5", "6", "7"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder sources;
        // The cases share one program folder. If the last result stayed, this merge would write to
        // a folder with the next number, and the checks below would read the old files.
        fs::remove_all(result);
        std::vector<fs::path> paths;
        int setNumber = 0;
        for (const auto& set : c.sets) {
            ++setNumber;
            std::string kern, betr, diag;
            // The X in the first field is there to be dropped: the result's records must begin
            // with the separator.
            for (const auto& id : set.kern) kern += rec("X·" + id + "·Müller") + "\r\n";
            int episode = 0;
            // Episodes with ids of their own stand for clients that kernDat does not hold. In the
            // one case that uses them kernDat is empty, so the ids of betrDat and diagDat alone
            // decide the offset.
            for (const auto& id : set.episodes.empty() ? set.kern : set.episodes) {
                const std::string betrId = "B" + std::to_string(setNumber) + "-" + std::to_string(++episode);
                betr += rec(id + "·" + betrId + "·b") + "\r\n";
                diag += rec(id + "·" + betrId + "·d") + "\r\n";
            }
            paths = paths + writeSet(sources / std::to_string(setNumber), kern, betr, diag);
        }
        const auto outcome = merge(paths);
        ASSERT_FALSE(outcome.failure) << outcome.failure->message();

        std::vector<std::string> kern, betr, diag, betrIds;
        for (const auto& r : readRecords(result / "kernDat.txt")) {
            EXPECT_THAT(r, testing::StartsWith(rec("·")));
            EXPECT_THAT(r, testing::EndsWith(rec("·Müller")));
            kern.emplace_back(nv::getField(r, 2));
        }
        for (const auto& r : readRecords(result / "betrDat.txt")) {
            betr.emplace_back(nv::getField(r, 1));
            betrIds.emplace_back(nv::getField(r, 2));
        }
        for (const auto& r : readRecords(result / "diagDat.txt")) diag.emplace_back(nv::getField(r, 1));
        // ElementsAreArray checks number and order too, so a record that is lost, doubled or moved
        // fails here as well as a wrong id.
        EXPECT_THAT(kern, ElementsAreArray(c.kernIds));
        EXPECT_THAT(betr, ElementsAreArray(c.episodeIds));
        EXPECT_THAT(diag, ElementsAreArray(c.episodeIds));
        // betrIDs are never renumbered.
        for (const auto& id : betrIds) EXPECT_THAT(id, testing::StartsWith("B"));
    }
}

// The whole result, byte for byte, where ids below 1 or episodes without
// their client take the offset beyond the largest kernDat id.
TEST_F(Merge, KeepsTheClientsOfEveryDataSetApart) {
    struct Set {
        std::vector<std::string> kern, betr, diag;
    };
    struct Case {
        const char* name;
        std::vector<Set> sets;
        std::vector<std::string> kern, betr, diag;  // the result
        // Clients are the records of kernDat and episodes those of betrDat. Records of diagDat are
        // not counted, which the first case shows with 4 episodes and 2 diagDat records.
        std::size_t clients, episodes;
    };
    // Its ids begin at 8, so it shows whether an offset is really the largest id so far and not a
    // count of records: after ids 1 and 3 they become 11 and 12.
    const Set a{{"x·8·A-acht", "x·9·A-neun"}, {"8·A1·b", "9·A2·b"}, {"9·A2·d"}};
    // With -3 as the smallest id after a largest of 9 the offset is 9 + 1 + 3 = 13, so 0, -3 and 5
    // become 13, 10 and 18; the records keep their order even though the ids no longer rise. A
    // missing client shows in the second case: the episode id 10 counts as the largest, not the
    // client id 2, and 8 becomes 18. Where the first data set holds 0 and -3, these stay as they
    // are, and the next one is raised by 0.
    const Case cases[] = {
        {"ids of 1 or more, every episode with its client: as ever",
         {{{"·1·X-eins", "·3·X-drei"}, {"3·X1·b", "1·X2·b"}, {"1·X2·d"}}, a},
         {"·1·X-eins", "·3·X-drei", "·11·A-acht", "·12·A-neun"},
         {"3·X1·b", "1·X2·b", "11·A1·b", "12·A2·b"},
         {"1·X2·d", "12·A2·d"},
         4, 4},
        {"an episode whose client is missing",
         {{{"·1·X-eins", "·2·X-zwei"}, {"1·X1·b", "10·X2·b"}, {"10·X2·d"}}, a},
         {"·1·X-eins", "·2·X-zwei", "·18·A-acht", "·19·A-neun"},
         {"1·X1·b", "10·X2·b", "18·A1·b", "19·A2·b"},
         {"10·X2·d", "19·A2·d"},
         4, 4},
        {"a data set without clients first",
         {{{}, {"1·X1·b", "2·X2·b"}, {"2·X2·d"}}, {{"·1·A-eins", "·2·A-zwei"}, {"1·A1·b"}, {}}},
         {"·3·A-eins", "·4·A-zwei"},
         {"1·X1·b", "2·X2·b", "3·A1·b"},
         {"2·X2·d"},
         2, 3},
        {"ids 0 and -3 in the second data set",
         {a, {{"·0·B-null", "·-3·B-minus-drei", "·5·B-fuenf"}, {"-3·B1·b", "5·B2·b"}, {"0·B3·d"}}},
         {"·8·A-acht", "·9·A-neun", "·13·B-null", "·10·B-minus-drei", "·18·B-fuenf"},
         {"8·A1·b", "9·A2·b", "10·B1·b", "18·B2·b"},
         {"9·A2·d", "13·B3·d"},
         5, 4},
        {"ids 0 and -3 in the first data set",
         {{{"·0·X-null", "·-3·X-minus-drei"}, {"-3·X1·b"}, {"0·X2·d"}}, a,
          {{"·-3·C-minus-drei"}, {"-3·C1·b"}, {}}},
         {"·0·X-null", "·-3·X-minus-drei", "·8·A-acht", "·9·A-neun", "·10·C-minus-drei"},
         {"-3·X1·b", "8·A1·b", "9·A2·b", "10·C1·b"},
         {"0·X2·d", "9·A2·d"},
         5, 4},
        // Its only id below 1 stands in its last file: the whole data set is written again.
        {"an id below 1 found last",
         {a, {{"·1·B-eins"}, {"1·B1·b"}, {"1·B1·d", "-1·B2·d"}}, {{"·1·C-eins"}, {"1·C1·b"}, {}}},
         {"·8·A-acht", "·9·A-neun", "·12·B-eins", "·13·C-eins"},
         {"8·A1·b", "9·A2·b", "12·B1·b", "13·C1·b"},
         {"9·A2·d", "12·B1·d", "10·B2·d"},
         4, 4},
    };
    // The sources and the expected files are built in the same way, so a whole file can be
    // compared, line ends included.
    const auto bytes = [](const std::vector<std::string>& records) {
        std::vector<std::string> encoded;
        for (const auto& r : records) encoded.push_back(rec(r));
        return lines(encoded);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder sources;
        fs::remove_all(result);
        std::vector<fs::path> paths;
        for (std::size_t i = 0; i < c.sets.size(); ++i)
            paths = paths + writeSet(sources / std::to_string(i), bytes(c.sets[i].kern), bytes(c.sets[i].betr),
                                     bytes(c.sets[i].diag));

        const auto outcome = merge(paths);

        ASSERT_FALSE(outcome.failure) << outcome.failure->message();
        EXPECT_EQ(nv::test::readBytes(result / "kernDat.txt"), bytes(c.kern));
        EXPECT_EQ(nv::test::readBytes(result / "betrDat.txt"), bytes(c.betr));
        EXPECT_EQ(nv::test::readBytes(result / "diagDat.txt"), bytes(c.diag));
        EXPECT_EQ(outcome.clients, c.clients);
        EXPECT_EQ(outcome.episodes, c.episodes);
    }
}

// A data set larger than the writer's buffer whose last record holds an id
// below 1: what it wrote has partly reached the files and is cut from them
// again, the data set before it staying whole.
TEST_F(Merge, WritesADataSetAgainWhoseLastIdIsBelowOne) {
    constexpr int n = 30000;
    std::string kern1, betr1, kern2, betr2, diag2, expectedKern, expectedBetr, expectedDiag;
    for (int i = 1; i <= n; ++i) {
        // The letters change from one record to the next, so a block written twice, left out or
        // cut at the wrong place cannot look like its neighbour.
        const std::string pad(20, static_cast<char>('a' + i % 26));
        kern1 += rec("·" + std::to_string(i) + "·erste-" + pad) + "\r\n";
        betr1 += rec(std::to_string(i) + "·E" + std::to_string(i)) + "\r\n";
        kern2 += rec("·" + std::to_string(i) + "·zweite-" + pad) + "\r\n";
        betr2 += rec(std::to_string(i) + "·Z" + std::to_string(i)) + "\r\n";
        diag2 += rec(std::to_string(i) + "·Z" + std::to_string(i) + "·" + pad) + "\r\n";
    }
    // The low id stands in the last record of the last file, so all the other records of the data
    // set have been written with the smaller offset n before it is met.
    diag2 += rec("-4·Z0·spät") + "\r\n";
    // Offset n + 1 - (-4): id i becomes n + 5 + i.
    expectedKern = kern1;
    // The first data set comes out unchanged. It has no diagDat records, so expectedDiag starts
    // empty.
    expectedBetr = betr1;
    for (int i = 1; i <= n; ++i) {
        const std::string pad(20, static_cast<char>('a' + i % 26));
        const std::string id = std::to_string(n + 5 + i);
        expectedKern += rec("·" + id + "·zweite-" + pad) + "\r\n";
        expectedBetr += rec(id + "·Z" + std::to_string(i)) + "\r\n";
        expectedDiag += rec(id + "·Z" + std::to_string(i) + "·" + pad) + "\r\n";
    }
    // The id -4 becomes -4 + 30005 = 30001, one above the largest id of the first data set, and
    // the id 1 becomes 30006.
    expectedDiag += rec(std::to_string(n + 1) + "·Z0·spät") + "\r\n";
    // Stops the test if the data becomes too small, for example because n was lowered: everything
    // would then still be in the buffer, and nothing would have to be cut from a file.
    ASSERT_GT(diag2.size(), std::size_t{1} << 19);  // twice the writer's buffer

    const auto outcome = merge(writeSet(dir / "a", kern1, betr1, "") + writeSet(dir / "b", kern2, betr2, diag2));

    ASSERT_FALSE(outcome.failure) << outcome.failure->message();
    // Compared with == inside EXPECT_TRUE, because EXPECT_EQ would print both texts in full on a
    // mismatch, tens of thousands of lines each.
    EXPECT_TRUE(nv::test::readBytes(result / "kernDat.txt") == expectedKern);
    EXPECT_TRUE(nv::test::readBytes(result / "betrDat.txt") == expectedBetr);
    EXPECT_TRUE(nv::test::readBytes(result / "diagDat.txt") == expectedDiag);
    // The second data set must count once although it was written twice; adding up both passes
    // would give 3 * n.
    EXPECT_EQ(outcome.clients, 2u * n);
    EXPECT_EQ(outcome.episodes, 2u * n);
}

// Only the id is rewritten, as a plain decimal number, and the first field of kernDat is emptied.
// The largest id of the first data set is 7, so in the second "007" and "+7" become 14, and "3"
// and " 3 " become 10, without their zeros, sign or blanks.
TEST_F(Merge, CopiesEveryOtherByteUnchanged) {
    // A lone LF belongs to the record, which ends at CR LF. If it ended the record, the rest would
    // be taken for a record without a usable id and the merge would be refused. The escaped bytes
    // have to pass through without any conversion.
    const std::string kern1 = lines({rec("·7·Müller·\"Jürgen\"·Straße 1·"), rec("alt·1"),
                                     rec("x·2·zeile mit\nLF·\xE4\xF6\xFC\x80\x81\xFF·")});
    const std::string betr1 = lines({rec("7·B1·01.02.2008··\"x\"·"), rec("2·B2·a\nb")});
    const std::string diag1 = lines({rec("7·B1·0·0·1"), rec("2·B2")});
    const std::string kern2 = lines({rec("q·007·Öztürk·"), rec("·3")});
    const std::string betr2 = lines({rec(" 3 ·B9·Ä")});
    const std::string diag2 = lines({rec("+7··")});
    // writeSet takes the contents as kernDat, betrDat, diagDat but returns the paths as betrDat,
    // diagDat, kernDat.
    const auto set1 = writeSet(dir / "a", kern1, betr1, diag1);
    const auto set2 = writeSet(dir / "b", kern2, betr2, diag2);

    ASSERT_FALSE(merge(set1 + set2).failure);

    EXPECT_EQ(nv::test::readBytes(result / "kernDat.txt"),
              lines({rec("·7·Müller·\"Jürgen\"·Straße 1·"),
                     rec("·1"),  // one separator only: nothing follows the id
                     rec("·2·zeile mit\nLF·\xE4\xF6\xFC\x80\x81\xFF·"), rec("·14·Öztürk·"), rec("·10")}));
    EXPECT_EQ(nv::test::readBytes(result / "betrDat.txt"),
              lines({rec("7·B1·01.02.2008··\"x\"·"), rec("2·B2·a\nb"), rec("10·B9·Ä")}));
    EXPECT_EQ(nv::test::readBytes(result / "diagDat.txt"), lines({rec("7·B1·0·0·1"), rec("2·B2"), rec("14··")}));
}

TEST_F(Merge, ReportsProgressInOrderAndCountsTheResultsRecords) {
    const auto set = writeSet(dir / "a", lines({rec("·1·a"), rec("·2·b")}),
                              lines({rec("1·B1"), rec("1·B2"), rec("2·B3")}), lines({rec("1·B1")}));
    // A data set without clients still takes its turn in the progress and adds its one episode:
    // the clients come to 2 + 0 + 2 = 4 and the episodes to 3 + 1 + 3 = 7.
    const auto other = writeSet(dir / "b", "", lines({rec("5·B9")}), "");
    const auto third = writeSet(dir / "c", lines({rec("·1·c"), rec("·2·d")}),
                                lines({rec("1·B1"), rec("1·B2"), rec("2·B3")}), lines({rec("1·B1")}));

    const auto outcome = merge(set + other + third);

    ASSERT_FALSE(outcome.failure);
    // Each data set is marked before it is worked on and reported as set afterwards, and the two
    // status texts enclose the whole. The numbers start at 1.
    EXPECT_THAT(ui.calls, ElementsAreArray({"status bei der Arbeit...", "start 3", "mark 1", "set 1", "mark 2",
                                            "set 2", "mark 3", "set 3", "status Bereit"}));
    EXPECT_EQ(outcome.result.betrDat, result / "betrDat.txt");
    EXPECT_EQ(outcome.result.diagDat, result / "diagDat.txt");
    EXPECT_EQ(outcome.result.kernDat, result / "kernDat.txt");
    EXPECT_EQ(outcome.clients, 4u);
    EXPECT_EQ(outcome.episodes, 7u);
}

TEST_F(Merge, ResultIsReadableByItsOwnerOnly) {
    const auto set = writeSet(dir / "a", lines({rec("·1")}), lines({rec("1·B1")}), lines({rec("1·B1")}));
    const auto other = writeSet(dir / "b", lines({rec("·2·b")}), lines({rec("2·B2")}), lines({rec("2·B2")}));
    ASSERT_FALSE(merge(set + other).failure);
    EXPECT_TRUE(nv::test::isOwnerOnly(result));
    // The files are checked one by one besides the folder, so their own rights have to be narrow
    // and must not rest on the folder's.
    for (const char* name : {"kernDat.txt", "betrDat.txt", "diagDat.txt"}) EXPECT_TRUE(nv::test::isOwnerOnly(result / name));
}

TEST_F(Merge, FewerThanTwoDataSetsAreRefusedBeforeAnythingHappens) {
    const auto set = writeSet(dir / "a", lines({rec("·1")}), "", "");
    // No data set and a single one: two is the smallest number that can be merged.
    for (const auto& sources : {std::vector<fs::path>{}, set}) {
        ui = {};
        const auto outcome = merge(sources);
        ASSERT_TRUE(outcome.failure);
        EXPECT_EQ(outcome.failure->kind, Kind::TooFewDataSets);
        // This refusal comes before the first status text, unlike the later ones, which still end
        // with "status Bereit". So there is no call at all and no folder.
        EXPECT_TRUE(ui.calls.empty());
        EXPECT_TRUE(entries(program).empty());
    }
}

// A refused merge names the file, the line and the offending text, leaves no
// folder behind and never touches a source.
TEST_F(Merge, RefusesRecordsWhoseIdCannotBeRenumbered) {
    struct Case {
        const char* file;  // the file of the second data set that holds the fault
        std::string bytes;
        std::size_t line;
        std::string shown;  // what the warning must quote
        // Chooses the data set that comes first: one whose largest id is 1, or one that has used
        // up the range, so that any id of 1 or more leaves it.
        bool afterLargestId = false;  // behind a data set holding the id 2147483647
    };
    // An id can fail by itself, as 2147483648 does, or only once it is raised, and the message
    // then names the offset: 0 after 2147483647 needs 2147483647 + 1 - 0 = 2147483648. A record
    // without a separator is refused in two ways: in kernDat the second field is missing, and the
    // message quotes an empty id; in betrDat the whole line would be the first field, so the
    // missing separator is named instead.
    const Case cases[] = {
        {"kernDat.txt", lines({rec("·1"), rec("·abc·Müller")}), 2, "Die Klientennummer (Feld 2) „abc“ ist keine ganze Zahl."},
        {"kernDat.txt", lines({rec("·1"), ""}), 2, "Die Zeile ist leer"},
        {"kernDat.txt", lines({rec("·1"), rec("17")}), 2, "Die Klientennummer (Feld 2) „“ ist keine ganze Zahl."},
        {"kernDat.txt", lines({rec("·2147483648·x")}), 1, "„2147483648“ liegt außerhalb des Zahlenbereichs"},
        {"kernDat.txt", lines({rec("·1·x")}), 1, "„1“ ergibt, um 2147483647 erhöht, eine Zahl außerhalb", true},
        {"kernDat.txt", lines({rec("·0·x")}), 1, "„0“ ergibt, um 2147483648 erhöht, eine Zahl außerhalb", true},
        // The id -1 further on raises the offset that the message names.
        {"kernDat.txt", lines({rec("·1·x"), rec("·-1·y")}), 1, "„1“ ergibt, um 2147483649 erhöht, eine Zahl außerhalb",
         true},
        {"kernDat.txt", lines({rec("·-2147483648·x")}), 1,
         "„-2147483648“ ergibt, um 4294967296 erhöht, eine Zahl außerhalb", true},
        {"betrDat.txt", lines({rec("1·B1"), rec("1.5·B2")}), 2, "Die Klientennummer (Feld 1) „1.5“ ist keine ganze Zahl."},
        {"betrDat.txt", lines({rec("1·B1"), rec("12")}), 2, "Die Zeile enthält kein Feldtrennzeichen „·“."},
        {"diagDat.txt", lines({rec("1·B1"), rec("1·B2"), ""}), 3, "Die Zeile ist leer"},
        {"diagDat.txt", lines({rec("- 4·B1")}), 1, "„- 4“ ist keine ganze Zahl."},
    };
    const std::string kern1 = lines({rec("·2147483647·Maximal")});
    const auto set1 = writeSet(dir / "a", kern1, lines({rec("2147483647·B1")}), "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        ui = {};
        // The two other files of the second data set stay empty, so the file, line and text in the
        // failure can only come from the one under test.
        std::map<std::string, std::string> files{{"kernDat.txt", ""}, {"betrDat.txt", ""}, {"diagDat.txt", ""}};
        files[c.file] = c.bytes;
        const auto set2 = writeSet(dir / "b", files["kernDat.txt"], files["betrDat.txt"], files["diagDat.txt"]);
        const auto small = writeSet(dir / "c", lines({rec("·1")}), lines({rec("1·B1")}), lines({rec("1·B1")}));
        const auto sources = (c.afterLargestId ? set1 : small) + set2;
        std::vector<std::string> before;
        for (const auto& p : sources) before.push_back(nv::test::readBytes(p));

        const auto outcome = merge(sources);

        ASSERT_TRUE(outcome.failure);
        EXPECT_EQ(outcome.failure->kind, Kind::Stopped);
        EXPECT_THAT(outcome.failure->reason, HasSubstr(c.shown));
        EXPECT_EQ(outcome.failure->file, nv::displayPath(dir / "b" / c.file));
        EXPECT_EQ(outcome.failure->line, c.line);
        // A refused merge also sets the status back, so the display does not go on saying that
        // work is being done.
        EXPECT_EQ(ui.calls.back(), "status Bereit");
        EXPECT_TRUE(entries(program).empty());
        // The sources are compared by content, as a merge must leave them as they were even when
        // it breaks off halfway.
        for (std::size_t i = 0; i < sources.size(); ++i) EXPECT_EQ(nv::test::readBytes(sources[i]), before[i]);
    }
}

// A data set with an id below 1 is read twice. Should a file give a smaller
// id the second time, the offset chosen from the first reading would let it
// fall among the earlier data set's ids: the merge refuses as for any file
// changed while it is read.
TEST_F(Merge, RefusesAFileThatGivesASmallerIdWhenReadAgain) {
    const auto first = writeSet(dir / "a", lines({rec("·1·a"), rec("·2·b")}), "", "");
    // The smallest id 0 after a largest of 2 gives the offset 2 + 1 - 0 = 3 and has the data set
    // read a second time. The -5 met then would become -2 instead of a number above 2.
    const auto second = writeSet(dir / "b", lines({rec("·0·c")}), "", lines({rec("0·B1")}));
    const fs::path kernDat = second[2];
    // The first reading of the second diagDat comes after the first reading of its kernDat.
    nv::observeBlockReads([&, done = false](const fs::path& read) mutable {
        // second[1] is the diagDat. The flag lets the change happen once only, however many blocks
        // are read and although the file is read again later; the lambda is mutable because it
        // keeps the flag itself.
        if (read == second[1] && !done) {
            done = true;
            nv::test::writeBytes(kernDat, lines({rec("·-5·c")}));
        }
    });
    const auto outcome = merge(first + second);
    // The observer refers to variables of this test and would outlive them. It is taken away
    // before the first ASSERT, which may leave the function early.
    nv::observeBlockReads({});

    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->kind, Kind::Stopped);
    EXPECT_THAT(outcome.failure->reason, HasSubstr("Die Datei wurde während des Lesens verändert."));
    EXPECT_EQ(outcome.failure->file, nv::displayPath(kernDat));
    // The file as a whole is at fault and not one record, so the line is 0.
    EXPECT_EQ(outcome.failure->line, 0u);
    EXPECT_TRUE(entries(program).empty());
}

TEST_F(Merge, RefusesMissingOrUnreadableSourcesAndAnUncreatableFolder) {
    const auto good = writeSet(dir / "a", lines({rec("·1")}), lines({rec("1·B1")}), lines({rec("1·B1")}));
    const auto other = writeSet(dir / "b", lines({rec("·2·b")}), lines({rec("2·B2")}), lines({rec("2·B2")}));
    fs::create_directory(dir / "folder");
    struct Case {
        std::vector<fs::path> sources;
        fs::path programFolder;
        std::vector<std::string> shown;
        // A source that cannot be read gives Stopped; a result folder that cannot be made gives
        // NotStarted.
        Kind kind;
    };
    // The paths stand in the order betrDat, diagDat, kernDat. The missing file therefore takes the
    // place of a kernDat, and the folder that of a betrDat, which is why the second message speaks
    // of betrDat.
    const Case cases[] = {
        {good + std::vector<fs::path>{other[0], other[1], dir / "fehlt.txt"}, program,
         {"Die Datei kann nicht geöffnet werden. Die Datei oder der Ordner existiert nicht.",
          "Datei: " + nv::displayPath(dir / "fehlt.txt")},
         Kind::Stopped},
        {good + std::vector<fs::path>{dir / "folder", other[1], other[2]}, program,
         {"Als betrDat wurde ein Ordner gewählt, keine gewöhnliche Datei.", "Datei: " + nv::displayPath(dir / "folder")}, Kind::Stopped},
        {good + other, dir / "gibt-es-nicht",
         {"Der Ordner für die zusammengeführte Datenmenge kann nicht angelegt werden. Die Datei oder der Ordner "
          "existiert nicht.",
          "Ordner: " + nv::displayPath(dir / "gibt-es-nicht" / "mergedDB-05032009_1")},
         Kind::NotStarted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown[0]);
        ui = {};
        // Called directly and not through the fixture's merge, which always passes program as the
        // folder to write to.
        const auto outcome = nv::mergeDataSets(dataSets(c.sources), c.programFolder, today, ui);
        ASSERT_TRUE(outcome.failure);
        EXPECT_EQ(outcome.failure->kind, c.kind);
        for (const auto& part : c.shown) EXPECT_THAT(outcome.failure->message(), HasSubstr(part));
        EXPECT_TRUE(entries(program).empty());
    }
}

// Permissions do not stop the superuser, so these two merges run without
// its rights, in a child process as the user "nobody".
TEST_F(Merge, RefusesAReadOnlyProgramFolderAndAnUnreadableSource) {
#ifdef _WIN32
    // GTEST_SKIP returns from the test, so nothing after it runs on Windows.
    GTEST_SKIP() << "permission bits are only a read-only attribute on Windows, which keeps nothing out of a folder";
#endif
    const auto good = writeSet(dir / "a", lines({rec("·1")}), lines({rec("1·B1")}), lines({rec("1·B1")}));
    const auto other = writeSet(dir / "b", lines({rec("·2·b")}), lines({rec("2·B2")}), lines({rec("2·B2")}));
    const std::string before = nv::test::readBytes(good[2]);
    nv::test::handToUnprivileged(dir.path());
    // The outcome exists only in the child process, so the child sends back text: the failure's
    // message, or "merged", which contains none of the expected messages and so fails the check
    // with a readable reply.
    const auto mergeUnprivileged = [&] {
        return nv::test::inChild(nv::test::Confine::Unprivileged, [&] {
            const auto outcome = merge(good + other);
            return outcome.failure ? outcome.failure->message() : std::string("merged");
        });
    };

    // Read and execute without write: the child can enter and list the folder but create nothing
    // in it.
    fs::permissions(program, fs::perms::owner_read | fs::perms::owner_exec);
    auto run = mergeUnprivileged();
    // The right to write comes back before any ASSERT can leave the test, and the second merge
    // needs it, so that the source is what stops it and not the folder.
    fs::permissions(program, fs::perms::owner_all);
    ASSERT_TRUE(run.ran);
    if (run.skipped) GTEST_SKIP() << "rights could not be dropped";
    EXPECT_THAT(run.reply, HasSubstr("kann nicht angelegt werden. Keine Berechtigung."));

    // good[2] is the kernDat of the first data set.
    fs::permissions(good[2], fs::perms::none);
    run = mergeUnprivileged();
    // The test itself reads this file at its end, so the rights are restored first.
    fs::permissions(good[2], fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(run.ran);
    EXPECT_THAT(run.reply, HasSubstr("Die Datei kann nicht geöffnet werden. Keine Berechtigung."));
    EXPECT_TRUE(entries(program).empty());
    EXPECT_EQ(nv::test::readBytes(good[2]), before);
}

TEST(OutputFolderName, NextRunningNumberOfTheDay) {
    struct Case {
        std::vector<std::string> folders, files;
        std::string expected;
    };
    // The next number is one above the largest that the day's entries carry after the underscore,
    // files counting like folders and upper or lower case making no difference. The number is read
    // from the front of the text, so "5.txt" counts as 5 and the next is 6, while "neu" counts as
    // none. A fraction is rounded first: 2.5 gives 2 and then 3, but 3.5 gives 4 and then 5. Once
    // 999999999 is taken, the smallest free number is used: beside 1 and 2 that is 3.
    const Case cases[] = {
        {{}, {}, "mergedDB-05032009_1"},
        {{"mergedDB-04032009_5", "mergedDB-05032010_9", "mergedDB-05042009_3"}, {}, "mergedDB-05032009_1"},
        {{"mergedDB-05032009_3"}, {}, "mergedDB-05032009_4"},
        {{"mergedDB-05032009_1", "mergedDB-05032009_2", "mergedDB-05032009_7"}, {}, "mergedDB-05032009_8"},
        {{"mergedDB-05032009_2"}, {"mergedDB-05032009_5.txt"}, "mergedDB-05032009_6"},
        {{"mergedDB-05032009_neu"}, {}, "mergedDB-05032009_1"},
        {{"mergedDB-05032009_2", "mergedDB-05032009_neu"}, {}, "mergedDB-05032009_3"},
        {{"MERGEDDB-05032009_3", "MergedDb-05032009_1"}, {}, "mergedDB-05032009_4"},
        {{"mergedDB-05032009_2.5"}, {}, "mergedDB-05032009_3"},   // half to even: 2
        {{"mergedDB-05032009_3.5"}, {}, "mergedDB-05032009_5"},   // half to even: 4
        {{"mergedDB-05032009_2.51"}, {}, "mergedDB-05032009_4"},  // more than half: 3
        {{"mergedDB-05032009_6.49"}, {}, "mergedDB-05032009_7"},
        {{"mergedDB-05032009_ 4"}, {}, "mergedDB-05032009_5"},    // leading blanks are skipped
        {{"mergedDB-05032009_-3"}, {}, "mergedDB-05032009_1"},
        {{"mergedDB-05032009_40000"}, {}, "mergedDB-05032009_40001"},
        // A nine-digit number planted by someone: the smallest free number of the day.
        {{"mergedDB-05032009_2", "mergedDB-05032009_999999999"}, {}, "mergedDB-05032009_1"},
        {{"mergedDB-05032009_1", "mergedDB-05032009_2"}, {"mergedDB-05032009_999999999"}, "mergedDB-05032009_3"},
        {{"mergedDB-05032009_1", "mergedDB-05032009_3", "mergedDB-05032009_999999998"}, {}, "mergedDB-05032009_999999999"},
        {{"mergedDB-05032009_2", "mergedDB-05032009_1000000000"}, {}, "mergedDB-05032009_3"},  // ten digits: no number of ours
        {{"mergedDB-05032009", "mergedDB-05032009x_9", "xmergedDB-05032009_9"}, {}, "mergedDB-05032009_1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected + " after " + testing::PrintToString(c.folders));
        // A new folder for each case, as every entry left from another one would change the
        // number.
        TempFolder program;
        for (const auto& name : c.folders) fs::create_directory(program / name);
        for (const auto& name : c.files) nv::test::writeBytes(program / name, "x");
        EXPECT_EQ(nv::buildOutputFolderName(program.path(), today), c.expected);
    }
}

TEST(OutputFolderName, DateStampIsDayMonthYear) {
    // Day and month are filled up to two digits, so every stamp has eight: 5 March gives 0503 and
    // not 53.
    EXPECT_EQ(nv::dateStamp(today), "05032009");
    EXPECT_EQ(nv::dateStamp(year_month_day{year{2024}, December, day{31}}), "31122024");
}

TEST(FolderOfPath, TextBeforeTheLastSeparator) {
    // The path is treated as text, so the outcome is the same on every system: the backslash, the
    // slash and the colon after a drive letter all count as separators. The last separator itself
    // is dropped, which leaves "D" of "D:betrDat.txt", and a bare file name has no folder.
    const std::pair<const char*, const char*> cases[] = {
        {"D:\\a\\out_1\\betrDat.txt", "D:\\a\\out_1"},
        {"/home/b/mergedDB-05032009_1/betrDat.txt", "/home/b/mergedDB-05032009_1"},
        {"D:betrDat.txt", "D"},
        {"betrDat.txt", ""},
    };
    for (const auto& [path, folder] : cases) EXPECT_EQ(nv::folderOfPath(path), folder) << path;
}

TEST(ClientIdText, WholeDecimalNumbersWithinThirtyTwoBits) {
    using E = nv::ClientId::Error;
    // Blanks and tabs around the number are allowed, but not between sign and digits or between
    // digits. The smallest value is written as -2147483647 - 1 because 2147483648 alone does not
    // fit a 32-bit int. The number of twenty nines exceeds 64 bits too and must still be reported
    // as out of range, not as a wrapped value.
    const std::tuple<const char*, std::int32_t, E> cases[] = {
        {"7", 7, E::None},
        {"007", 7, E::None},
        {" 7\t", 7, E::None},
        {"+7", 7, E::None},
        {"-7", -7, E::None},
        {"2147483647", 2147483647, E::None},
        {"-2147483648", -2147483647 - 1, E::None},
        {"2147483648", 0, E::OutOfRange},
        {"-2147483649", 0, E::OutOfRange},
        {"99999999999999999999", 0, E::OutOfRange},
        {"", 0, E::NotANumber},
        {"  ", 0, E::NotANumber},
        {"-", 0, E::NotANumber},
        {"7a", 0, E::NotANumber},
        {"1.0", 0, E::NotANumber},
        {"1 2", 0, E::NotANumber},
        {"+-7", 0, E::NotANumber},
        {"- 7", 0, E::NotANumber},
        {"0x10", 0, E::NotANumber},
        {"1e3", 0, E::NotANumber},
    };
    for (const auto& [text, value, error] : cases) {
        const auto id = nv::parseClientId(text);
        EXPECT_EQ(id.error, error) << '"' << text << '"';
        // With an error the value is not compared; the 0 in those rows only fills the place.
        if (error == E::None) {
            EXPECT_EQ(id.value, value) << '"' << text << '"';
        }
    }
}

}  // namespace
