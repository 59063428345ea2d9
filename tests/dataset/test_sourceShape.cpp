#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "dataset/recordReader.h"
#include "dataset/sourceShape.h"
#include "support/tempFolder.h"

namespace {

using testing::HasSubstr;

const std::string sep = "\xB7";

// A record of `fields` fields: "1", then "f" each, with `memo` as its field 3.
std::string record(std::size_t fields, const std::string& memo = "f") {
    std::string r = "1";
    for (std::size_t i = 2; i <= fields; ++i) r += sep + (i == 3 ? memo : "f");
    return r;
}

std::string joined(const std::vector<std::string>& records, const std::string& lineEnd) {
    std::string all;
    for (const auto& r : records) all += r + lineEnd;
    return all;
}

// Every record decision, on records of a betrDat file whose first record had 192 fields.
TEST(SourceShape, RecordsOfWindows1252TextPassAndForeignBytesAreRefused) {
    const nv::SourceShape betr{"betrDat", 192};
    const std::string utf8 = "Die Datei ist als UTF-8-Text gespeichert: die Zeile enthält ";
    const std::string ansi = "). Datenmengen-Dateien sind Windows-1252-Text; bitte die Datei im ANSI-Zeichensatz speichern.";
    const std::string notText = "Die als betrDat gewählte Datei ist keine Textdatei: die Zeile enthält das Byte ";
    const std::string mixed = "Die Datei mischt Zeilenenden: diese Zeile enthält weitere Datensätze";
    const std::pair<std::string, std::string> cases[] = {
        // "Straß·", "Ä·", "Ö·", "Ü·": valid UTF-8 pairs, but Windows-1252 text.
        {record(192, "Stra\xDF") + sep + "\xC4" + sep + "\xD6" + sep + "\xDC", ""},
        {record(192, "M\xFCller, Gr\xF6\xDF" "e \x96 \x84Zitat\x93 5 \x80, \xC2 \xC3 \xE2\x80 \xE2"), ""},
        {record(192, "Tab\tVT\vFF\fDOS-Ende\x1A"), ""},
        {record(192, "Zeilen\numbruch\nim Memo"), ""},   // lone LFs in a memo
        // Too many fields, and an LF in a memo: one record, the data check's matter.
        {record(200, "Zeilen\numbruch"), ""},
        {record(400, "Zeilen\numbruch"), ""},
        {record(192, "\xC2" "\xB7"), utf8 + "das Feldtrennzeichen „·“ als zwei Bytes (C2 B7" + ansi},
        // "Ã" before a separator is UTF-8's "÷": "Ã" never stands in German text.
        {record(192, "\xC3"), utf8 + "„÷“ als zwei Bytes (C3 B7" + ansi},
        {record(192, "\xC3\xA4"), utf8 + "„ä“ als zwei Bytes (C3 A4" + ansi},
        {record(192, "Stra\xC3\x9F" "e"), utf8 + "„ß“ als zwei Bytes (C3 9F" + ansi},
        {record(192, "\xE2\x80\x9EZitat"), utf8 + "„„“ als drei Bytes (E2 80 9E" + ansi},
        {record(192, "5 \xE2\x82\xAC"), utf8 + "„€“ als drei Bytes (E2 82 AC" + ansi},
        {record(192, std::string("a\0b", 3)), notText + "00, ein Steuerzeichen, das in Text nicht vorkommt."},
        {record(192, "\x1B[0m\x01\x1F"), ""},  // stray controls in a memo are carried
        {record(192, std::string("\xC3\xA4\0", 3)), notText + "00"},  // no text wins over UTF-8
        {joined({record(192), record(192)}, "\n") + record(192), mixed},
        {joined({record(191), record(193)}, "\n"), mixed},  // records of the wrong length, joined
    };
    for (const auto& [bytes, expected] : cases) {
        SCOPED_TRACE(testing::PrintToString(bytes.substr(0, 60)));
        const auto problem = nv::recordProblem(bytes, betr);
        if (expected.empty()) {
            EXPECT_FALSE(problem) << *problem;
        } else {
            ASSERT_TRUE(problem);
            EXPECT_THAT(*problem, HasSubstr(expected));
        }
    }
}

// The fast pass looks at 64 and 16 bytes at a time: a byte picked out is found at
// every place, also where its sequence runs over into the next 16 bytes.
TEST(SourceShape, FindsForeignBytesAtEveryPlaceOfARecord) {
    const nv::SourceShape kern{"kernDat", 11};
    for (std::size_t at = 0; at < 90; ++at)
        for (const std::string& foreign : {std::string("\xC3\xBC"), std::string("\xE2\x80\x93"), std::string(1, '\0')}) {
            const std::string last = std::string(at, 'x') + foreign;  // the foreign bytes end the record
            EXPECT_TRUE(nv::recordProblem(record(10) + sep + last, kern)) << at << " " << testing::PrintToString(foreign);
            EXPECT_TRUE(nv::recordProblem(record(11, last + "y"), kern)) << at << " " << testing::PrintToString(foreign);
        }
}

// A reader that frames its records itself frames and looks at each in one
// pass: the same line end as a search for it, and the same decision as
// recordProblem on the record it ends, with foreign bytes at every place of
// the record, right before its line end and cut off by it, with each line
// end, before a next record whose bytes must not count, and with no line end.
TEST(SourceShape, FramingAndLookingInOnePassFindsWhatBothStepsFind) {
    const nv::SourceShape betr{"betrDat", 192};
    std::vector<std::string> records = {record(192), record(192, "Zeilen\numbruch"), record(192, "Wagen\rR\xFC" "cklauf"),
                                        joined({record(192), record(192)}, "\n") + record(192), ""};
    for (std::size_t at = 0; at < 140; at += 3)
        for (const char* foreign : {"\xC3\xBC", "\xE2\x80\x93", "\xC2\xB7", "\xC3", "\xE2\x80", "\xC2", "\x01"})
            records.push_back(record(3) + std::string(at, 'x') + foreign);
    records.push_back(record(4) + std::string("\0", 1) + std::string(100, 'x'));
    for (const char lineEnd : {'\r', '\n'}) {
        const std::string end = lineEnd == '\r' ? "\r\n" : "\n";
        for (const std::string& r : records) {
            for (const std::string& next : {std::string(), record(2) + "\xC3\xBC" + end, std::string("\0", 1)}) {
                const std::string bytes = r + end + next;
                SCOPED_TRACE(testing::PrintToString(bytes.substr(0, 80)));
                const char* const from = bytes.data();
                const auto* expectedEnd = static_cast<const char*>(std::memchr(from, lineEnd, bytes.size()));
                std::optional<std::string> problem;
                ASSERT_EQ(nv::frameAndLook(from, from + bytes.size(), lineEnd, betr, problem), expectedEnd);
                EXPECT_EQ(problem, nv::recordProblem(std::string_view(from, expectedEnd - from), betr));
                std::optional<std::string> cut;  // the bytes end before the line end
                EXPECT_EQ(nv::frameAndLook(from, from + r.size(), lineEnd, betr, cut),
                          static_cast<const char*>(std::memchr(from, lineEnd, r.size())));
            }
        }
    }
}

TEST(SourceShape, FirstRecordTellsTheKindAndTheRecordLength) {
    struct Case {
        std::string record;
        const char* role;
        std::string refusal;      // empty: accepted
        std::size_t recordFields; // of an accepted file
    };
    const Case cases[] = {
        {record(11), "betrDat",
         "Die als betrDat gewählte Datei ist eine kernDat-Datei: ihre Zeilen haben 11 Felder, betrDat-Zeilen haben "
         "192. Bitte die Dateien den richtigen Feldern zuordnen.", 0},
        {record(192), "diagDat",
         "Die als diagDat gewählte Datei ist eine betrDat-Datei: ihre Zeilen haben 192 Felder, diagDat-Zeilen haben 246.",
         0},
        {record(246), "kernDat", "Die als kernDat gewählte Datei ist eine diagDat-Datei", 0},
        {record(11), "kernDat", "", 11},
        {record(150), "betrDat", "", 150},  // an older layout: its own length
        {record(200), "betrDat", "", 192},
        {record(3), "diagDat", "", 3},      // a small file
        {record(10), "kernDat", "", 10},
        {"", "kernDat", "", 11},
        {joined({record(11), record(11)}, "\n"), "kernDat", "Die Datei mischt Zeilenenden", 0},
        {std::string("PK\x03\x04\x0A\0\0\0", 8), "betrDat",
         "Die als betrDat gewählte Datei ist keine Textdatei, sondern ein ZIP-Archiv (etwa eine Arbeitsmappe .xlsx). "
         "Eine Datenmenge besteht aus den Textdateien kernDat.txt, betrDat.txt und diagDat.txt; bitte die richtige "
         "Datei wählen.", 0},
        {"PK\x03\x04", "betrDat", "sondern ein ZIP-Archiv", 0},
        {"1;2;3", "kernDat",
         "Die als kernDat gewählte Datei ist keine Datenmengen-Datei: ihre erste Zeile enthält kein Feldtrennzeichen „·“.", 0},
        {"\xC3\xA4" "1;2", "kernDat", "Die Datei ist als UTF-8-Text gespeichert", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role + (" " + testing::PrintToString(c.record.substr(0, 40))));
        nv::SourceShape shape;
        const auto problem = nv::firstRecordProblem(c.record, c.role, shape);
        if (c.refusal.empty()) {
            EXPECT_FALSE(problem) << *problem;
            EXPECT_EQ(shape.role, c.role);
            EXPECT_EQ(shape.recordFields, c.recordFields);
        } else {
            ASSERT_TRUE(problem);
            EXPECT_THAT(*problem, HasSubstr(c.refusal));
        }
    }
    // Records joined behind a small first record are found by its length.
    nv::SourceShape small;
    ASSERT_FALSE(nv::firstRecordProblem("1" + sep + "B" + sep + "x", "diagDat", small));
    EXPECT_TRUE(nv::recordProblem("2" + sep + "B" + sep + "x\n3" + sep + "B" + sep + "y", small));
    EXPECT_FALSE(nv::recordProblem("2" + sep + "B" + sep + "x\ny", small));
}

// The reader with a role refuses at the record's line; without one it only frames lines.
TEST(SourceShape, ReaderRefusesRecordsJoinedByMixedLineEnds) {
    nv::test::TempFolder dir;
    std::vector<std::string> records;
    for (int i = 0; i < 300; ++i) records.push_back(record(11, "Memo " + std::to_string(i)));
    const struct {
        const char* name;
        std::string bytes;
        std::size_t line;
    } cases[] = {
        // CR LF, but lines 4 to 6 end in a bare LF: line 4 holds records 4 to 7.
        {"crlf.txt", joined({records.begin(), records.begin() + 3}, "\r\n") + joined({records.begin() + 3, records.begin() + 6}, "\n") +
                         joined({records.begin() + 6, records.end()}, "\r\n"), 4},
        // LF only, with one stray CR in record 200's memo: the CR makes it CR-framed.
        {"stray.txt", joined({records.begin(), records.begin() + 199}, "\n") + record(11, "Memo\r200") + "\n" +
                          joined({records.begin() + 200, records.end()}, "\n"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nv::test::writeBytes(dir / c.name, c.bytes);
        nv::RecordReader reader(dir / c.name, "kernDat");
        std::string_view r;
        std::size_t read = 0;
        while (reader.next(r)) ++read;
        EXPECT_EQ(read, c.line - 1);
        ASSERT_TRUE(reader.failure());
        EXPECT_EQ(reader.failure()->line, c.line);
        EXPECT_THAT(reader.failure()->reason, HasSubstr("Die Datei mischt Zeilenenden"));

        nv::RecordReader framesOnly(dir / c.name);
        while (framesOnly.next(r)) {
        }
        EXPECT_FALSE(framesOnly.failure());
    }
}

}  // namespace
