#pragma once
// The rules of the data check, each written once. A record shows some things
// by itself (its dates, its flags, how its ids and its fields are written);
// others only together with the records its keys lead to (an id that stands
// before, a client or episode that is missing, a birth after the begin). The
// two ways of checking (files read here in pieces, files an export holds
// whole) frame the records and follow their keys each in their own way; they
// hand every record to recordFacts and what its keys led to (Links) to
// linkedFindings, which alone decide what is found and in which order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check/dataCheck.h"
#include "check/recordMarks.h"

namespace nv::check {

inline constexpr std::int32_t noDate = std::numeric_limits<std::int32_t>::min();

// The files in the order they are checked.
enum Role : unsigned char { Kern, Betr, Diag };
inline constexpr std::array<CheckedFile, 3> checkedFileOf = {CheckedFile::KernDat, CheckedFile::BetrDat,
                                                            CheckedFile::DiagDat};
inline constexpr std::array<const char*, 3> roleText = {"kernDat", "betrDat", "diagDat"};

// A record's keys as the key tables take them, and the date the rules need.
struct RecordKeys {
    std::uint64_t client = 0;    // the client key's number, when clientNumber
    std::uint64_t episode = 0;   // the episode key's number, when episodeNumber
    std::int32_t date = noDate;  // kernDat: the birth date; betrDat: the begin
    // Where the record's ids stand in RecordFacts::ids (client id, then episode
    // id in betrDat and diagDat) when a key is no plain number; noTexts otherwise.
    std::uint32_t texts = noTexts;
    // Filled in by the check of files read in pieces, from its key tables:
    // betrDat and diagDat: the line of the record's client in kernDat (0: none)
    // and its birth; the line of an earlier record of the file with the same
    // keys (0: none), and in diagDat whether the episode is missing from betrDat.
    std::uint32_t clientLine = 0;
    std::int32_t birth = noDate;
    std::uint32_t firstLine = 0;
    bool strayEpisode = false;
    bool clientNumber = false, episodeNumber = false;
    bool blank = false;  // an empty line
    static constexpr std::uint32_t noTexts = std::numeric_limits<std::uint32_t>::max();
};

// A finding that the record alone shows, by the record's index among the facts.
struct OwnFinding {
    std::size_t record;
    std::string text;
};

// A kernDat client id that is an integer but not written plainly ("007",
// "+7", " 7"): another record may have the same number written otherwise.
struct OddClientId {
    std::size_t record;  // index among the facts
    std::int32_t number;
    std::string text;
};

// What the records of a stretch of a file show by themselves.
struct RecordFacts {
    std::vector<RecordKeys> records;
    std::vector<std::string> ids;         // the ids of keys that are no plain numbers
    std::vector<OwnFinding> findings;     // by record, in the order found
    std::vector<OddClientId> oddClients;  // kernDat, by record
    std::optional<std::int32_t> smallestId, largestId;  // kernDat
    void release() {
        records = {};
        ids = {};
        findings = {};
        oddClients = {};
    }
};

// What a file's first record tells the rules of the file's other records:
// the number of its fields.
struct FileFacts {
    std::size_t firstFields = 0;
};
FileFacts fileFacts(std::string_view firstRecord);

// Works out what a record of the file in role shows by itself: its keys go
// to facts.records, its own findings to facts.findings. first: the record
// is the file's first.
void recordFacts(Role role, std::string_view record, const FileFacts& file, bool first, RecordFacts& facts);

// The same from the record's marks, read as marksWantedFor(role) tells while
// the record was framed (recordMarks.h).
MarksWanted marksWantedFor(Role role);
void recordFacts(Role role, std::string_view record, const Marks& marks, const FileFacts& file, bool first,
                 RecordFacts& facts);

// The client id and, in betrDat and diagDat, the episode id of a record, as written.
std::array<std::string_view, 2> idsOf(Role role, std::string_view record);

// What a record's keys led to, as the check found it.
struct Links {
    std::size_t firstLine = 0;    // an earlier record of the file with the same keys; 0: none
    std::size_t clientLine = 0;   // betrDat, diagDat: the client's line in kernDat; 0: not there
    bool episodeMissing = false;  // diagDat: no betrDat record has its keys
    std::int32_t birth = noDate;  // betrDat: the client's birth date
    std::int32_t begin = noDate;  // betrDat: the record's begin
    bool blank = false;           // an empty line, of which only its emptiness is told
};

// The texts of the findings that need other records.
std::string duplicateClientText(std::size_t firstLine);
std::string duplicateEpisodeText(std::size_t firstLine);
std::string birthAfterBeginText(std::int32_t birth, std::int32_t begin, std::size_t betrLine);
std::string sameNumberText(std::string_view id, std::string_view other, std::size_t otherLine);
inline constexpr const char* missingClientText = "Klient fehlt in kernDat";
inline constexpr const char* missingEpisodeText = "Betreuung fehlt in betrDat";
inline constexpr const char* withoutDiagnosisText =
    "Betreuung hat keinen Eintrag in diagDat und fehlt daher in „Auswertung“";

inline bool birthAfterBegin(Role role, const Links& links) {
    return role == Betr && links.clientLine != 0 && links.begin != noDate && links.birth != noDate &&
           links.birth > links.begin;
}

// Whether the record finds anything with these links, so that a check can
// pass over the many records without findings without turning ids into texts.
inline bool anyFinding(Role role, const Links& links, bool hasOwn) {
    if (links.blank) return hasOwn;
    return hasOwn || links.firstLine != 0 || (role != Kern && links.clientLine == 0) ||
           (role == Diag && links.episodeMissing) || birthAfterBegin(role, links);
}

// The findings of a record at line, in the order they are told:
// add(file, line, text) for each, and own() where the record's own findings
// stand among them. Only a birth after the begin is told at another line, the
// client's in kernDat.
template <class Add, class Own>
void linkedFindings(Role role, std::size_t line, const Links& links, const Own& own, const Add& add) {
    const CheckedFile file = checkedFileOf[role];
    if (links.blank) {
        own();
        return;
    }
    if (role == Kern) {
        own();
        if (links.firstLine != 0) add(file, line, duplicateClientText(links.firstLine));
        return;
    }
    if (role == Diag && links.episodeMissing) add(file, line, std::string(missingEpisodeText));
    if (links.clientLine == 0) add(file, line, std::string(missingClientText));
    if (links.firstLine != 0) add(file, line, duplicateEpisodeText(links.firstLine));
    own();
    if (birthAfterBegin(role, links))
        add(CheckedFile::KernDat, links.clientLine, birthAfterBeginText(links.birth, links.begin, line));
}

// Client ids of kernDat that are the same number written in other ways. The
// odd ids (not written plainly) come in the order of their lines, each with
// the line of the first record whose id is its number written plainly (0:
// none). Of the records with one number the first tells every later one whose
// id is written otherwise; records whose ids are the same text are left to
// the duplicate rule. Returns the findings by line.
struct OddAt {
    std::size_t line;
    std::int32_t number;
    std::string_view text;
    std::size_t plainLine;
};
struct LineFinding {
    std::size_t line;
    std::string client;
    std::string text;
};
std::vector<LineFinding> sameNumberFindings(std::span<const OddAt> odd);

}  // namespace nv::check
