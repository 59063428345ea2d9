// The handover, run as the windows and the command line run it: what leaves
// the centre must hold no name, address, memo or full birth date of the
// sources, neither in its files nor in the workbook exported from it, and the
// key must lead back from every pseudonym to its record.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <set>

#include "base/codec.h"
#include "base/moMain.h"
#include "dataSetGenerator.h"
#include "dataset/recordReader.h"
#include "export/exportDriver.h"
#include "export/moErstelleHeader.h"
#include "jobs/runJob.h"
#include "records/records.h"
#include "support/dataSets.h"
#include "support/progressRecorders.h"
#include "support/tempFolder.h"

namespace {

namespace fs = std::filesystem;
using nv::test::TempFolder;
using Fields = std::vector<std::string>;

// The day every run is told it is, so that results that carry a date can be foretold: the key
// file's name holds it as 15012027.
constexpr std::chrono::year_month_day today{std::chrono::year{2027}, std::chrono::month{1}, std::chrono::day{15}};

// Reads a whole file into records split at the field separator. Field n of the file format stands
// at index n - 1, and an empty field stays as an empty string, also at the end of a record, so
// that indexes never shift.
std::vector<Fields> recordsOf(const fs::path& file) {
    nv::RecordReader reader(file);
    std::vector<Fields> all;
    std::string record;
    while (reader.next(record)) {
        Fields fields;
        // Each separator closes a field and the rest of the record makes the last one, so a record
        // with k separators gives k + 1 fields, and an empty record gives one empty field.
        for (std::size_t from = 0;;) {
            const std::size_t sep = record.find(nv::fieldSep, from);
            fields.push_back(record.substr(from, sep == std::string::npos ? std::string::npos : sep - from));
            if (sep == std::string::npos) break;
            from = sep + 1;
        }
        all.push_back(std::move(fields));
    }
    // Asked only after the loop, since a reader that stops on an error would otherwise look like a
    // shorter file. The message is taken only when the check fails, so the failure is not
    // dereferenced when there is none.
    EXPECT_FALSE(reader.failure()) << reader.failure()->message();
    return all;
}

#ifndef _WIN32
// The permission bits of a file or folder. A path that cannot be looked up gives 0, which no
// expected mode equals, so the comparison fails instead of passing unnoticed.
unsigned mode(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}
#endif

// The day number a spreadsheet gives a date dd.mm.yyyy.
std::string serialOf(const std::string& date) {
    using namespace std::chrono;
    // Cuts at fixed positions, so the date must be written in full with two digits each for day
    // and month. Counted from 30.12.1899 as day 0, 01.01.1970 gives 25569.
    const year_month_day day{year{std::stoi(date.substr(6))}, month{static_cast<unsigned>(std::stoi(date.substr(3, 2)))},
                             std::chrono::day{static_cast<unsigned>(std::stoi(date.substr(0, 2)))}};
    return std::to_string((sys_days(day) - sys_days(1899y / December / 30)).count());
}

// Replaces the five characters that XML reserves, in a single pass, so that the ampersand of an
// inserted entity is not escaped again. The bytes of UTF-8 umlauts pass unchanged.
std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else if (c == '\'') out += "&apos;";
        else out += c;
    }
    return out;
}

// Gives each test its own temporary folder with two generated data sets, nord and sued, and an
// empty folder centre, which takes the key files. The handovers go to folders beside it, so a test
// can look at what leaves and what stays apart from each other.
class Handover : public testing::Test {
protected:
    TempFolder dir;
    nv::test::SilentMerge progress;

    void SetUp() override {
        fs::create_directory(dir / "centre");
        // Both data sets number their clients from 1, so that the merge must raise the second.
        generate(dir / "nord", 140, 11);
        generate(dir / "sued", 90, 12);
    }
    // Must return void for the ASSERT inside. A failure there ends only this function, not the
    // test that called it.
    static void generate(const fs::path& folder, std::size_t clients, std::uint64_t seed) {
        nv::GeneratorOptions options;
        options.clients = clients;
        options.seed = seed;
        ASSERT_FALSE(nv::generateDataSet(folder, options));
    }
    static nv::DataSetFiles set(const fs::path& folder) {
        return {folder / "kernDat.txt", folder / "betrDat.txt", folder / "diagDat.txt"};
    }
    // Runs the job on the given data sets, writing to a folder below the test's own. With an
    // earlier key its pseudonyms are used again. It returns a value, so it can only use EXPECT;
    // callers check the failure themselves before they use the result.
    nv::HandoverJobOutcome handOver(std::vector<nv::DataSetFiles> sets, const std::string& into,
                                    std::optional<fs::path> key = std::nullopt) {
        auto outcome = nv::runHandoverJob({std::move(sets), dir / into, std::move(key)},
                                          nv::RunContext{dir / "centre", {}, today}, progress);
        EXPECT_FALSE(outcome.failure) << outcome.failure->message();
        return outcome;
    }
    static nv::KeyTable keyOf(const fs::path& file) {
        nv::KeyTable key;
        const auto failure = nv::readKeyFile(file, key);
        EXPECT_FALSE(failure) << failure->message();
        return key;
    }
};

