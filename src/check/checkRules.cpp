/*
 * Works out what a record of the three files shows by itself and words the findings of the data
 * check. recordFacts hands the record to the function for its role, which appends one entry to
 * facts.records, checks the id's form, the field count and the dates or flags, and stores the
 * keys. The helpers attach their findings to the last entry, so the append has to come first.
 * Results go only into the caller's RecordFacts; the one rule here that compares several records,
 * sameNumberFindings, runs on odd ids collected beforehand.
 */
#include "check/checkRules.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>

#include "base/codec.h"
#include "base/moMain.h"
#include "check/keyTable.h"
#include "check/recordMarks.h"
#include "dataset/sourceShape.h"
#include "records/clientId.h"
#include "records/fieldSplit.h"


namespace nv::check {

namespace {

using std::string_view;

// Field numbers count from 1, as the messages name them; the index into marks.fields is one less.
constexpr int beginField = 3;    // betrDat
constexpr int endField = 4;      // betrDat

// A text of the record for a message.
std::string quoted(string_view bytes) { return quotedRecordText(bytes, 40); }

// The day of a date written dd.mm.yyyy, as days since 1.1.1970; noDate for
// any other text or a day that the calendar does not have.
std::int32_t parseDate(string_view text) {
    // The fixed length makes the reads below stay inside the text and refuses short forms such as
    // "1.2.1990".
    if (text.size() != 10 || text[2] != '.' || text[5] != '.') return noDate;
    const auto number = [&](std::size_t at, std::size_t length) {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i) {
            // Only ASCII digits count, so a sign or a space inside the date gives -1, which no
            // written number can yield.
            if (text[i] < '0' || text[i] > '9') return -1;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const int day = number(0, 2), month = number(3, 2), year = number(6, 4);
    if (day < 0 || month < 0 || year < 0) return noDate;
    const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                           std::chrono::day{static_cast<unsigned>(day)}};
    // Catches days such as 31.02.2001, whose digits are fine but which do not exist; this has to
    // come before the conversion to sys_days.
    if (!date.ok()) return noDate;
    return static_cast<std::int32_t>(std::chrono::sys_days{date}.time_since_epoch().count());
}

// The way back from parseDate: 0 gives "01.01.1970". The caller must rule out noDate first, since
// that is a marker and not a day.
std::string dateText(std::int32_t days) {
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{days}}};
    char text[16];
    std::snprintf(text, sizeof text, "%02u.%02u.%04d", static_cast<unsigned>(date.day()),
                  static_cast<unsigned>(date.month()), static_cast<int>(date.year()));
    return text;
}

// The number of fields each file's records have by the header definitions.
constexpr std::array<std::size_t, 3> fieldsOfRole = {kernDatFields, betrDatFields, diagDatFields};

// A record's keys; client: the client id's number when it is written plainly (plainNumber).
void keysOf(RecordFacts& facts, RecordKeys& keys, string_view id, std::optional<std::int32_t> client,
            string_view episodeId, bool pair) {
    // The episode key needs both numbers: with a plain episode id but an odd client id,
    // episodeNumber stays false and the pair is kept as text.
    const auto episode = pair ? plainNumber(episodeId) : std::nullopt;
    keys.clientNumber = client.has_value();
    keys.episodeNumber = client && episode;
    if (client) keys.client = static_cast<std::uint32_t>(*client);
    // The client fills the upper 32 bits and the episode the lower: client 7 with episode 3 gives
    // 7 · 4294967296 + 3 = 30064771075. The cast to unsigned keeps a sign bit from spreading into
    // the client's half.
    if (keys.episodeNumber) keys.episode = keys.client << 32 | static_cast<std::uint32_t>(*episode);
    if (keys.clientNumber && (!pair || keys.episodeNumber)) return;
    // The index is taken before the ids are appended, so it points at the client id. With a pair
    // both ids are stored, even if only the episode id is odd, because readers expect the episode
    // id right after the client id.
    keys.texts = static_cast<std::uint32_t>(facts.ids.size());
    facts.ids.emplace_back(id);
    if (pair) facts.ids.emplace_back(episodeId);
}

// Belongs to the record appended last; with facts.records still empty the index would wrap around.
void ownFinding(RecordFacts& facts, std::string text) {
    facts.findings.push_back({facts.records.size() - 1, std::move(text)});
}

// A date of the record that the calendar has but that lies before 1900, which
// no client's birth or episode has.
[[gnu::noinline]] void tellTooEarly(RecordFacts& facts, string_view text, const char* what) {
    ownFinding(facts, std::string(what) + " " + quoted(text) + " liegt vor 1900");
}
// 31.12.1899 is day -25568 and is told, 01.01.1900 is day -25567 and passes. noDate is the
// smallest 32-bit number and would pass for a very early day, so it is excluded by name.
inline void tooEarly(RecordFacts& facts, std::int32_t date, string_view text, const char* what) {
    constexpr std::int32_t first1900 = -25567;  // 01.01.1900, in days since 01.01.1970
    if (date != noDate && date < first1900) [[unlikely]]
        tellTooEarly(facts, text, what);
}

