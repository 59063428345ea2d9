// The data check: one small data set per kind of finding, with the exact
// findings expected; ids compared as texts; the counts; a file the reader
// refuses; several data sets checked side by side; generated data sets,
// which are clean.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "base/moMain.h"
#include "check/checkDrivers.h"
#include "check/dataCheck.h"
#include "findingLines.h"
#include "dataset/sourceFile.h"
#include "dataSetGenerator.h"
#include "support/dataSets.h"
#include "support/tempFolder.h"

namespace nv {
namespace {

// These texts are macros and not string constants because the table of cases joins them to the
// literal before them, as in "betrDat:2\t007\t1\t" ODD1_007, and only literals join that way. This
// one serves betrDat and diagDat, whose records begin with the client number.
#define ODD1_007 "Die Klientennummer (Feld 1) „007“ ist nicht schlicht geschrieben (mit führenden Nullen); die Zusammenführung schreibt sie als 7, „Auswertung“ vergleicht sie als Text"
// In kernDat the client number is the second field, after the leading "T1", so the same finding
// names field 2 there.
#define ODD2_007 "Die Klientennummer (Feld 2) „007“ ist nicht schlicht geschrieben (mit führenden Nullen); die Zusammenführung schreibt sie als 7, „Auswertung“ vergleicht sie als Text"

using test::rec;
using Records = std::vector<std::string>;

// The closing separator opens an empty eleventh field; without it the record would have 10 fields
// and every clean set would gain a finding about its width. The id stands in field 2 and the birth
// date in field 10. The default birth date lies before the default begin of betr(), so records
// built with the defaults do not contradict each other.
std::string kern(const std::string& id, const std::string& birth = "01.02.1980") {
    return rec("T1·" + id + "·0·Muster·Max·Weg 1·12345·Ort·1·" + birth + "·");
}

// An empty end stands for an episode that still runs and gives no finding, unlike an empty begin,
// which is told as missing.
std::string betr(const std::string& id, const std::string& episode, const std::string& begin = "01.03.2020",
                 const std::string& end = "") {
    // The fields written here are only the first few; the record is then filled up to the 192
    // fields the check expects of betrDat. Cases about widths call widened() themselves with 150
    // or 200.
    return test::widened(rec(id + "·" + episode + "·" + begin + "·" + end + "·1·2·"), 192);
}

// A diagnosis record that flags the groups given (1 to 29) as main diagnosis.
std::string diag(const std::string& id, const std::string& episode, std::vector<int> flagged = {1}) {
    // The client and the episode take fields 1 and 2, and each group adds eight fields, the last
    // being its flag. The flag of group g therefore stands in field 2 + 8 * g: field 10 for group
    // 1, field 50 for group 6, field 234 for group 29. Dropping or adding a field in the group
    // text would shift the flags of all later groups.
    std::string record = id + "·" + episode;
    for (int g = 1; g <= 29; ++g) {
        bool main = false;
        for (int f : flagged) main = main || f == g;
        // An empty list of groups writes "0" everywhere, which is how a case gets a record without
        // a main diagnosis; two groups in the list give one with more than one.
        record += "·3·4·5·F10·20··1·" + std::string(main ? "1" : "0");
    }
    // Fields 235 to 245 after the groups, the memo in field 246.
    return test::widened(rec(record), 245) + rec("·memo");
}

// A clean data set: two clients, three episodes, each with its diagnosis.
const Records cleanKern = {kern("1"), kern("2")};
// Client 2 has two episodes, one still running and one ended, so a clean set also covers a client
// with several episodes. Cases that replace only one of the three files rely on these ids: a
// changed id here changes the findings they expect.
const Records cleanBetr = {betr("1", "11"), betr("2", "21"), betr("2", "22", "01.04.2021", "30.06.2021")};
const Records cleanDiag = {diag("1", "11"), diag("2", "21"), diag("2", "22")};

using test::described;

// Two checks of the same files give the same findings and counts.
void expectTheSame(const CheckOutcome& other, const CheckOutcome& read, const char* how) {
    // The message is only built when the assertion fails, so reading the failure there never
    // touches an empty one. The assertion leaves this helper alone, not the test that called it,
    // and needs the helper to return void.
    ASSERT_FALSE(other.failure) << how << ": " << other.failure->message();
    // The whole lists are compared, so a finding that is missing, extra or merely in another place
    // fails.
    EXPECT_EQ(described(other), described(read)) << how;
    EXPECT_EQ(other.counts.clients, read.counts.clients) << how;
    EXPECT_EQ(other.counts.episodes, read.counts.episodes) << how;
    EXPECT_EQ(other.counts.diagnoses, read.counts.diagnoses) << how;
    EXPECT_EQ(other.counts.smallestId, read.counts.smallestId) << how;
    EXPECT_EQ(other.counts.largestId, read.counts.largestId) << how;
}

// The same files held whole first, as an export checks them, must give the
// same findings and counts as the check that reads them; so must the reading
// check that does all its work on one thread, as one with a single core of
// its own does.
void expectTheSameWhenHeldWhole(const DataSetFiles& files, const CheckOutcome& read) {
    // These locals hide the record builders of the same names within this function.
    SourceFile kern, betr, diag;
    ASSERT_FALSE(SourceFile::read(files.kernDat, "kernDat", kern));
    ASSERT_FALSE(SourceFile::read(files.betrDat, "betrDat", betr));
    ASSERT_FALSE(SourceFile::read(files.diagDat, "diagDat", diag));
    // The files are handed over along with their contents, so the outcome can be compared with the
    // one read from the same paths.
    expectTheSame(checkDataSet(files, kern, betr, diag), read, "held whole");
    // The 0 makes the reading check do everything on the calling side; its result must not depend
    // on how many threads share the work.
    expectTheSame(check::checkReadFiles(files, 0), read, "on one thread");
}

// Writes the three files into dir and checks them, so each case that comes through here also runs
// the two comparisons above. The folder belongs to the caller and has to outlive the call, since
// the files are read several times.
CheckOutcome checkRecords(const test::TempFolder& dir, const Records& k, const Records& b, const Records& d) {
    test::writeSet(dir.path(), test::lines(k), test::lines(b), test::lines(d));
    const DataSetFiles files = dataSetFilesIn(dir.path());
    CheckOutcome read = checkDataSet(files);
    // A refused set has no findings worth comparing. Its failure goes back to the caller, which
    // asserts on it; this function returns a value and so cannot use the ASSERT macros itself.
    if (!read.failure) expectTheSameWhenHeldWhole(files, read);
    return read;
}

// The name becomes part of the test's name, so it may hold only letters, digits and underscores
// and must differ from the other cases' names. The expected lines have the form that described()
// builds.
struct Case {
    const char* name;
    Records kern, betr, diag;
    std::vector<std::string> expected;
};

// GoogleTest finds this function by the namespace of Case and uses it to show the parameter;
// without it, it would print the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Findings : public ::testing::TestWithParam<Case> {};

// The findings come with betrDat first, then diagDat, then kernDat, and by ascending line within a
// file. Where one line has several findings, they too must come in the order listed, because the
// vectors are compared element by element.
TEST_P(Findings, AreExactlyTheExpectedOnesInFileAndLineOrder) {
    const Case& c = GetParam();
    test::TempFolder dir;
    const CheckOutcome outcome = checkRecords(dir, c.kern, c.betr, c.diag);
    ASSERT_FALSE(outcome.failure) << outcome.failure->message();
    EXPECT_EQ(described(outcome), c.expected);
}

const Case cases[] = {
    {"Clean", cleanKern, cleanBetr, cleanDiag, {}},
    {"ClientTwice",
     {kern("1"), kern("2"), kern("1"), kern("1")},
     cleanBetr,
     cleanDiag,
     {"kernDat:3\t1\t\tKlientennummer steht doppelt (zuerst in Zeile 1)",
      "kernDat:4\t1\t\tKlientennummer steht doppelt (zuerst in Zeile 1)"}},
    {"IdsThatAreOneNumber",  // the merge reads "007" as 7; the evaluation compares ids as texts
     {kern("7"), kern("007"), kern("007")},
     {betr("7", "1"), betr("007", "1")},
     {diag("7", "1"), diag("007", "1")},
     {"betrDat:2\t007\t1\t" ODD1_007,
      "diagDat:2\t007\t1\t" ODD1_007,
      "kernDat:2\t007\t\t" ODD2_007,
      "kernDat:2\t007\t\tKlientennummer „007“ ist dieselbe Zahl wie „7“ in Zeile 1; die Zusammenführung macht daraus einen Klienten",
      "kernDat:3\t007\t\t" ODD2_007,
      "kernDat:3\t007\t\tKlientennummer steht doppelt (zuerst in Zeile 2)",
      "kernDat:3\t007\t\tKlientennummer „007“ ist dieselbe Zahl wie „7“ in Zeile 1; die Zusammenführung macht daraus einen Klienten"}},
    {"IdsTheMergeRefusesOrWritesOtherwise",
     {kern("1"), kern("2"), kern(""), kern("7.0"), kern("A7"), kern(" 9"), kern("+9"), kern("-0"), kern("9")},
     cleanBetr,
     cleanDiag,
     {"kernDat:3\t\t\tDie Klientennummer (Feld 2) „“ ist keine ganze Zahl. Die Zusammenführung lehnt die Datenmenge deshalb ab.",
      "kernDat:4\t7.0\t\tDie Klientennummer (Feld 2) „7.0“ ist keine ganze Zahl. Die Zusammenführung lehnt die Datenmenge deshalb ab.",
      "kernDat:5\tA7\t\tDie Klientennummer (Feld 2) „A7“ ist keine ganze Zahl. Die Zusammenführung lehnt die Datenmenge deshalb ab.",
      "kernDat:6\t 9\t\t" "Die Klientennummer (Feld 2) „ 9“ ist nicht schlicht geschrieben (mit Leerzeichen); die Zusammenführung schreibt sie als 9, „Auswertung“ vergleicht sie als Text",
      "kernDat:7\t+9\t\t" "Die Klientennummer (Feld 2) „+9“ ist nicht schlicht geschrieben (mit Pluszeichen); die Zusammenführung schreibt sie als 9, „Auswertung“ vergleicht sie als Text",
      "kernDat:7\t+9\t\tKlientennummer „+9“ ist dieselbe Zahl wie „ 9“ in Zeile 6; die Zusammenführung macht daraus einen Klienten",
      "kernDat:8\t-0\t\t" "Die Klientennummer (Feld 2) „-0“ ist nicht schlicht geschrieben; die Zusammenführung schreibt sie als 0, „Auswertung“ vergleicht sie als Text",
      "kernDat:9\t9\t\tKlientennummer „9“ ist dieselbe Zahl wie „ 9“ in Zeile 6; die Zusammenführung macht daraus einen Klienten"}},
    {"EmptyLines",  // only their emptiness is told; the records after them are checked as ever
     {kern("1"), "", kern("2")},
     cleanBetr,
     {diag("1", "11"), "", diag("2", "21"), "", diag("2", "22")},
     {"diagDat:2\t\t\tDie Zeile ist leer; ihr fehlt die Klientennummer (Feld 1). Die Zusammenführung lehnt die Datenmenge deshalb ab.",
      "diagDat:4\t\t\tDie Zeile ist leer; ihr fehlt die Klientennummer (Feld 1). Die Zusammenführung lehnt die Datenmenge deshalb ab.",
      "kernDat:2\t\t\tDie Zeile ist leer; ihr fehlt die Klientennummer (Feld 2). Die Zusammenführung lehnt die Datenmenge deshalb ab."}},
    {"RecordsOfAnotherWidth",  // an older layout (told once), a record too wide, a client record without a field
     {kern("1"), rec("T1·2·0·A·B·C·D·E·1·01.02.1980")},
     {test::widened(rec("1·11·01.03.2020··1"), 150), test::widened(rec("2·21·01.03.2020··1"), 200), betr("2", "22"),
      test::widened(rec("2·23·01.03.2020··1"), 150)},
     {diag("1", "11"), diag("2", "21"), diag("2", "22"), diag("2", "23")},
     {"betrDat:1\t1\t11\tDie Zeile hat 150 Felder, eine betrDat-Zeile hat 192; spätestens ab Feld 150 stehen Felder unter einer anderen Überschrift (ebenso in jeder weiteren Zeile mit 150 Feldern)",
      "betrDat:2\t2\t21\tDie Zeile hat 200 Felder, eine betrDat-Zeile hat 192; spätestens ab Feld 192 stehen Felder unter einer anderen Überschrift",
      "kernDat:2\t2\t\tDie Zeile hat 10 Felder, eine kernDat-Zeile hat 11; spätestens ab Feld 10 stehen Felder unter einer anderen Überschrift"}},
    {"DatesBefore1900",
     {kern("1", "31.12.1899"), kern("2", "01.01.1900")},
     {betr("1", "11", "01.01.0000", "02.01.1899"), betr("2", "21"), betr("2", "22")},
     cleanDiag,
     {"betrDat:1\t1\t11\tBetreuungsbeginn (Feld 3) „01.01.0000“ liegt vor 1900",
      "betrDat:1\t1\t11\tBetreuungsende (Feld 4) „02.01.1899“ liegt vor 1900",
      "kernDat:1\t1\t\tGeburtsdatum (Feld 10) „31.12.1899“ liegt vor 1900",
      "kernDat:1\t1\t11\tGeburtsdatum 31.12.1899 liegt nach dem Betreuungsbeginn 01.01.0000 (betrDat Zeile 1)"}},
    {"BirthDateNoDate",
     {kern("1", "31.02.1980"), kern("2", ""), kern("3", "1.2.1980"), kern("4", "29.02.2000"), kern("5", "01-02-1980")},
     {betr("1", "11"), betr("2", "21"), betr("3", "31"), betr("4", "41"), betr("5", "51")},
     {diag("1", "11"), diag("2", "21"), diag("3", "31"), diag("4", "41"), diag("5", "51")},
     {"kernDat:1\t1\t\tGeburtsdatum (Feld 10) „31.02.1980“ ist kein Datum TT.MM.JJJJ",
      "kernDat:2\t2\t\tGeburtsdatum (Feld 10) fehlt",
      "kernDat:3\t3\t\tGeburtsdatum (Feld 10) „1.2.1980“ ist kein Datum TT.MM.JJJJ",
      "kernDat:5\t5\t\tGeburtsdatum (Feld 10) „01-02-1980“ ist kein Datum TT.MM.JJJJ"}},
    {"BirthAfterEpisodeBegin",  // the birth date of the client's first record counts, as in the evaluation
     {kern("1", "02.03.2020"), kern("2", "01.03.2020"), kern("1", "01.01.1900")},
     {betr("1", "11"), betr("1", "12", "03.03.2020"), betr("2", "21")},
     {diag("1", "11"), diag("1", "12"), diag("2", "21")},
     {"kernDat:1\t1\t11\tGeburtsdatum 02.03.2020 liegt nach dem Betreuungsbeginn 01.03.2020 (betrDat Zeile 1)",
      "kernDat:3\t1\t\tKlientennummer steht doppelt (zuerst in Zeile 1)"}},
    {"EpisodeWithoutClient",
     cleanKern,
     {betr("1", "11"), betr("3", "31")},
     {diag("1", "11"), diag("3", "31")},
     {"betrDat:2\t3\t31\tKlient fehlt in kernDat", "diagDat:2\t3\t31\tKlient fehlt in kernDat"}},
    {"EpisodeTwice",  // the same episode id under another client is another episode
     cleanKern,
     {betr("1", "11"), betr("2", "11"), betr("1", "11")},
     {diag("1", "11"), diag("2", "11")},
     {"betrDat:3\t1\t11\tBetreuung steht doppelt (zuerst in Zeile 1)"}},
    {"EpisodeDates",
     {kern("1")},
     {betr("1", "1", "", "01.01.2021"), betr("1", "2", "2020-03-01", "31.13.2020"),
      betr("1", "3", "02.03.2020", "01.03.2020"), betr("1", "4", "01.03.2020", "01.03.2020")},
     {diag("1", "1"), diag("1", "2"), diag("1", "3"), diag("1", "4")},
     {"betrDat:1\t1\t1\tBetreuungsbeginn (Feld 3) fehlt",
      "betrDat:2\t1\t2\tBetreuungsbeginn (Feld 3) „2020-03-01“ ist kein Datum TT.MM.JJJJ",
      "betrDat:2\t1\t2\tBetreuungsende (Feld 4) „31.13.2020“ ist kein Datum TT.MM.JJJJ",
      "betrDat:3\t1\t3\tBetreuungsende 01.03.2020 liegt vor dem Beginn 02.03.2020"}},
    {"EpisodeWithoutDiagnosis",  // ids kept as numbers and as texts come back as they were written
     {kern("1"), kern("-5"), kern("007")},
     {betr("1", "11"), betr("-5", "-1"), betr("007", "x1"), betr("1", "12")},
     {diag("1", "11")},
     {"betrDat:2\t-5\t-1\tBetreuung hat keinen Eintrag in diagDat und fehlt daher in „Auswertung“",
      "betrDat:3\t007\tx1\t" ODD1_007,
      "betrDat:3\t007\tx1\tBetreuung hat keinen Eintrag in diagDat und fehlt daher in „Auswertung“",
      "betrDat:4\t1\t12\tBetreuung hat keinen Eintrag in diagDat und fehlt daher in „Auswertung“",
      "kernDat:3\t007\t\t" ODD2_007}},
    {"DiagnosisWithoutEpisodeOrClient",
     cleanKern,
     cleanBetr,
     {diag("1", "11"), diag("2", "21"), diag("2", "22"), diag("1", "99"), diag("9", "91"), diag("1", "99")},
     {"diagDat:4\t1\t99\tBetreuung fehlt in betrDat", "diagDat:5\t9\t91\tBetreuung fehlt in betrDat",
      "diagDat:5\t9\t91\tKlient fehlt in kernDat", "diagDat:6\t1\t99\tBetreuung fehlt in betrDat",
      "diagDat:6\t1\t99\tBetreuung steht doppelt (zuerst in Zeile 4)"}},
    {"DiagnosisTwice",
     cleanKern,
     cleanBetr,
     {diag("1", "11"), diag("2", "21"), diag("2", "22"), diag("2", "21")},
     {"diagDat:4\t2\t21\tBetreuung steht doppelt (zuerst in Zeile 2)"}},
    {"MainDiagnosisFlags",  // only the exact text "1" flags a group
     cleanKern,
     cleanBetr,
     {diag("1", "11", {}), diag("2", "21", {1, 6}), diag("2", "22", {29}),
      rec("1·11········ 1·")},
     {"diagDat:1\t1\t11\tKeine Hauptdiagnose markiert",
      "diagDat:2\t2\t21\tMehr als eine Hauptdiagnose markiert (Alkohol, Cannabis); „Auswertung“ zeigt Alkohol",
      "diagDat:4\t1\t11\tBetreuung steht doppelt (zuerst in Zeile 1)",
      "diagDat:4\t1\t11\tDie Zeile hat 11 Felder, eine diagDat-Zeile hat 246; spätestens ab Feld 11 stehen Felder unter einer anderen Überschrift",
      "diagDat:4\t1\t11\tKeine Hauptdiagnose markiert"}},
    {"EmptyFiles", {}, {}, {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Check, Findings, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Check, CountsClientsEpisodesDiagnosesAndTheRangeOfClientIds) {
    test::TempFolder dir;
    // All five records count as clients, the repeated 12 and the unreadable "x" included. The
    // range takes only ids that are whole numbers, read as 12, 3, -4 and 12, which gives -4 to 12.
    // The findings these ids cause are not looked at here.
    const CheckOutcome outcome = checkRecords(dir, {kern("12"), kern(" +3 "), kern("-4"), kern("x"), kern("12")},
                                              cleanBetr, {diag("1", "11")});
    ASSERT_FALSE(outcome.failure);
    EXPECT_EQ(outcome.counts.clients, 5u);
    EXPECT_EQ(outcome.counts.episodes, 3u);
    EXPECT_EQ(outcome.counts.diagnoses, 1u);
    EXPECT_EQ(outcome.counts.smallestId, -4);
    EXPECT_EQ(outcome.counts.largestId, 12);

    test::TempFolder noIds;
    const CheckOutcome none = checkRecords(noIds, {kern("x")}, {}, {});
    // With no numeric id the range stays empty instead of becoming 0, which would be a possible
    // id.
    EXPECT_FALSE(none.counts.smallestId);
    EXPECT_FALSE(none.counts.largestId);
}

TEST(Check, AFileTheReaderRefusesEndsTheCheckWithItsRefusal) {
    test::TempFolder dir;
    // The mark goes before the second file while kernDat stays readable, so the failure must name
    // the file that was refused and not simply the first. The text is written directly because
    // checkRecords() has no way to put bytes before the first record.
    test::writeSet(dir.path(), test::lines(cleanKern), "\xEF\xBB\xBF" + test::lines(cleanBetr),
                   test::lines(cleanDiag));
    const CheckOutcome outcome = checkDataSet(dataSetFilesIn(dir.path()));
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->file, displayPath(dir / "betrDat.txt"));
    EXPECT_EQ(outcome.failure->line, 1u);
    EXPECT_NE(outcome.failure->reason.find("Byte-Order-Mark"), std::string::npos) << outcome.failure->reason;

    test::TempFolder missing;
    // All three files are missing in the empty folder, and the failure has to name kernDat.
    const CheckOutcome gone = checkDataSet(dataSetFilesIn(missing.path()));
    ASSERT_TRUE(gone.failure);
    EXPECT_EQ(gone.failure->file, displayPath(missing / "kernDat.txt"));
}

// Several data sets are checked side by side: each outcome comes back in the
// sets' order and belongs to its own set, and none follows a refused one.
TEST(Check, SetsCheckedSideBySideComeBackInOrderAndStopAtARefusal) {
    // The folders are created in place and the vector never grows, so the paths collected below
    // stay valid until the test ends.
    std::vector<test::TempFolder> dirs(5);
    std::vector<DataSetFiles> sets;
    for (std::size_t i = 0; i < dirs.size(); ++i) {
        Records k;
        // Set i gets i + 1 clients, so the count alone tells which set an outcome came from.
        // Clients without episodes are no reason for a refusal, so the other two files can be
        // empty.
        for (std::size_t c = 0; c <= i; ++c) k.push_back(kern(std::to_string(c + 1)));
        // Set 3 gets no files at all and is the one refused; set 4 after it is readable, which
        // shows that it is left out because of the refusal.
        if (i != 3) test::writeSet(dirs[i].path(), test::lines(k), "", "");
        sets.push_back(dataSetFilesIn(dirs[i].path()));
    }
    std::vector<std::size_t> handed, clients;
    // The return value says whether to go on: false after the refused set ends the handing over.
    // The vectors are filled without a lock, so this relies on the calls coming one after another,
    // even though the sets are checked side by side.
    checkDataSets(sets, [&](std::size_t i, CheckOutcome&& outcome) {
        handed.push_back(i);
        EXPECT_EQ(outcome.files.kernDat, sets[i].kernDat);
        if (outcome.failure) return false;
        clients.push_back(outcome.counts.clients);
        return true;
    });
    // The refused set is handed over too, hence the 3 here, but its clients are not counted, so
    // only 1, 2 and 3 follow below.
    EXPECT_EQ(handed, (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_EQ(clients, (std::vector<std::size_t>{1, 2, 3}));
}

TEST(Check, GeneratedDataSetsHaveNoFinding) {
    // The second set starts at -100, so negative ids go through the check and the range as well;
    // the first keeps the generator's default start.
    for (const GeneratorOptions options : {GeneratorOptions{.clients = 3000, .seed = 5},
                                           GeneratorOptions{.clients = 200, .seed = 9, .firstId = -100}}) {
        test::TempFolder dir;
        ASSERT_FALSE(generateDataSet(dir.path(), options));
        const DataSetFiles files = dataSetFilesIn(dir.path());
        const CheckOutcome outcome = checkDataSet(files);
        ASSERT_FALSE(outcome.failure);
        EXPECT_EQ(described(outcome), std::vector<std::string>{}) << "seed " << options.seed;
        expectTheSameWhenHeldWhole(files, outcome);
        EXPECT_EQ(outcome.counts.clients, options.clients);
        // The number of episodes is compared with the records counted in the file itself, not with
        // a figure from the generator. The next line then needs one diagnosis for each episode.
        EXPECT_EQ(outcome.counts.episodes, test::recordsIn(files.betrDat));
        EXPECT_EQ(outcome.counts.diagnoses, outcome.counts.episodes);
        EXPECT_EQ(outcome.counts.smallestId, options.firstId);
    }
}

// Files held whole are looked over in blocks of records on several threads:
// findings whose records lie in different blocks (a client, an episode and a
// diagnosis standing twice far apart, episodes and diagnoses that refer to
// nothing, an episode without diagnosis) are those of the check that reads
// the files, wherever the blocks end.
TEST(Check, FilesHeldWholeFindWhatTheReadingCheckFindsAcrossBlocks) {
    Records k, b, d;
    const int clients = 20000;
    // Client 8194 is born after the begin of its episode on 01.03.2020, which links a record of
    // kernDat to one of betrDat far into the files.
    for (int id = 1; id <= clients; ++id) k.push_back(kern(std::to_string(id), id == 8194 ? "01.01.2021" : "01.02.1980"));
    for (const int twice : {1, 8192, 8193, 16384}) k.push_back(kern(std::to_string(twice), "31.12.2030"));
    for (int id = 1; id <= clients; ++id) {
        const std::string client = std::to_string(id), episode = std::to_string(100000 + id);
        // Ids 7919 and 15838 give their episodes to client 999999, who is not in kernDat. The
        // diagnoses below keep the original client, so they lack an episode and these two episodes
        // lack a diagnosis.
        b.push_back(betr(id % 7919 == 0 ? "999999" : client, episode));
        // Leaves out the diagnoses of 4099, 8198, 12297 and 16396.
        if (id % 4099 != 0) d.push_back(diag(client, episode));
    }
    b.push_back(betr("8191", "108191"));
    for (const int late : {8192, 1, 16385, 19999}) d.push_back(diag(std::to_string(late), std::to_string(100000 + late)));
    // Client 5 exists but has no episode 77. Each of the three records is told for the missing
    // episode, and the second and third also as repeats of the first.
    for (int stray = 0; stray < 3; ++stray) d.push_back(diag("5", "77"));
    d.push_back(diag("888888", "1"));
    test::TempFolder dir;
    // The comparison between the ways of checking happens inside this call; the test itself lists
    // no expected findings.
    const CheckOutcome read = checkRecords(dir, k, b, d);
    ASSERT_FALSE(read.failure);
    // Guards against two empty lists agreeing. Four repeated clients, four repeated diagnoses,
    // five findings for episode 77, two for client 888888, two episodes of client 999999 and four
    // left-out diagnoses already make 21.
    EXPECT_GT(read.findings.size(), 20u);
}

}  // namespace
}  // namespace nv