// Collects what must not leave from the sources themselves, then searches the raw bytes of the
// three files handed over and, after that, the unpacked parts of the workbook built from them.
TEST_F(Handover, LeavesNoNameAddressMemoOrBirthDayInItsFilesNorInItsWorkbook) {
    const auto outcome = handOver({set(dir / "nord"), set(dir / "sued")}, "w");
    ASSERT_FALSE(outcome.failure);
    EXPECT_EQ(outcome.result.kernDat.parent_path(), dir / "w");

    // Every personal value of the sources, as Windows-1252 bytes.
    std::set<std::string> personal, birthDays;
    for (const char* name : {"nord", "sued"}) {
        for (const Fields& f : recordsOf(dir / name / "kernDat.txt")) {
            // Field numbers count from 1. Field 7 is left out because its first two characters are
            // meant to stay, and field 10, the birth date, is handled below. Empty values are
            // skipped, as an empty string is found in any file.
            for (int field : {4, 5, 6, 8, 11})
                if (!f[field - 1].empty()) personal.insert(f[field - 1]);
            // The handover turns a birth date into 1 July of its year: 14.03.1962 becomes
            // 01.07.1962. A client really born on a 1 July therefore keeps a date that may rightly
            // appear and cannot be searched for.
            if (!f[9].starts_with("01.07.")) birthDays.insert(f[9]);
        }
        for (const Fields& f : recordsOf(dir / name / "betrDat.txt"))
            if (!f[nv::betrMemoField - 1].empty()) personal.insert(f[nv::betrMemoField - 1]);
    }
    // Birth dates are searched for as text like the other values; the separate set is kept for the
    // search by day number in the workbook.
    personal.insert(birthDays.begin(), birthDays.end());
    // Without enough values to look for, the searches below would pass without proving anything.
    ASSERT_GT(personal.size(), 30u);

    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "w")) {
        if (!entry.is_regular_file()) continue;
        ++files;
        const std::string bytes = nv::test::readBytes(entry.path());
        for (const std::string& value : personal)
            EXPECT_EQ(bytes.find(value), std::string::npos) << entry.path() << ": " << nv::cp1252ToUtf8(value);
    }
    // Exactly the three data files: a key or any other file left in the folder that goes out would
    // raise the count.
    EXPECT_EQ(files, 3u);

    // No id field holds anything but a pseudonym of eight digits; the
    // sources' ids are far smaller.
    const auto isPseudonym = [](const std::string& id) { return id.size() == 8 && id.find_first_not_of("0123456789") == std::string::npos; };
    // In kernDat the client's pseudonym is the second field and the first stays empty; in the
    // other two files client and episode are the first two fields.
    for (const Fields& f : recordsOf(outcome.result.kernDat)) {
        EXPECT_TRUE(isPseudonym(f[1])) << f[1];
        EXPECT_EQ(f[0], "");
    }
    for (const fs::path& file : {outcome.result.betrDat, outcome.result.diagDat})
        for (const Fields& f : recordsOf(file)) EXPECT_TRUE(isPseudonym(f[0]) && isPseudonym(f[1])) << f[0] << " " << f[1];

    // Its workbook: the text of every part, where texts stand as UTF-8 and
    // dates as day numbers.
    NV_SKIP_WITHOUT_READERS();
    nv::test::SilentExport exportProgress;
    fs::create_directory(dir / "mappe");
    const auto exported = nv::buildWorkbook(outcome.result, dir / "mappe", today, exportProgress);
    ASSERT_FALSE(exported.failure) << exported.failure->message();
    const std::string unzip = "unzip -q " + exported.workbookFile.string() + " -d " + (dir / "teile").string();
    ASSERT_EQ(std::system(unzip.c_str()), 0);
    std::size_t parts = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "teile")) {
        if (!entry.is_regular_file() || entry.path().extension() != ".xml") continue;
        ++parts;
        const std::string xml = nv::test::readBytes(entry.path());
        // A value with a reserved character, such as an apostrophe, may be written as it is or as
        // an entity, so both spellings are searched for.
        for (const std::string& value : personal) {
            const std::string utf8 = nv::cp1252ToUtf8(value);
            EXPECT_EQ(xml.find(utf8), std::string::npos) << entry.path() << ": " << utf8;
            EXPECT_EQ(xml.find(xmlEscaped(utf8)), std::string::npos) << entry.path() << ": " << utf8;
        }
        // The element around the number is part of the search, so that 25569 matches only a cell
        // with just this value and not a longer number that contains it.
        for (const std::string& day : birthDays)
            EXPECT_EQ(xml.find("<v>" + serialOf(day) + "</v>"), std::string::npos) << entry.path() << ": " << day;
    }
    EXPECT_GT(parts, 5u);
}