// How the record's client id is written: no id, no integer (the merge refuses
// the data set), or an integer that the merge writes otherwise.
[[gnu::noinline]] void tellClientIdForm(Role role, string_view record, string_view id, RecordFacts& facts);
// Runs for every record and leaves the wording to the function kept out of line; an empty record
// goes there whatever plain says.
inline void clientIdForm(Role role, string_view record, string_view id, bool plain, RecordFacts& facts) {
    if (plain && !record.empty()) [[likely]]
        return;
    tellClientIdForm(role, record, id, facts);
}
void tellClientIdForm(Role role, string_view record, string_view id, RecordFacts& facts) {
    const int field = role == Kern ? 2 : 1;
    if (record.empty()) {
        // The mark makes linkedFindings tell only the record's own findings, so an empty line is
        // not also reported as a duplicate or as lacking its client.
        facts.records.back().blank = true;
        ownFinding(facts, emptyRecordRefusal(field) + " Die Zusammenführung lehnt die Datenmenge deshalb ab.");
        return;
    }
    const ClientId number = parseClientId(id);
    if (number.error != ClientId::Error::None) {
        ownFinding(facts, clientIdRefusal(number, id, field) + " Die Zusammenführung lehnt die Datenmenge deshalb ab.");
        return;
    }
    std::vector<const char*> how;
    // An id accepted as an integer holds at least one digit; front, back and the index into id
    // below rest on that.
    if (id.front() == ' ' || id.front() == '\t' || id.back() == ' ' || id.back() == '\t') how.push_back("Leerzeichen");
    if (id.find('+') != string_view::npos) how.push_back("Pluszeichen");
    const std::size_t digit = id.find_first_of("0123456789");
    // A zero in front counts as leading only if the value is not 0, so " 0" is told for its space
    // alone.
    if (id[digit] == '0' && number.value != 0) how.push_back("führenden Nullen");
    std::string told;
    // Joins the ways as a German list: " +007" gives " (mit Leerzeichen, Pluszeichen und führenden
    // Nullen)", "+7" gives " (mit Pluszeichen)".
    for (std::size_t i = 0; i < how.size(); ++i)
        told += (i == 0 ? " (mit " : i + 1 == how.size() ? " und " : ", ") + std::string(how[i]);
    if (!how.empty()) told += ")";
    ownFinding(facts, "Die Klientennummer (Feld " + std::to_string(field) + ") " + quoted(id) +
                          " ist nicht schlicht geschrieben" + told + "; die Zusammenführung schreibt sie als " +
                          std::to_string(number.value) + ", „Auswertung“ vergleicht sie als Text");
    // Only kernDat defines clients, so only its odd ids are kept for the search for equal numbers.
    // The text is copied and does not depend on the record's bytes.
    if (role == Kern) facts.oddClients.push_back({facts.records.size() - 1, number.value, std::string(id)});
}

// Two separators make three fields; an empty record has none, not one.
std::size_t fieldsIn(string_view record) { return record.empty() ? 0 : marksOf(record, {}).separators + 1; }

// A record with another number of fields than a record of its file has by
// the header definitions: from the first field that stands at another place
// on, its fields come under other titles in the sheets and in "Auswertung".
// A file of an older layout, all of whose records are as wide as its first,
// is told once, at its first record; a record as wide as the first is not
// told again.
[[gnu::noinline]] void tellFieldCount(Role role, std::size_t fields, bool first, RecordFacts& facts);
inline void fieldCount(Role role, std::size_t fields, const FileFacts& file, bool first, RecordFacts& facts) {
    // If 10 fields were expected and the first record had 9, that record is told, later ones with
    // 9 are passed over, and one with 8 is told by itself.
    if (fields == fieldsOfRole[role] || fields == 0 || (!first && fields == file.firstFields)) [[likely]]
        return;
    tellFieldCount(role, fields, first, facts);
}
void tellFieldCount(Role role, std::size_t fields, bool first, RecordFacts& facts) {
    const std::size_t expected = fieldsOfRole[role];
    // The smaller count is the last field both layouts have: 9 fields instead of 10 names field 9,
    // 11 instead of 10 names field 10.
    std::string text = "Die Zeile hat " + std::to_string(fields) + " Felder, eine " + roleText[role] + "-Zeile hat " +
                       std::to_string(expected) + "; spätestens ab Feld " + std::to_string(std::min(fields, expected)) +
                       " stehen Felder unter einer anderen Überschrift";
    if (first) text += " (ebenso in jeder weiteren Zeile mit " + std::to_string(fields) + " Feldern)";
    ownFinding(facts, std::move(text));
}

