// The marks the check reads off a record (its separators, first fields and
// flagged groups): read where the record stands in the check's buffer, from
// a copy of its end, or in one pass over many records of a file read in
// pieces, they are what a plain split of the record shows, wherever the
// record's fields and its end fall among the blocks of 64 bytes; and so are
// the ids a record's findings name.

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "base/moMain.h"
#include "check/checkRules.h"
#include "check/pieceReader.h"
#include "check/recordMarks.h"
#include "support/tempFolder.h"

namespace nv::check {
namespace {

struct Seen {
    std::size_t separators = 0;
    std::vector<std::string> fields;
    std::vector<int> flagged;
    bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& seen, std::ostream* os) {
    *os << seen.separators << " separators, fields";
    for (const std::string& field : seen.fields) *os << " [" << field << "]";
    *os << ", flagged";
    for (const int g : seen.flagged) *os << " " << g;
}

// What a split of the record at every separator shows.
Seen split(const std::string& record, std::size_t wanted) {
    std::vector<std::string> fields(1);
    for (const char c : record) {
        if (c == fieldSep) fields.emplace_back();
        else fields.back() += c;
    }
    Seen seen;
    seen.separators = fields.size() - 1;
    for (std::size_t j = 0; j < wanted; ++j) seen.fields.push_back(j < fields.size() ? fields[j] : std::string());
    for (std::size_t j = 9; j < fields.size() && j <= 8 * groupCount + 1; j += 8)
        if (fields[j] == "1") seen.flagged.push_back(static_cast<int>(j / 8));
    return seen;
}

Seen seenIn(const Marks& marks, std::size_t wanted) {
    Seen seen{marks.separators, {}, {}};
    for (std::size_t j = 0; j < wanted; ++j) seen.fields.emplace_back(marks.fields[j]);
    seen.flagged.assign(marks.flagged.begin(), marks.flagged.begin() + marks.flags);
    return seen;
}

TEST(RecordMarks, FromACopyOrWhereTheRecordStandsTheyAreWhatASplitOfItShows) {
    const std::string sep(1, fieldSep);
    std::vector<std::string> bodies = {"", "1", sep, "1" + sep + "1", sep + sep + "1"};
    std::mt19937 random(7);
    const std::vector<std::string> pieces = {"", "", "", "1", "1", "11", "x", "1x", "x1", "0"};
    for (int n = 0; n < 24; ++n) {
        std::string body;
        const int fields = 1 + static_cast<int>(random() % 260);
        for (int f = 0; f < fields; ++f) body += (f ? sep : "") + pieces[random() % pieces.size()];
        bodies.push_back(body);
    }
    std::string allOnes = "1";
    for (int f = 1; f < 250; ++f) allOnes += sep + "1";
    bodies.push_back(allOnes);
    const MarksWanted wanted{birthField, true};
    for (const char lineEnd : {'\r', '\n'}) {
        for (std::size_t padding = 0; padding < 64; ++padding) {
            for (const std::string& body : bodies) {
                // The padding moves the record's fields and its end over every place in a block.
                const std::string record = std::string(padding, 'p') + body;
                const Seen expected = split(record, wanted.fields);
                SCOPED_TRACE(testing::PrintToString(record.substr(0, 80)) + " of " + std::to_string(record.size()) +
                             " bytes, line end " + (lineEnd == '\r' ? "CR" : "LF"));
                EXPECT_EQ(seenIn(marksOf(record, wanted), wanted.fields), expected);
                const auto episodeIds = idsOf(Betr, record);
                EXPECT_EQ(std::vector<std::string>(episodeIds.begin(), episodeIds.end()),
                          std::vector<std::string>(expected.fields.begin(), expected.fields.begin() + 2));
                EXPECT_EQ(idsOf(Kern, record)[0], expected.fields[1]);
                EXPECT_EQ(idsOf(Kern, record)[1], "");
                for (const std::string& next : {std::string(), sep + "1" + sep, "1" + sep}) {
                    // Where it stands: its line end (or the next record right after it) and more after it.
                    const std::string bytes = record + (lineEnd == '\r' ? "\r\n" : "") + next + std::string(64, '\0');
                    Marks marks;
                    EXPECT_EQ(seenIn(marksInPlace(std::string_view(bytes.data(), record.size()), wanted, marks), wanted.fields),
                              expected);
                }
            }
        }
    }
}

// A file read in pieces: records in one pass over many, those with a byte to
// look at (a TAB, an LF in a memo of a file of CR LF) one at a time, each
// with the marks a split of it shows, across the pieces and the blocks.
TEST(RecordMarks, ReadInPiecesEachRecordHasTheMarksASplitOfItShows) {
    const std::string sep(1, fieldSep);
    const std::vector<std::string> pieces = {"", "", "", "1", "1", "11", "x", "1x", "x1", "0"};
    const MarksWanted wanted{birthField, true};
    for (const PlainSteps steps : {PlainSteps::asTheProcessorAllows, PlainSteps::by16Counted, PlainSteps::by16})
    for (const std::string lineEnd : {"\r\n", "\n"}) {
        for (const bool endsWithLineEnd : {true, false}) {
            SCOPED_TRACE((lineEnd == "\n" ? "LF" : "CR LF") + std::string(endsWithLineEnd ? "" : ", no line end at the end") +
                         ", steps " + std::to_string(static_cast<int>(steps)));
            setPlainSteps(steps);
            std::mt19937 random(11);
            // A first record of 40 fields: a record of 20 with an LF in it joins no records.
            std::string first = "1";
            for (int f = 1; f < 40; ++f) first += sep + "x";
            std::vector<std::string> records = {first};
            std::string file = records.back() + lineEnd;
            while (file.size() < checkPieceBytes + (checkPieceBytes >> 1)) {
                std::string record;
                const bool odd = random() % 40 == 0;  // with a byte to look at: few fields, so that no LF joins records
                const int fields = 1 + static_cast<int>(random() % (odd ? 20 : 300));
                for (int f = 0; f < fields; ++f) record += (f ? sep : "") + pieces[random() % pieces.size()];
                if (odd) record.insert(random() % (record.size() + 1), lineEnd == "\n" ? "\t" : "\n");
                records.push_back(record);
                file += record + lineEnd;
            }
            if (!endsWithLineEnd) file.resize(file.size() - lineEnd.size());
            test::TempFolder dir;
            const auto path = dir / "diagDat.txt";
            {
                std::ofstream out(path, std::ios::binary);
                out << file;
            }
            OpenedFile opened;
            openThroughReader(path, "diagDat", opened);
            ASSERT_FALSE(opened.refused);
            std::mutex longLines;
            PieceBuffer buffer(longLines);
            std::vector<std::pair<std::string, Seen>> read;
            for (std::uint64_t at = 0; at < file.size(); at += checkPieceBytes) {
                const PieceEnd end = readPiece(opened, at, std::min<std::uint64_t>(at + checkPieceBytes, file.size()), buffer,
                                               wanted, [&](std::string_view record, const Marks& marks) {
                                                   read.emplace_back(std::string(record), seenIn(marks, wanted.fields));
                                               });
                ASSERT_FALSE(end.failure) << end.failure->reason;
                buffer.done();
            }
            ASSERT_EQ(read.size(), records.size());
            setPlainSteps(PlainSteps::asTheProcessorAllows);
            for (std::size_t i = 0; i < records.size(); ++i) {
                ASSERT_EQ(read[i].first, records[i]) << i;
                EXPECT_EQ(read[i].second, split(records[i], wanted.fields)) << i;
            }
        }
    }
}

}  // namespace
}  // namespace nv::check