// Goes the way back: from each record handed over through the key to the source record, which must
// then explain every field. The counts at the end show that nothing was lost, doubled or added.
TEST_F(Handover, TheKeyLeadsFromEveryPseudonymBackToItsRecord) {
    const auto outcome = handOver({set(dir / "nord"), set(dir / "sued")}, "w");
    ASSERT_FALSE(outcome.failure);
    ASSERT_EQ(outcome.keyFile.parent_path(), dir / "centre");
    EXPECT_EQ(outcome.keyFile.filename(), "zuordnung-15012027_1.txt");
#ifndef _WIN32  // owner-only on Windows is the platform tests' matter
    EXPECT_EQ(mode(outcome.keyFile), 0600u);
    EXPECT_EQ(mode(dir / "w"), 0700u);
#endif
    const nv::KeyTable key = keyOf(outcome.keyFile);
    // Points into the entries of key, which must therefore outlive the map and stay unchanged.
    std::map<std::int32_t, const nv::KeyEntry*> byPseudonym;
    for (const nv::KeyEntry& e : key.entries) byPseudonym[e.pseudonym] = &e;

    // The sources by folder name and own ids.
    std::map<std::string, std::map<std::string, Fields>> clients, episodes, diagnoses;
    // Counts the betrDat records of both sources. The diagDat check uses the same number, as the
    // generated sets are expected to hold one diagnosis record for each episode.
    std::size_t sourceEpisodes = 0;
    for (const char* name : {"nord", "sued"}) {
        for (Fields& f : recordsOf(dir / name / "kernDat.txt")) clients[name][f[1]] = f;
        for (Fields& f : recordsOf(dir / name / "betrDat.txt")) episodes[name][f[0] + "/" + f[1]] = f, ++sourceEpisodes;
        for (Fields& f : recordsOf(dir / name / "diagDat.txt")) diagnoses[name][f[0] + "/" + f[1]] = f;
    }
    // Looks up a pseudonym and checks that it belongs to the kind asked for, client or episode. An
    // unknown one is reported and answered with an empty static entry, so that the reference
    // returned stays valid and the test can go on.
    const auto entryOf = [&](const std::string& pseudonym, bool episode) -> const nv::KeyEntry& {
        static const nv::KeyEntry none{};
        const auto found = byPseudonym.find(std::stoi(pseudonym));
        EXPECT_NE(found, byPseudonym.end()) << pseudonym;
        if (found == byPseudonym.end()) return none;
        EXPECT_EQ(found->second->episode, episode) << pseudonym;
        return *found->second;
    };

    std::set<std::string> seen;
    std::string previous;
    for (const Fields& f : recordsOf(outcome.result.kernDat)) {
        EXPECT_LT(previous, f[1]);  // eight digits each: in the order of their numbers
        previous = f[1];
        const nv::KeyEntry& e = entryOf(f[1], false);
        const std::string folder = key.folders[e.folder], id = std::to_string(e.client);
        ASSERT_TRUE(clients[folder].count(id)) << folder << " " << id;
        const Fields& source = clients[folder][id];
        // Fails if two pseudonyms lead to the same client. Together with the count after the loop,
        // each source client is handed over exactly once.
        EXPECT_TRUE(seen.insert(folder + "/" + id).second);
        // The whole record as it must look: fields 3 and 9 unchanged, field 7 cut to two
        // characters (12345 to 12), the birth date 03.04.1970 made 01.07.1970, and everything else
        // but the pseudonym empty.
        EXPECT_EQ(f, (Fields{"", f[1], source[2], "", "", "", source[6].substr(0, 2), "", source[8],
                             "01.07." + source[9].substr(6), ""}));
    }
    EXPECT_EQ(seen.size(), clients["nord"].size() + clients["sued"].size());

    const nv::Header diagHeader = nv::buildDiagHeader();
    // betrDat and diagDat go through the same checks and differ only in which fields must be
    // emptied.
    for (const bool diag : {false, true}) {
        std::pair<std::string, std::string> last;
        std::size_t records = 0;
        for (const Fields& f : recordsOf(diag ? outcome.result.diagDat : outcome.result.betrDat)) {
            ++records;
            EXPECT_LE(last, std::pair(f[0], f[1]));
            last = {f[0], f[1]};
            const nv::KeyEntry &client = entryOf(f[0], false), &episode = entryOf(f[1], true);
            // The client named in the record must be the one the key gives for its episode, so
            // that no episode has moved to another client or data set.
            EXPECT_EQ(client.folder, episode.folder);
            EXPECT_EQ(client.client, episode.client);
            const std::string folder = key.folders[episode.folder];
            const std::string id = std::to_string(episode.client) + "/" + episode.episodeId;
            auto& sources = diag ? diagnoses[folder] : episodes[folder];
            ASSERT_TRUE(sources.count(id)) << folder << " " << id;
            const Fields& source = sources[id];
            ASSERT_EQ(f.size(), source.size());
            for (std::size_t j = 2; j < f.size(); ++j) {
                // j counts from 0 and header columns from 1. In diagDat the columns marked VOID in
                // the fourth header row are emptied, in betrDat only the memo; all other fields
                // must equal the source.
                const bool dropped = diag ? nv::getField(diagHeader[3], static_cast<long>(j + 1)) == "VOID"
                                          : static_cast<int>(j + 1) == nv::betrMemoField;
                EXPECT_EQ(f[j], dropped ? "" : source[j]) << folder << " " << id << " field " << j + 1;
            }
        }
        EXPECT_EQ(records, sourceEpisodes);
    }
    // One pseudonym for each client and each episode, and no more.
    EXPECT_EQ(key.entries.size(), seen.size() + sourceEpisodes);
    // No earlier key was given, so every entry counts as new and none as kept.
    EXPECT_EQ(outcome.newPseudonyms, key.entries.size());
    EXPECT_EQ(outcome.keptPseudonyms, 0u);
}