void clientRecord(string_view record, const Marks& marks, const FileFacts& file, bool first, RecordFacts& facts) {
    const string_view id = marks.fields[1], birthText = marks.fields[birthField - 1];
    // The reference stays valid because nothing below appends to facts.records again; findings and
    // ids grow in vectors of their own.
    RecordKeys& keys = facts.records.emplace_back();
    const auto plain = plainNumber(id);
    // The range takes in odd ids too: "007" counts as 7. The fuller parse runs only when the id is
    // not plain, and ids that are no integer leave the range alone.
    if (const ClientId number = plain ? ClientId{*plain} : parseClientId(id); number.error == ClientId::Error::None) {
        facts.smallestId = std::min(facts.smallestId.value_or(number.value), number.value);
        facts.largestId = std::max(facts.largestId.value_or(number.value), number.value);
    }
    clientIdForm(Kern, record, id, plain.has_value(), facts);
    // An empty line still gets its keys, but its missing fields are not checked, so it is not also
    // told for a missing birth date.
    if (record.empty()) return keysOf(facts, keys, id, plain, {}, false);
    fieldCount(Kern, marks.separators + 1, file, first, facts);
    keys.date = parseDate(birthText);
    if (keys.date == noDate)
        ownFinding(facts, birthText.empty() ? "Geburtsdatum (Feld 10) fehlt"
                                            : "Geburtsdatum (Feld 10) " + quoted(birthText) + " ist kein Datum TT.MM.JJJJ");
    tooEarly(facts, keys.date, birthText, "Geburtsdatum (Feld 10)");
    keysOf(facts, keys, id, plain, {}, false);
}

void episodeRecord(string_view record, const Marks& marks, const FileFacts& file, bool first, RecordFacts& facts) {
    const auto& fields = marks.fields;
    RecordKeys& keys = facts.records.emplace_back();
    const auto plain = plainNumber(fields[0]);
    clientIdForm(Betr, record, fields[0], plain.has_value(), facts);
    if (record.empty()) return keysOf(facts, keys, fields[0], plain, fields[1], true);
    fieldCount(Betr, marks.separators + 1, file, first, facts);
    const string_view beginText = fields[beginField - 1], endText = fields[endField - 1];
    const std::int32_t begin = parseDate(beginText);
    // An empty end is allowed and gives no finding; a text that is no date also becomes noDate,
    // which is why the test below looks at endText again.
    const std::int32_t end = endText.empty() ? noDate : parseDate(endText);
    keys.date = begin;
    if (begin == noDate)
        ownFinding(facts, beginText.empty() ? "Betreuungsbeginn (Feld 3) fehlt"
                                            : "Betreuungsbeginn (Feld 3) " + quoted(beginText) + " ist kein Datum TT.MM.JJJJ");
    tooEarly(facts, begin, beginText, "Betreuungsbeginn (Feld 3)");
    if (!endText.empty() && end == noDate)
        ownFinding(facts, "Betreuungsende (Feld 4) " + quoted(endText) + " ist kein Datum TT.MM.JJJJ");
    tooEarly(facts, end, endText, "Betreuungsende (Feld 4)");
    // Compared only when both dates could be read; an end on the day of the begin passes.
    if (begin != noDate && end != noDate && end < begin)
        ownFinding(facts, "Betreuungsende " + dateText(end) + " liegt vor dem Beginn " + dateText(begin));
    keysOf(facts, keys, fields[0], plain, fields[1], true);
}

void diagnosisRecord(string_view record, const Marks& marks, const FileFacts& file, bool first, RecordFacts& facts) {
    const auto& fields = marks.fields;
    const auto& flagged = marks.flagged;
    const int flags = marks.flags;
    facts.records.emplace_back();
    const auto plain = plainNumber(fields[0]);
    clientIdForm(Diag, record, fields[0], plain.has_value(), facts);
    if (record.empty()) return keysOf(facts, facts.records.back(), fields[0], plain, fields[1], true);
    fieldCount(Diag, marks.separators + 1, file, first, facts);
    if (flags == 0) ownFinding(facts, "Keine Hauptdiagnose markiert");
    else if (flags > 1) {
        // flagged holds indexes into substanceList, which initSharedState must have filled. The
        // names are Windows-1252 there and are converted because the message around them is UTF-8.
        const auto name = [&](int i) {
            return cp1252ToUtf8(substanceList()[static_cast<std::size_t>(flagged[static_cast<std::size_t>(i)])]);
        };
        std::string names = name(0);
        for (int i = 1; i < flags; ++i) names += ", " + name(i);
        ownFinding(facts, "Mehr als eine Hauptdiagnose markiert (" + names + "); „Auswertung“ zeigt " + name(0));
    }
    keysOf(facts, facts.records.back(), fields[0], plain, fields[1], true);
}

}  // namespace

