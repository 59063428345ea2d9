// The data check frames a file in pieces (checkPieceBytes) on several
// threads: where a piece ends, it must find the very records that the reader
// finds, with their line numbers, whatever the line end and wherever it
// falls; a line too long to be a record in a later piece ends the check at
// that line. Each holds for the check that does all its work on one thread
// too.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/codec.h"
#include "check/checkDrivers.h"
#include "check/dataCheck.h"
#include "findingLines.h"
#include "dataset/recordReader.h"
#include "dataset/sourceFile.h"
#include "support/dataSets.h"
#include "support/tempFolder.h"

namespace nv {
namespace {

using test::rec;

using test::described;

// A kernDat record; filler, in a field the check passes over, sets its length.
std::string client(int id, bool badBirth, const std::string& filler) {
    return rec("T1·" + std::to_string(id) + "·0·M·M·W·1·O·1·" + (badBirth ? "xx" : "01.02.1980") + "·") + filler;
}

// kernDat where a line end begins at offset lineEndAt from each of the first
// three piece boundaries; the record after each of those line ends takes
// client id 1 again, and every 97th line has no birth date, so that each
// finding tells its line. longRecord: the bytes of a record that follows the
// first of those, which then spans a piece without any line beginning in it
// (the boundaries it covers are passed over). lastLineEnd: what ends the
// file instead of the line end.
struct Layout {
    const char* name;
    std::string lineEnd;
    long lineEndAt;
    std::size_t longRecord = 0;
    std::optional<std::string> lastLineEnd = std::nullopt;
};

void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

struct Built {
    std::string bytes;
    std::vector<std::string> expected;
    std::size_t records = 0;
};

Built build(const Layout& layout) {
    Built b;
    int nextId = 1;
    bool again = false;
    // Adds a record of filler bytes, or one whose line end then begins at endAt.
    const auto add = [&](std::size_t filler, std::size_t endAt = 0) {
        const bool bad = (b.records + 1) % 97 == 0;
        const int id = again ? 1 : nextId++;
        if (endAt > 0) filler = endAt - b.bytes.size() - client(id, bad, "").size();
        b.bytes += client(id, bad, std::string(filler, 'f')) + layout.lineEnd;
        const std::string line = "kernDat:" + std::to_string(++b.records) + "\t" + std::to_string(id) + "\t\t";
        if (bad) b.expected.push_back(line + "Geburtsdatum (Feld 10) „xx“ ist kein Datum TT.MM.JJJJ");
        if (again) b.expected.push_back(line + "Klientennummer steht doppelt (zuerst in Zeile 1)");
        again = false;
    };
    for (std::size_t boundary = 1; boundary <= 5; ++boundary) {
        const auto endAt = static_cast<std::size_t>(static_cast<long>(boundary * checkPieceBytes) + layout.lineEndAt);
        if (b.bytes.size() + 600 > endAt) continue;
        while (b.bytes.size() + 600 < endAt) add(150 + b.records % 50);
        add(0, endAt);
        again = true;
        if (boundary == 1 && layout.longRecord > 0) add(layout.longRecord);
    }
    for (std::size_t i = 0; i < 10; ++i) add(i);
    if (layout.lastLineEnd) b.bytes.replace(b.bytes.size() - layout.lineEnd.size(), layout.lineEnd.size(), *layout.lastLineEnd);
    return b;
}

// The check as this machine runs it, and the same with all its work on one
// thread, as a check with one core of its own does it.
using Checker = CheckOutcome (*)(const DataSetFiles&);
const struct {
    const char* name;
    Checker check;
} checkers[] = {
    {"as this machine runs it", [](const DataSetFiles& files) { return checkDataSet(files); }},
    {"on one thread", [](const DataSetFiles& files) { return check::checkReadFiles(files, 0); }},
};

class CheckPieces : public ::testing::TestWithParam<Layout> {};

TEST_P(CheckPieces, FindTheRecordsOfTheReaderWhereverAPieceEnds) {
    const Built built = build(GetParam());
    test::TempFolder dir;
    test::writeSet(dir.path(), built.bytes, "", "");
    const DataSetFiles set = dataSetFilesIn(dir.path());

    const CheckOutcome read = checkDataSet(set);
    ASSERT_FALSE(read.failure) << read.failure->message();
    EXPECT_EQ(read.counts.clients, built.records);
    EXPECT_EQ(described(read), built.expected);

    // The same bytes read whole by the reader first, as the export reads them.
    SourceFile kern, betr, diag;
    ASSERT_FALSE(SourceFile::read(set.kernDat, "kernDat", kern));
    ASSERT_FALSE(SourceFile::read(set.betrDat, "betrDat", betr));
    ASSERT_FALSE(SourceFile::read(set.diagDat, "diagDat", diag));
    ASSERT_EQ(kern.records(), built.records);
    const CheckOutcome held = checkDataSet(set, kern, betr, diag);
    EXPECT_EQ(described(held), built.expected);
    EXPECT_EQ(described(check::checkReadFiles(set, 0)), built.expected) << "on one thread";
}

const Layout layouts[] = {
    {"CrLfSplitByThePieceEnd", "\r\n", -1},
    {"CrLfEndingAtThePieceEnd", "\r\n", -2},
    {"CrLfAtThePieceStart", "\r\n", 0},
    {"LoneCrAtThePieceEnd", "\r", -1},
    {"LoneCrAtThePieceStart", "\r", 0},
    {"OnlyOneLfOfCrLfLfEndsTheLine", "\r\n\n", -1, 0, "\r\n"},
    {"LfInAFileWithoutCrAtThePieceEnd", "\n", -1},
    {"LfInAFileWithoutCrAtThePieceStart", "\n", 0},
    {"ARecordOverAWholePiece", "\r\n", -1, 2 * checkPieceBytes + checkPieceBytes / 2},
    {"TheLastRecordWithoutLineEnd", "\r\n", 5, 0, ""},
};

INSTANTIATE_TEST_SUITE_P(Check, CheckPieces, ::testing::ValuesIn(layouts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CheckPieces, ALineTooLongInALaterPieceEndsTheCheckThereWithTheFindingsBeforeIt) {
    std::string bytes;
    for (int id = 1; bytes.size() < 2 * checkPieceBytes; ++id) bytes += test::lines({client(id, id == 7, "")});
    bytes += client(1, false, std::string(maxRecordBytes, 'f')) + "\r\n" + test::lines({client(99999, true, "")});
    test::TempFolder dir;
    test::writeSet(dir.path(), bytes, "", "");
    for (const auto& checker : checkers) {
        SCOPED_TRACE(checker.name);
        const CheckOutcome outcome = checker.check(dataSetFilesIn(dir.path()));
        ASSERT_TRUE(outcome.failure);
        EXPECT_EQ(outcome.failure->file, displayPath(dir / "kernDat.txt"));
        EXPECT_EQ(outcome.failure->line, test::recordsIn(dir / "kernDat.txt") + 1);
        EXPECT_EQ(outcome.counts.clients, outcome.failure->line - 1);
        EXPECT_EQ(described(outcome),
                  std::vector<std::string>{"kernDat:7\t7\t\tGeburtsdatum (Feld 10) „xx“ ist kein Datum TT.MM.JJJJ"});
    }
}

// A line too long in betrDat or diagDat, read in pieces after kernDat, ends
// the check with its line, as in kernDat: the threads that wait for the
// episodes' table are told of it.
TEST(CheckPieces, ALineTooLongInAnyFileEndsTheCheckAtItsLine) {
    const std::string kern = test::lines({client(1, false, "")});
    const std::string good = test::lines({rec("1·11·01.03.2020")});
    const std::string tooLong = rec("1·12·") + std::string(maxRecordBytes + 1, 'f') + "\r\n";
    for (const auto& checker : checkers) {
        for (const bool inBetr : {true, false}) {
            SCOPED_TRACE(std::string(inBetr ? "betrDat, " : "diagDat, ") + checker.name);
            test::TempFolder dir;
            test::writeSet(dir.path(), kern, good + (inBetr ? tooLong : ""), good + (inBetr ? "" : tooLong));
            const CheckOutcome outcome = checker.check(dataSetFilesIn(dir.path()));
            ASSERT_TRUE(outcome.failure);
            EXPECT_EQ(outcome.failure->file, displayPath(dir / (inBetr ? "betrDat.txt" : "diagDat.txt")));
            EXPECT_EQ(outcome.failure->line, 2u);
            EXPECT_NE(outcome.failure->reason.find("Die Zeile ist länger als"), std::string::npos) << outcome.failure->reason;
        }
    }
}

// A betrDat cut short while the check reads it ends the check with the
// refusal of a file changed while read, at once.
TEST(CheckPieces, AFileCutShortWhileReadEndsTheCheckWithItsRefusal) {
    std::string kern, betr;
    for (int id = 1; betr.size() < 2 * checkPieceBytes; ++id) {
        kern += test::lines({client(id, false, "")});
        betr += test::lines({test::widened(rec(std::to_string(id) + "·1·01.03.2020"), 192)});
    }
    for (const auto& checker : checkers) {
        SCOPED_TRACE(checker.name);
        test::TempFolder dir;
        test::writeSet(dir.path(), kern, betr, "");
        const std::filesystem::path cut = dir / "betrDat.txt";
        observeBlockReads([&](const std::filesystem::path& file) {
            if (file == cut) std::filesystem::resize_file(cut, betr.size() / 3);
        });
        const CheckOutcome outcome = checker.check(dataSetFilesIn(dir.path()));
        observeBlockReads({});
        ASSERT_TRUE(outcome.failure);
        EXPECT_EQ(outcome.failure->message(), changedWhileRead(cut).message());
    }
}

// A record far into a file, in a later piece, that shows the file to be none
// the reader would read ends the check at its line with the reader's refusal.
TEST(CheckPieces, ARecordTheReaderRefusesInALaterPieceEndsTheCheckAsTheReaderDoes) {
    const struct {
        const char* name;
        std::string record;
    } cases[] = {
        {"UTF-8 letter", client(5, false, "M\xC3\xBCller")},
        {"UTF-8 separator", rec("T1·5·0") + "\xC2\xB7" + "M"},
        {"a NUL byte", client(5, false, std::string("x\0y", 3))},
        {"records joined by bare LFs", client(5, false, "") + "\n" + client(6, false, "") + "\n" + client(7, false, "")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes;
        for (int id = 1; bytes.size() < 2 * checkPieceBytes; ++id) bytes += test::lines({client(id, false, "")});
        const auto line = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1;
        bytes += test::lines({c.record, client(99999, false, "")});
        test::TempFolder dir;
        test::writeSet(dir.path(), bytes, "", "");
        RecordReader reader(dir / "kernDat.txt", "kernDat");
        std::string_view record;
        while (reader.next(record)) {
        }
        ASSERT_TRUE(reader.failure());
        for (const auto& checker : checkers) {
            SCOPED_TRACE(checker.name);
            const CheckOutcome outcome = checker.check(dataSetFilesIn(dir.path()));
            ASSERT_TRUE(outcome.failure);
            EXPECT_EQ(outcome.failure->message(), reader.failure()->message());
            EXPECT_EQ(outcome.failure->line, line);
        }
    }
}

}  // namespace
}  // namespace nv