TEST_F(Handover, PseudonymsAreNewEachTimeUnlessAnEarlierKeyIsGiven) {
    const auto first = handOver({set(dir / "nord")}, "w1");
    const auto again = handOver({set(dir / "nord")}, "w2");
    ASSERT_FALSE(first.failure || again.failure);
    // The same source on the same day must still give different bytes, as the pseudonyms are drawn
    // anew.
    EXPECT_NE(nv::test::readBytes(first.result.kernDat), nv::test::readBytes(again.result.kernDat));
    // The second key gets the next number and leaves the first one in place.
    EXPECT_EQ(again.keyFile.filename(), "zuordnung-15012027_2.txt");

    // A year later the same centre's data set holds the same clients and more.
    generate(dir / "jahr2/nord", 170, 11);
    // The larger set lies in a folder again called nord, because the key knows a data set by its
    // folder name. The data set sued is not in the earlier key and needs new pseudonyms.
    const auto later = handOver({set(dir / "jahr2/nord"), set(dir / "sued")}, "w3", first.keyFile);
    ASSERT_FALSE(later.failure);
    const nv::KeyTable before = keyOf(first.keyFile), after = keyOf(later.keyFile);
    // Pseudonyms by folder, own client id and episode id, with a dash for the client itself, as in
    // nord/7/-. An earlier entry missing from the new key would read as 0 below and fail the
    // comparison.
    std::map<std::string, std::int32_t> pseudonyms;
    for (const nv::KeyEntry& e : after.entries)
        pseudonyms[after.folders[e.folder] + "/" + std::to_string(e.client) + "/" + (e.episode ? e.episodeId : "-")] =
            e.pseudonym;
    for (const nv::KeyEntry& e : before.entries)
        EXPECT_EQ(pseudonyms[before.folders[e.folder] + "/" + std::to_string(e.client) + "/" +
                             (e.episode ? e.episodeId : "-")],
                  e.pseudonym);
    EXPECT_EQ(later.keptPseudonyms, before.entries.size());
    // The new key holds the whole earlier one plus what was added, so it can replace it in the
    // next handover.
    EXPECT_EQ(after.entries.size(), before.entries.size() + later.newPseudonyms);
    // The clients of the first year stand in the second year's handover under their pseudonyms.
    std::set<std::string> kept;
    for (const Fields& f : recordsOf(first.result.kernDat)) kept.insert(f[1]);
    std::size_t found = 0;
    for (const Fields& f : recordsOf(later.result.kernDat)) found += kept.count(f[1]);
    EXPECT_EQ(found, kept.size());
}