FileFacts fileFacts(string_view firstRecord) { return {fieldsIn(firstRecord)}; }

// Must reach the last field that the record functions read: the birth date in kernDat, the end in
// betrDat, both ids in diagDat, where the flags are wanted as well. A rule that reads a further
// field needs its number raised here.
MarksWanted marksWantedFor(Role role) {
    switch (role) {
    case Kern: return {birthField, false};
    case Betr: return {endField, false};
    case Diag: break;
    }
    return {2, true};
}

// Each call appends exactly one entry to facts.records, blank and refused records included, so the
// index of an entry follows the order of the calls.
void recordFacts(Role role, string_view record, const Marks& marks, const FileFacts& file, bool first, RecordFacts& facts) {
    switch (role) {
    case Kern: clientRecord(record, marks, file, first, facts); return;
    case Betr: episodeRecord(record, marks, file, first, facts); return;
    case Diag: diagnosisRecord(record, marks, file, first, facts); return;
    }
}

void recordFacts(Role role, string_view record, const FileFacts& file, bool first, RecordFacts& facts) {
    recordFacts(role, record, marksOf(record, marksWantedFor(role)), file, first, facts);
}

// The views point into record and live no longer than its bytes. In kernDat the client id is the
// second field and the episode id stays empty.
std::array<string_view, 2> idsOf(Role role, string_view record) {
    // The record's first two fields; its bytes after them are not looked at.
    std::array<string_view, 2> first{};
    forFieldsBetween(record, fieldSep, 1, 2, [&](std::size_t n, string_view field) { first[n - 1] = field; });
    if (role == Kern) return {first[1], {}};
    return first;
}

std::string duplicateClientText(std::size_t firstLine) {
    return "Klientennummer steht doppelt (zuerst in Zeile " + std::to_string(firstLine) + ")";
}
std::string duplicateEpisodeText(std::size_t firstLine) {
    return "Betreuung steht doppelt (zuerst in Zeile " + std::to_string(firstLine) + ")";
}
// Both dates must be real days, which birthAfterBegin makes sure of. The betrDat line stands in
// the text because the finding itself is told at the client's line in kernDat.
std::string birthAfterBeginText(std::int32_t birth, std::int32_t begin, std::size_t betrLine) {
    return "Geburtsdatum " + dateText(birth) + " liegt nach dem Betreuungsbeginn " + dateText(begin) +
           " (betrDat Zeile " + std::to_string(betrLine) + ")";
}
std::string sameNumberText(string_view id, string_view other, std::size_t otherLine) {
    return "Klientennummer " + quoted(id) + " ist dieselbe Zahl wie " + quoted(other) + " in Zeile " +
           std::to_string(otherLine) + "; die Zusammenführung macht daraus einen Klienten";
}

std::vector<LineFinding> sameNumberFindings(std::span<const OddAt> odd) {
    struct First {
        std::size_t line;
        std::string text;
    };
    // The first record of each number: the first with the number written plainly, or an odd one before it.
    std::map<std::int32_t, First> first;
    for (const OddAt& at : odd) {
        // The ids come by line and try_emplace keeps an existing entry, so the earliest odd id
        // stays until an earlier plain one replaces it.
        const auto [it, added] = first.try_emplace(at.number, First{at.line, std::string(at.text)});
        if (at.plainLine != 0 && at.plainLine < it->second.line) it->second = {at.plainLine, std::to_string(at.number)};
    }
    std::vector<LineFinding> findings;
    for (const OddAt& at : odd) {
        const First& f = first.at(at.number);
        // Leaves out the leading record itself and later ids with the very same text.
        if (at.line != f.line && at.text != f.text)
            findings.push_back({at.line, std::string(at.text), sameNumberText(at.text, f.text, f.line)});
    }
    // A plain id after the odd one that has the number first.
    for (const OddAt& at : odd) {
        const First& f = first.at(at.number);
        // Several odd ids can carry the same plainLine; asking for the leading one tells the plain
        // record only once per number.
        if (at.plainLine > f.line && at.line == f.line) {
            const std::string plain = std::to_string(at.number);
            findings.push_back({at.plainLine, plain, sameNumberText(plain, f.text, f.line)});
        }
    }
    // The third pass appended its findings behind those of the second, so the order by line has to
    // be restored.
    std::stable_sort(findings.begin(), findings.end(),
                     [](const LineFinding& a, const LineFinding& b) { return a.line < b.line; });
    return findings;
}

}  // namespace nv::check