// A later data set with ids below 1 is merged twice, the first try taken back:
// the handover keeps only the second, and the key knows every own id.
TEST_F(Handover, TakesBackWhatTheMergeTakesBack) {
    // Builds kernDat records that differ only in the client's id. The leading separator leaves the
    // first field empty, and the id follows as the second.
    const auto kern = [](std::vector<int> ids) {
        std::vector<std::string> records;
        for (int id : ids) records.push_back(nv::test::widened(
                nv::test::rec("·" + std::to_string(id) + "·1·Name·Vorname·Weg 1·12345·Ort·1·03.04.1970·Notiz"), 11));
        return nv::test::lines(records);
    };
    // One episode for each client, numbered 100 plus the client's id: client 5 has episode 105,
    // client -1 episode 99. The same builder serves betrDat and diagDat with their different
    // numbers of fields.
    const auto episodes = [](std::vector<int> ids, std::size_t fields) {
        std::vector<std::string> records;
        for (int id : ids) records.push_back(
                nv::test::widened(nv::test::rec(std::to_string(id) + "·" + std::to_string(100 + id) + "·01.02.2020"), fields));
        return nv::test::lines(records);
    };
    nv::test::writeSet(dir / "eins", kern({1, 2}), episodes({1, 2}, 192), episodes({1, 2}, 246));
    nv::test::writeSet(dir / "zwei", kern({5, 0, -1}), episodes({5, 0, -1}, 192), episodes({5, 0, -1}, 246));
    const auto outcome = handOver({set(dir / "eins"), set(dir / "zwei")}, "w");
    ASSERT_FALSE(outcome.failure);
    // Two clients from eins and three from zwei. Records or counts left over from the first try
    // would make it more than five.
    EXPECT_EQ(outcome.clients, 5u);
    EXPECT_EQ(outcome.episodes, 5u);
    const nv::KeyTable key = keyOf(outcome.keyFile);
    // Every key entry written out with the ids the sources used, not the ones the merge raised
    // them to: client 0 of zwei must still be listed as 0, with episode 100.
    std::set<std::string> originals;
    for (const nv::KeyEntry& e : key.entries)
        originals.insert(key.folders[e.folder] + " " + std::to_string(e.client) + (e.episode ? " " + e.episodeId : ""));
    EXPECT_EQ(originals, (std::set<std::string>{"eins 1", "eins 2", "zwei 5", "zwei 0", "zwei -1", "eins 1 101",
                                                "eins 2 102", "zwei 5 105", "zwei 0 100", "zwei -1 99"}));
    EXPECT_EQ(recordsOf(outcome.result.kernDat).size(), 5u);
    EXPECT_EQ(recordsOf(outcome.result.diagDat).size(), 5u);
}

TEST_F(Handover, RefusesTwoDataSetsInFoldersOfOneName) {
    generate(dir / "anders/nord", 5, 3);
    // Calls the job directly, since handOver would report the expected failure as an error.
    const auto outcome = nv::runHandoverJob({{set(dir / "nord"), set(dir / "anders/nord")}, dir / "w", std::nullopt},
                                            nv::RunContext{dir / "centre", {}, today}, progress);
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->message(),
              "Datenmenge 2 (" + nv::displayPath(dir / "anders/nord") +
                  ") liegt in einem Ordner desselben Namens wie Datenmenge 1 (" + nv::displayPath(dir / "nord") +
                  "). Die Zuordnung kennt eine Datenmenge an ihrem Ordnernamen; bitte einen der beiden Ordner "
                  "umbenennen.");
    // The refusal comes before anything is written: neither a handover folder nor a key may
    // remain.
    EXPECT_FALSE(fs::exists(dir / "w"));
    EXPECT_TRUE(fs::is_empty(dir / "centre"));
}

}  // namespace
