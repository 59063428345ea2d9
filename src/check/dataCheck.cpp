#include "check/dataCheck.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <limits>
#include <exception>
#include <mutex>
#include <new>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "base/codec.h"
#include "base/moMain.h"
#include "check/keyTable.h"
#include "check/recordIndex.h"
#include "dataset/recordReader.h"
#include "dataset/sourceFile.h"
#include "platform/platformFiles.h"
#include "platform/stopRequest.h"

namespace nv {

namespace {

using std::string_view;

constexpr int birthField = 10;   // kernDat
constexpr int beginField = 3;    // betrDat
constexpr int endField = 4;      // betrDat
constexpr int groupCount = 29;   // diagDat: groups of eight fields from field 3 on,
                                 // each flagged "1" in its eighth field

constexpr std::int32_t noDate = std::numeric_limits<std::int32_t>::min();

// The separators among eight bytes read in memory order: the top bit of each
// byte of the result that stands for a separator is set, all other bits are
// clear. Exact, without carries from one byte into the next.
inline std::uint64_t separatorBits(const char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
    const std::uint64_t x = word ^ (0x0101010101010101ULL * static_cast<unsigned char>(fieldSep));
    return ~(((x & low7) + low7) | x | low7);
}

// Fills out with the record's first out.size() fields; those beyond its last
// field stay empty. Fields are short and mostly empty, so the separators are
// sought eight bytes at a time, without a branch for each byte.
void leadingFields(string_view record, std::span<string_view> out) {
    const char* p = record.data();
    const char* const end = p + record.size();
    const char* start = p;
    std::size_t n = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; end - p >= 8 && n + 1 < out.size(); p += 8) {
            for (std::uint64_t bits = separatorBits(p); bits != 0 && n + 1 < out.size(); bits &= bits - 1) {
                const char* sep = p + (std::countr_zero(bits) >> 3);
                out[n++] = string_view(start, static_cast<std::size_t>(sep - start));
                start = sep + 1;
            }
        }
        p = std::max(p, start);
    }
    for (; p != end && n + 1 < out.size(); ++p) {
        if (*p != fieldSep) continue;
        out[n++] = string_view(start, static_cast<std::size_t>(p - start));
        start = p + 1;
    }
    if (n < out.size()) {
        const void* sep = std::memchr(start, fieldSep, static_cast<std::size_t>(end - start));
        const char* stop = sep ? static_cast<const char*>(sep) : end;
        // A record without any field has none to give: its first field is empty all the same.
        out[n++] = string_view(start, static_cast<std::size_t>(stop - start));
    }
    for (; n < out.size(); ++n) out[n] = {};
}

// Whether the field after the separator at sep is "1".
inline bool flagAfter(const char* sep, const char* end) {
    return end - sep >= 2 && sep[1] == '1' && (end - sep == 2 || sep[2] == fieldSep);
}

// The groups of a diagDat record flagged as the main diagnosis (the field
// after a group's 8 * g + 1st separator is "1"), in ascending order, into
// flagged; returns how many. Only the separators before a group's flag are
// counted, eight bytes at a time: none of the other fields is looked at.
int flaggedGroups(string_view record, std::array<int, groupCount>& flagged) {
    const char* p = record.data();
    const char* const end = p + record.size();
    int flags = 0;
    int group = 1;
    std::size_t seen = 0;  // separators before p
    const auto wanted = [&] { return static_cast<std::size_t>(8 * group + 1); };
    const auto check = [&](const char* sep) {
        if (flagAfter(sep, end)) flagged[static_cast<std::size_t>(flags++)] = group;
        ++group;
    };
    if constexpr (std::endian::native == std::endian::little) {
        for (; end - p >= 8 && group <= groupCount; p += 8) {
            std::uint64_t bits = separatorBits(p);
            // The number of separators: one top bit per byte, summed into the top byte.
            const auto count = static_cast<std::size_t>(((bits >> 7) * 0x0101010101010101ULL) >> 56);
            while (group <= groupCount && seen + count >= wanted()) {
                std::uint64_t left = bits;
                for (std::size_t skip = wanted() - seen - 1; skip > 0; --skip) left &= left - 1;
                check(p + (std::countr_zero(left) >> 3));
            }
            seen += count;
        }
    }
    for (; p != end && group <= groupCount; ++p)
        if (*p == fieldSep && ++seen == wanted()) check(p);
    return flags;
}

// A text of the record for a message: UTF-8, quoted, and cut short when long.
std::string quoted(string_view bytes) {
    constexpr std::size_t shown = 40;
    std::string text = cp1252ToUtf8(bytes.substr(0, shown));
    if (bytes.size() > shown) text += "…";
    return "„" + text + "“";
}

// The day of a date written dd.mm.yyyy, as days since 1.1.1970; noDate for
// any other text or a day that the calendar does not have.
std::int32_t parseDate(string_view text) {
    if (text.size() != 10 || text[2] != '.' || text[5] != '.') return noDate;
    const auto number = [&](std::size_t at, std::size_t length) {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i) {
            if (text[i] < '0' || text[i] > '9') return -1;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const int day = number(0, 2), month = number(3, 2), year = number(6, 4);
    if (day < 0 || month < 0 || year < 0) return noDate;
    const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                           std::chrono::day{static_cast<unsigned>(day)}};
    if (!date.ok()) return noDate;
    return static_cast<std::int32_t>(std::chrono::sys_days{date}.time_since_epoch().count());
}

std::string dateText(std::int32_t days) {
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{days}}};
    char text[16];
    std::snprintf(text, sizeof text, "%02u.%02u.%04d", static_cast<unsigned>(date.day()),
                  static_cast<unsigned>(date.month()), static_cast<int>(date.year()));
    return text;
}

// A client id as a number: blanks around it, an optional sign, decimal
// digits, within 32 bits.
std::optional<std::int32_t> clientNumber(string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (text.starts_with('+')) text.remove_prefix(1);
    const bool negative = text.starts_with('-');
    return signedDecimal(negative, negative ? text.substr(1) : text);
}

std::uint32_t storedLine(std::size_t line) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(line, std::numeric_limits<std::uint32_t>::max()));
}

struct Client {
    std::uint32_t line;  // of the first kernDat record with the id
    std::int32_t birth;  // that record's birth date, or noDate
};

struct Episode {
    std::uint32_t line;      // of the first betrDat record with the keys
    std::uint32_t diagLine;  // of the first diagDat record with them; 0 when none yet
};

// A diagDat record whose episode is not in betrDat, kept to find it twice.
struct Stray {
    std::uint32_t line;
};

// The texts of the findings that need other records than the one they are
// about, for both ways of checking.
std::string duplicateClientText(std::size_t firstLine) {
    return "Klientennummer steht doppelt (zuerst in Zeile " + std::to_string(firstLine) + ")";
}
std::string duplicateEpisodeText(std::size_t firstLine) {
    return "Betreuung steht doppelt (zuerst in Zeile " + std::to_string(firstLine) + ")";
}
const char* const missingClientText = "Klient fehlt in kernDat";
const char* const missingEpisodeText = "Betreuung fehlt in betrDat";
const char* const withoutDiagnosisText = "Betreuung hat keinen Eintrag in diagDat und fehlt daher in „Auswertung“";
std::string birthAfterBeginText(std::int32_t birth, std::int32_t begin, std::size_t betrLine) {
    return "Geburtsdatum " + dateText(birth) + " liegt nach dem Betreuungsbeginn " + dateText(begin) +
           " (betrDat Zeile " + std::to_string(betrLine) + ")";
}

// ---------------------------------------------------------------- one record
// What a record shows by itself is worked out on any core, a part of a file
// at a time (a Part): its keys turned into numbers, its dates, its flags and
// the findings that need no other record. What needs the records before it
// (the key tables) is done afterwards, in the files' and lines' order.

// A record's keys as the tables take them, and the date the tables' work needs.
struct RecordKeys {
    std::uint64_t client = 0;   // the client key's number, when clientNumber
    std::uint64_t episode = 0;  // the episode key's number, when episodeNumber
    std::int32_t date = noDate; // kernDat: the birth date; betrDat: the begin
    // Where the record's ids stand in Part::ids (client id, then episode id in
    // betrDat and diagDat) when a key is no number; noTexts otherwise.
    std::uint32_t texts = noTexts;
    // betrDat and diagDat: the record's client in kernDat, looked up once
    // kernDat is done: the line of its first record (0: none) and its birth.
    std::uint32_t clientLine = 0;
    std::int32_t birth = noDate;
    // betrDat and diagDat, from the episodes' table: the line of an earlier
    // record of the file with the same keys (0: none), and in diagDat whether
    // the episode is missing from betrDat.
    std::uint32_t firstLine = 0;
    bool strayEpisode = false;
    bool clientNumber = false, episodeNumber = false;
    static constexpr std::uint32_t noTexts = std::numeric_limits<std::uint32_t>::max();
};

// Where the check's threads wait for one another: a mutex and a condition
// variable, not the atomics' own wait, which the C++ library of the Windows
// build can leave waiting after it was notified (its latch was seen waiting
// for good there). Whoever changes what a waiter waits for tells it after.
class Handover {
public:
    template <class Ready>
    void await(Ready ready) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, ready);
    }
    void tell() {
        { const std::lock_guard lock(mutex_); }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
};

// A finding that the record alone shows, by the record's index in its part.
struct OwnFinding {
    std::size_t record;
    std::string text;
};

// What the records of one part of a file show by themselves.
struct Part {
    std::vector<RecordKeys> records;
    std::vector<std::string> ids;       // the ids of keys that are no numbers
    std::vector<OwnFinding> findings;   // by record, in the order found
    std::optional<std::int32_t> smallestId, largestId;  // kernDat
    // How the part ends: with all its records, or at a failure after the
    // records read (lineTooLong: at the line after them).
    std::optional<Failure> failure;
    bool lineTooLong = false;
    // How far the part has come, told from thread to thread: its records are
    // worked out (made), their clients looked up too (ready), the episodes'
    // table has seen them (episodesSeen).
    enum : unsigned { made = 1, ready = 2, episodesSeen = 4 };
    std::atomic<unsigned> state{0};
    void reach(unsigned step, Handover& handover) {
        state.fetch_or(step);
        handover.tell();
    }
    void await(unsigned steps, Handover& handover) const {
        handover.await([&] { return (state.load() & steps) == steps; });
    }
    // Gives back what the part holds, once taken.
    void release() {
        records = {};
        ids = {};
        findings = {};
    }
};

void keysOf(Part& part, RecordKeys& keys, string_view id, string_view episodeId, bool pair) {
    const auto client = plainNumber(id);
    const auto episode = pair ? plainNumber(episodeId) : std::nullopt;
    keys.clientNumber = client.has_value();
    keys.episodeNumber = client && episode;
    if (client) keys.client = static_cast<std::uint32_t>(*client);
    if (keys.episodeNumber) keys.episode = keys.client << 32 | static_cast<std::uint32_t>(*episode);
    if (keys.clientNumber && (!pair || keys.episodeNumber)) return;
    keys.texts = static_cast<std::uint32_t>(part.ids.size());
    part.ids.emplace_back(id);
    if (pair) part.ids.emplace_back(episodeId);
}

void ownFinding(Part& part, std::string text) { part.findings.push_back({part.records.size() - 1, std::move(text)}); }

void clientRecord(string_view record, Part& part) {
    std::array<string_view, birthField> fields;
    leadingFields(record, fields);
    const string_view id = fields[1], birthText = fields[birthField - 1];
    RecordKeys& keys = part.records.emplace_back();
    if (const auto number = clientNumber(id)) {
        part.smallestId = std::min(part.smallestId.value_or(*number), *number);
        part.largestId = std::max(part.largestId.value_or(*number), *number);
    }
    keys.date = parseDate(birthText);
    if (keys.date == noDate)
        ownFinding(part, birthText.empty() ? "Geburtsdatum (Feld 10) fehlt"
                                           : "Geburtsdatum (Feld 10) " + quoted(birthText) + " ist kein Datum TT.MM.JJJJ");
    keysOf(part, keys, id, {}, false);
}

void episodeRecord(string_view record, Part& part) {
    std::array<string_view, endField> fields;
    leadingFields(record, fields);
    RecordKeys& keys = part.records.emplace_back();
    const string_view beginText = fields[beginField - 1], endText = fields[endField - 1];
    const std::int32_t begin = parseDate(beginText);
    const std::int32_t end = endText.empty() ? noDate : parseDate(endText);
    keys.date = begin;
    if (begin == noDate)
        ownFinding(part, beginText.empty() ? "Betreuungsbeginn (Feld 3) fehlt"
                                           : "Betreuungsbeginn (Feld 3) " + quoted(beginText) + " ist kein Datum TT.MM.JJJJ");
    if (!endText.empty() && end == noDate)
        ownFinding(part, "Betreuungsende (Feld 4) " + quoted(endText) + " ist kein Datum TT.MM.JJJJ");
    if (begin != noDate && end != noDate && end < begin)
        ownFinding(part, "Betreuungsende " + dateText(end) + " liegt vor dem Beginn " + dateText(begin));
    keysOf(part, keys, fields[0], fields[1], true);
}

void diagnosisRecord(string_view record, Part& part) {
    std::array<string_view, 2> fields;
    leadingFields(record, fields);
    part.records.emplace_back();
    std::array<int, groupCount> flagged;  // the groups flagged, in ascending order
    const int flags = flaggedGroups(record, flagged);
    if (flags == 0) ownFinding(part, "Keine Hauptdiagnose markiert");
    else if (flags > 1) {
        const auto name = [&](int i) {
            return cp1252ToUtf8(substanceList()[static_cast<std::size_t>(flagged[static_cast<std::size_t>(i)])]);
        };
        std::string names = name(0);
        for (int i = 1; i < flags; ++i) names += ", " + name(i);
        ownFinding(part, "Mehr als eine Hauptdiagnose markiert (" + names + "); „Auswertung“ zeigt " + name(0));
    }
    keysOf(part, part.records.back(), fields[0], fields[1], true);
}

using RecordWork = void (*)(string_view, Part&);
constexpr std::array<RecordWork, 3> recordWork = {clientRecord, episodeRecord, diagnosisRecord};  // by Role

// The files in the order they are checked.
enum Role : unsigned char { Kern, Betr, Diag };
constexpr std::array<CheckedFile, 3> checkedFileOf = {CheckedFile::KernDat, CheckedFile::BetrDat, CheckedFile::DiagDat};
constexpr std::array<const char*, 3> roleText = {"kernDat", "betrDat", "diagDat"};

// ---------------------------------------------------------------- parts of a file read here
// A file is cut into pieces of partBytes; the records of a piece are those
// whose line begins within it (after a line end that stands in the piece or
// right before it), so that the last one may run on into the next piece.
// Pieces are read on several cores, each by its own handle of the file.
constexpr std::size_t partBytes = checkPieceBytes;
// Read beyond a piece at once, for the end of its last record.
constexpr std::size_t partMargin = std::size_t{16} << 10;

// A file of the data set as its first record told it: its stamp and framing,
// or its refusal; and a handle kept open to find at its end whether it changed.
struct OpenedFile {
    std::filesystem::path path;
    FileStamp stamp;
    LineFraming framing;
    std::optional<Failure> refused;
    std::FILE* handle = nullptr;
    double bytesPerRecord = 0;  // of the first records, with their line ends; 0: none
    std::size_t expected = 0;   // records in the whole file, as the first ones tell
    OpenedFile() = default;
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    ~OpenedFile() {
        if (handle) std::fclose(handle);
    }
};

// How many records a file holds, told by its first records, so that a table
// can be given its room once instead of growing as the keys come: the file's
// size divided by the length of a record so far, a little generously, but no
// more than one record in 24 bytes, so that a few short records at the start
// do not claim room for far more keys than come (the table grows if more do).
constexpr std::size_t sampleRecords = 4096;

// Opens a file through RecordReader and takes its first record, so that every
// refusal the reader makes before its records (a file that is none, cannot be
// opened, begins with a byte-order mark, or whose first line is no record of
// a data set or too long) is the reader's own, and so is the choice of the
// line end. The records after it, up to sampleRecords, tell the length of a
// record; whatever the reader meets there is left to the pieces, which meet
// it in its place.
void openThroughReader(const std::filesystem::path& path, const char* role, OpenedFile& into) {
    into.path = path;
    {
        RecordReader reader(path, role);
        string_view record;
        std::uintmax_t bytes = 0;
        std::size_t records = 0;
        for (; records < sampleRecords && reader.next(record); ++records) bytes += record.size() + 2;
        if (records == 0 && reader.failure()) {
            into.refused = reader.failure();
            return;
        }
        into.stamp = reader.stamp();
        into.framing = reader.framing();
        if (records > 0) into.bytesPerRecord = static_cast<double>(bytes) / static_cast<double>(records);
        const auto size = static_cast<double>(into.stamp.size);
        into.expected = records < sampleRecords || reader.failure()
                            ? records
                            : static_cast<std::size_t>(std::min(size / into.bytesPerRecord * 1.05, size / 24));
    }
    FileStamp now;
    const char* notRegular = nullptr;
    into.handle = openForReading(path, now, notRegular);
    if (!into.handle || !(now == into.stamp)) into.refused = changedWhileRead(path);
}

// The end of a file read in parts: it still has the stamp it had when opened.
std::optional<Failure> changedAtEnd(const OpenedFile& file) {
    FileStamp now;
    if (!currentStamp(file.handle, now) || now == file.stamp) return std::nullopt;
    return changedWhileRead(file.path);
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// One worker's buffer for the pieces it reads; it grows only for a record
// longer than a piece, and then only one worker of a check at a time holds
// more than that, so that a file of long lines does not take the memory many
// times over.
class PartBuffer {
public:
    explicit PartBuffer(std::mutex& longLines) : longLines_(longLines) {}
    char* data() { return bytes_.get(); }
    // Room for size bytes, the first kept bytes kept.
    void reserve(std::size_t size, std::size_t kept) {
        if (size <= capacity_) return;
        if (size > normal && !long_.owns_lock()) long_ = std::unique_lock(longLines_);
        auto bigger = std::make_unique_for_overwrite<char[]>(size);
        if (kept > 0) std::memcpy(bigger.get(), bytes_.get(), kept);
        bytes_ = std::move(bigger);
        capacity_ = size;
    }
    // The worker's own handle of a file, kept from one piece to the next;
    // nullptr when the file no longer has the stamp it had when opened.
    std::FILE* handleOf(const OpenedFile& opened) {
        if (handleOf_ == &opened) return handle_.get();
        FileStamp stamp;
        const char* notRegular = nullptr;
        handle_.reset(openForReading(opened.path, stamp, notRegular));
        handleOf_ = &opened;
        if (handle_ && !(stamp == opened.stamp)) handle_.reset();
        if (handle_) std::setvbuf(handle_.get(), nullptr, _IONBF, 0);  // pieces are read whole, straight into the buffer
        return handle_.get();
    }
    // After a piece: gives back what a long record took.
    void done() {
        if (!long_.owns_lock()) return;
        bytes_.reset();
        capacity_ = 0;
        long_.unlock();
    }

private:
    static constexpr std::size_t normal = partBytes + 2 * partMargin;
    std::mutex& longLines_;
    std::unique_ptr<char[]> bytes_;
    std::size_t capacity_ = 0;
    std::unique_lock<std::mutex> long_;
    std::unique_ptr<std::FILE, FileCloser> handle_;
    const OpenedFile* handleOf_ = nullptr;
};

// Reads bytes [from, from + size) of an open file into into.
std::optional<Failure> readAt(std::FILE* file, const std::filesystem::path& path, std::uint64_t from, char* into,
                              std::size_t size) {
    if (!seekTo(file, from)) return unreadable(path, errno);
    if (std::fread(into, 1, size, file) == size) return std::nullopt;
    if (std::ferror(file)) return unreadable(path, errno);
    return changedWhileRead(path);  // fewer bytes than the file had when it was opened
}

// Frames the records of piece [begin, end) of a file and works out what each
// shows by itself, as RecordReader frames them (LineFraming).
void readPiece(const OpenedFile& opened, RecordWork work, std::uint64_t begin, std::uint64_t end, PartBuffer& buffer,
               Part& part) {
    if (auto stopped = stopFailure()) {
        part.failure = std::move(stopped);
        return;
    }
    std::FILE* const file = buffer.handleOf(opened);
    if (!file) {
        part.failure = changedWhileRead(opened.path);
        return;
    }
    const LineFraming& framing = opened.framing;
    const std::uint64_t size = opened.stamp.size;
    // The buffer holds the file's bytes [from, to).
    std::uint64_t from = begin == 0 ? 0 : begin - 1;
    std::uint64_t to = std::min<std::uint64_t>(end + partMargin, size);
    buffer.reserve(static_cast<std::size_t>(to - from), 0);
    if ((part.failure = readAt(file, opened.path, from, buffer.data(), static_cast<std::size_t>(to - from))))
        return;
    const auto at = [&](std::uint64_t offset) { return buffer.data() + (offset - from); };

    // The first line that begins in the piece, after a line end at begin - 1 or later.
    std::uint64_t start = 0;
    if (begin > 0) {
        const char* lineEnd = framing.findEnd(at(begin - 1), at(end - 1));
        if (!lineEnd) return;  // no line begins here
        start = begin - 1 + static_cast<std::uint64_t>(lineEnd - at(begin - 1)) + 1;
    }
    for (bool afterLineEnd = begin > 0; start < end; afterLineEnd = true) {
        if (afterLineEnd && start < size && framing.continuesEnd(*at(start))) ++start;
        if (start == size) return;  // a line end ends the file: no record after it
        const char* lineEnd;
        while (!(lineEnd = framing.findEnd(at(start), at(to))) && to < size) {
            if (LineFraming::tooLong(static_cast<std::size_t>(to - start))) break;
            // The record runs on beyond what was read: its bytes go to the front, more follow.
            const auto kept = static_cast<std::size_t>(to - start);
            std::memmove(buffer.data(), at(start), kept);
            from = start;
            const std::uint64_t more = std::min<std::uint64_t>(std::max<std::size_t>(kept, partMargin), size - to);
            buffer.reserve(static_cast<std::size_t>(kept + more), kept);
            if ((part.failure = readAt(file, opened.path, to, at(to), static_cast<std::size_t>(more)))) return;
            to += more;
        }
        const std::uint64_t stop = lineEnd ? from + static_cast<std::uint64_t>(lineEnd - buffer.data()) : to;
        if (LineFraming::tooLong(static_cast<std::size_t>(stop - start))) {
            part.failure = lineTooLong(opened.path, 0);  // the line is told when the part's place is known
            part.lineTooLong = true;
            return;
        }
        work(string_view(at(start), static_cast<std::size_t>(stop - start)), part);
        if (!lineEnd) return;  // the end of the file ends the last record
        start = stop + 1;
    }
}

// ---------------------------------------------------------------- in order
// One piece of work: bytes [begin, end) of a file read here.
struct Piece {
    Role role;
    std::uint64_t begin, end;
};

class Check {
public:
    Check(const DataSetFiles& files, unsigned threads) : threads_(std::max(1u, threads)) { outcome_.files = files; }

    CheckOutcome run() {
        const std::array<const std::filesystem::path*, 3> paths = {&outcome_.files.kernDat, &outcome_.files.betrDat,
                                                                   &outcome_.files.diagDat};
        // A file is opened only when those before it could be: as the check
        // of a refused file ends there, the files after it are never looked at.
        int files = 0;
        for (; files < 3; ++files) {
            openThroughReader(*paths[files], roleText[files], opened_[files]);
            if (opened_[files].refused) break;
        }
        std::vector<Piece> pieces;
        for (int r = 0; r < files; ++r)
            // An empty file has one piece all the same, after which it is asked whether it changed.
            for (std::uint64_t at = 0; at == 0 || at < opened_[r].stamp.size; at += partBytes)
                pieces.push_back({Role(r), at, std::min<std::uint64_t>(at + partBytes, opened_[r].stamp.size)});
        std::mutex longLines;
        const bool whole = inOrder(pieces, [&](PartBuffer& buffer, const Piece& piece, Part& part) {
            readPiece(opened_[piece.role], recordWork[piece.role], piece.begin, piece.end, buffer, part);
        }, longLines);
        if (whole && files < 3) outcome_.failure = opened_[files].refused;
        if (whole && files == 3) episodesWithoutDiagnosis();
        return sorted();
    }

private:
    // Has the pieces worked on by the check's threads, each taking the next
    // piece not yet taken, and takes each piece's records in turn, in the
    // pieces' order, here. False when a piece ended at a failure, which is
    // then the outcome's.
    template <class Work>
    bool inOrder(const std::vector<Piece>& pieces, const Work& work, std::mutex& longLines) {
        std::vector<Part> parts(pieces.size());
        std::atomic<std::size_t> next{0};    // the next piece for a worker to take up
        std::atomic<std::size_t> taken{0};   // pieces taken in order so far
        std::atomic<bool> clientsDone{false};
        std::atomic<bool> enough{false};
        Handover handover;
        const std::size_t ahead = 8 * std::size_t{threads_};
        std::mutex spareLock;
        std::vector<std::vector<RecordKeys>> spare;  // rooms for records, taken back from pieces done
        bool whole = true;
        // Whoever waits is woken, to end: at the end, or when a thread fails.
        const auto releaseAll = [&] {
            enough = true;
            taken = pieces.size();
            clientsDone = true;
            for (Part& part : parts) part.state.fetch_or(Part::made | Part::ready | Part::episodesSeen);
            handover.tell();
        };
        std::mutex failedLock;
        std::exception_ptr failed;  // what a thread met, such as memory running out
        const auto failing = [&](auto&& body) {
            return [&, body] {
                try {
                    body();
                } catch (...) {
                    {
                        const std::lock_guard guard(failedLock);
                        if (!failed) failed = std::current_exception();
                    }
                    releaseAll();
                }
            };
        };
        {
            std::vector<std::jthread> workers;
            const auto worker = [&] {
                PartBuffer buffer(longLines);
                for (std::size_t i; !enough && (i = next++) < pieces.size();) {
                    // Pieces are worked on no further ahead of those taken than a few a
                    // thread, so that the parts waiting to be taken stay few.
                    handover.await([&] { return i < taken.load() + ahead; });
                    if (enough) return;
                    Part& part = parts[i];
                    {
                        const std::lock_guard guard(spareLock);
                        if (!spare.empty()) {
                            part.records = std::move(spare.back());
                            spare.pop_back();
                        }
                    }
                    part.records.reserve(recordsIn(pieces[i]));
                    work(buffer, pieces[i], part);
                    buffer.done();
                    if (pieces[i].role != Kern) {
                        part.reach(Part::made, handover);
                        // Clients are only looked up once kernDat is done, and no longer changes.
                        handover.await([&] { return clientsDone.load(); });
                        if (enough) return;
                        lookUpClients(part);
                    }
                    part.reach(Part::ready, handover);
                }
            };
            // The episodes' table on a thread of its own, in the pieces' order, beside kernDat's
            // work here: neither needs the other.
            const auto episodesInOrder = [&] {
                episodes_.reserve(expectedRecords(Betr));
                for (std::size_t i = 0; i < pieces.size(); ++i) {
                    if (pieces[i].role == Kern) continue;
                    parts[i].await(Part::made, handover);
                    if (enough || episodeWork(pieces[i], parts[i])) return;
                    parts[i].reach(Part::episodesSeen, handover);
                }
            };
            failing([&] {
                for (unsigned t = 0; t < std::min<std::size_t>(threads_, pieces.size()); ++t)
                    workers.emplace_back(failing(worker));
                workers.emplace_back(failing(episodesInOrder));
            })();
            // Here the pieces are taken in order; a failure here too ends the threads first.
            failing([&] {
                // The tables are given their room while the first pieces are worked on.
                clients_.reserve(expectedRecords(Kern));
                for (std::size_t i = 0; i < pieces.size() && whole; ++i) {
                    if (pieces[i].role != Kern && !clientsDone) {
                        clientsDone = true;
                        handover.tell();
                    }
                    parts[i].await(pieces[i].role == Kern ? Part::ready : Part::ready | Part::episodesSeen, handover);
                    if (enough) break;  // a thread failed
                    whole = take(pieces[i], parts[i]);
                    if (whole && (i + 1 == pieces.size() || pieces[i + 1].role != pieces[i].role)) whole = fileDone(pieces[i].role);
                    // Its findings are the outcome's now; the room for its records
                    // goes to a piece still to come, so that the memory is not given
                    // back to the system and asked for again (both costly while
                    // several threads run).
                    parts[i].records.clear();
                    {
                        const std::lock_guard guard(spareLock);
                        spare.push_back(std::move(parts[i].records));
                    }
                    parts[i].release();
                    taken = i + 1;
                    handover.tell();
                }
            })();
            releaseAll();
        }  // the workers end with the piece they have
        if (failed) std::rethrow_exception(failed);
        return whole;
    }

    // The episodes' table's work for a part's records: betrDat's episodes go
    // in, diagDat's are sought (and those missing from betrDat kept apart).
    // True when the part ends at a failure, after which no part counts.
    bool episodeWork(const Piece& piece, Part& part) {
        const std::size_t base = episodeLines_[piece.role];
        const std::size_t records = part.records.size();
        constexpr std::size_t ahead = 32;  // records whose slots are fetched before their turn
        for (std::size_t i = 0; i < records; ++i) {
            if (i + ahead < records && part.records[i + ahead].episodeNumber)
                episodes_.prefetchNumber(part.records[i + ahead].episode);
            RecordKeys& keys = part.records[i];
            const auto line = storedLine(base + i + 1);
            if (piece.role == Betr) {
                const auto [episode, added] = insertEpisode(episodes_, part, keys);
                if (added) *episode = Episode{line, 0};
                else keys.firstLine = episode->line;
            } else if (Episode* episode = findEpisode(episodes_, part, keys)) {
                if (episode->diagLine == 0) episode->diagLine = line;
                else keys.firstLine = episode->diagLine;
            } else {
                keys.strayEpisode = true;
                const auto [stray, added] = insertEpisode(strays_, part, keys);
                if (added) stray->line = line;
                else keys.firstLine = stray->line;
            }
        }
        episodeLines_[piece.role] += records;
        return part.failure.has_value();
    }

    // The clients of a part's records, on the worker that made the part: the
    // clients' table is only read here, and only once it is whole.
    void lookUpClients(Part& part) {
        for (std::size_t i = 0; i < part.records.size(); ++i) {
            if (i + 16 < part.records.size() && part.records[i + 16].clientNumber)
                clients_.prefetchNumber(part.records[i + 16].client);
            RecordKeys& keys = part.records[i];
            if (const Client* client = findClient(clients_, part, keys)) {
                keys.clientLine = client->line;
                keys.birth = client->birth;
            }
        }
    }

    // The records expected in a file, and in a piece of it.
    std::size_t expectedRecords(Role role) const {
        return opened_[role].expected;
    }
    std::size_t recordsIn(const Piece& piece) const {
        const double perRecord = opened_[piece.role].bytesPerRecord;
        return perRecord > 0 ? static_cast<std::size_t>(static_cast<double>(piece.end - piece.begin) / perRecord * 1.1) : 0;
    }

    // The end of a file: one read here is refused when it changed meanwhile.
    bool fileDone(Role role) {
        if (!opened_[role].handle) return true;
        outcome_.failure = changedAtEnd(opened_[role]);
        return !outcome_.failure;
    }

    CheckOutcome sorted() {
        std::stable_sort(outcome_.findings.begin(), outcome_.findings.end(), [](const Finding& a, const Finding& b) {
            return a.file != b.file ? a.file < b.file : a.line < b.line;
        });
        return std::move(outcome_);
    }

    void add(CheckedFile file, std::size_t line, string_view client, string_view episode, std::string text) {
        outcome_.findings.push_back({file, line, std::string(client), std::string(episode), std::move(text)});
    }

    // The ids of a record as written.
    static std::string clientId(const Part& part, const RecordKeys& keys) {
        if (keys.texts != RecordKeys::noTexts) return part.ids[keys.texts];
        return std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(keys.client)));
    }
    static std::string episodeId(const Part& part, const RecordKeys& keys) {
        if (keys.texts != RecordKeys::noTexts) return part.ids[keys.texts + 1];
        return std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(keys.episode)));
    }
    template <class Value>
    static std::pair<Value*, bool> insertClient(KeyTable<Value>& table, const Part& part, const RecordKeys& keys) {
        return keys.clientNumber ? table.insertNumber(keys.client) : table.insertText(std::string(part.ids[keys.texts]));
    }
    template <class Value>
    static Value* findClient(KeyTable<Value>& table, const Part& part, const RecordKeys& keys) {
        return keys.clientNumber ? table.findNumber(keys.client) : table.findText(part.ids[keys.texts]);
    }
    template <class Value>
    static std::string episodeText(const Part& part, const RecordKeys& keys) {
        return KeyTable<Value>::textKey(part.ids[keys.texts], part.ids[keys.texts + 1], true);
    }
    template <class Value>
    static std::pair<Value*, bool> insertEpisode(KeyTable<Value>& table, const Part& part, const RecordKeys& keys) {
        return keys.episodeNumber ? table.insertNumber(keys.episode) : table.insertText(episodeText<Value>(part, keys));
    }
    template <class Value>
    static Value* findEpisode(KeyTable<Value>& table, const Part& part, const RecordKeys& keys) {
        return keys.episodeNumber ? table.findNumber(keys.episode) : table.findText(episodeText<Value>(part, keys));
    }

    // The records of a part in turn; the first of a file's parts tells its
    // tables their room. False when the part ended at a failure.
    bool take(const Piece& piece, Part& part) {
        const std::size_t base = lines_[piece.role];
        const std::size_t records = part.records.size();
        auto own = part.findings.begin();
        const auto ownFindings = [&](std::size_t i, CheckedFile file, string_view client, string_view episode) {
            for (; own != part.findings.end() && own->record == i; ++own) add(file, base + i + 1, client, episode, std::move(own->text));
        };
        constexpr std::size_t ahead = 32;  // records whose table slots are fetched before their turn
        const auto prefetch = [&](std::size_t i) {
            if (i >= records) return;
            const RecordKeys& keys = part.records[i];
            if (piece.role == Kern && keys.clientNumber) clients_.prefetchNumber(keys.client);
        };
        for (std::size_t i = 0; i < ahead; ++i) prefetch(i);
        for (std::size_t i = 0; i < records; ++i) {
            prefetch(i + ahead);
            const RecordKeys& keys = part.records[i];
            const std::size_t line = base + i + 1;
            const bool hasOwn = own != part.findings.end() && own->record == i;
            const auto ownHere = [&](string_view client, string_view episode) {
                ownFindings(i, checkedFileOf[piece.role], client, episode);
            };
            if (piece.role == Kern) clientTurn(part, keys, line, hasOwn, ownHere);
            else if (piece.role == Betr) episodeTurn(part, keys, line, hasOwn, ownHere);
            else diagnosisTurn(part, keys, line, hasOwn, ownHere);
        }
        lines_[piece.role] += records;
        DataSetCounts& counts = outcome_.counts;
        (piece.role == Kern ? counts.clients : piece.role == Betr ? counts.episodes : counts.diagnoses) += records;
        if (part.smallestId) counts.smallestId = std::min(counts.smallestId.value_or(*part.smallestId), *part.smallestId);
        if (part.largestId) counts.largestId = std::max(counts.largestId.value_or(*part.largestId), *part.largestId);
        if (!part.failure) return true;
        outcome_.failure = part.lineTooLong ? lineTooLong(opened_[piece.role].path, lines_[piece.role] + 1) : part.failure;
        return false;
    }

    // The work of each record in turn; the ids are turned back into texts
    // only for a record with findings. ownFindings(client, episode) adds the
    // findings that the record showed by itself (hasOwn: there are some).
    template <class Own>
    void clientTurn(const Part& part, const RecordKeys& keys, std::size_t line, bool hasOwn, const Own& ownFindings) {
        const auto [client, added] = insertClient(clients_, part, keys);
        if (added) *client = Client{storedLine(line), keys.date};
        if (added && !hasOwn) return;
        const std::string id = clientId(part, keys);
        ownFindings(id, {});
        if (!added) add(CheckedFile::KernDat, line, id, {}, duplicateClientText(client->line));
    }

    template <class Own>
    void episodeTurn(const Part& part, const RecordKeys& keys, std::size_t line, bool hasOwn, const Own& ownFindings) {
        const bool client = keys.clientLine != 0;
        const bool added = keys.firstLine == 0;
        const bool birthAfterBegin = client && keys.date != noDate && keys.birth != noDate && keys.birth > keys.date;
        if (client && added && !birthAfterBegin && !hasOwn) return;
        const std::string id = clientId(part, keys), episodeIdText = episodeId(part, keys);
        if (!client) add(CheckedFile::BetrDat, line, id, episodeIdText, missingClientText);
        if (!added) add(CheckedFile::BetrDat, line, id, episodeIdText, duplicateEpisodeText(keys.firstLine));
        ownFindings(id, episodeIdText);
        if (birthAfterBegin)
            add(CheckedFile::KernDat, keys.clientLine, id, episodeIdText, birthAfterBeginText(keys.birth, keys.date, line));
    }

    template <class Own>
    void diagnosisTurn(const Part& part, const RecordKeys& keys, std::size_t line, bool hasOwn, const Own& ownFindings) {
        const std::uint32_t firstLine = keys.firstLine;
        const bool strayEpisode = keys.strayEpisode;
        const bool noClient = keys.clientLine == 0;
        if (!strayEpisode && !noClient && firstLine == 0 && !hasOwn) return;
        const std::string id = clientId(part, keys), episodeIdText = episodeId(part, keys);
        if (strayEpisode) add(CheckedFile::DiagDat, line, id, episodeIdText, missingEpisodeText);
        if (noClient) add(CheckedFile::DiagDat, line, id, episodeIdText, missingClientText);
        if (firstLine != 0) add(CheckedFile::DiagDat, line, id, episodeIdText, duplicateEpisodeText(firstLine));
        ownFindings(id, episodeIdText);
    }

    // Episodes that no diagDat record names, at their betrDat line.
    void episodesWithoutDiagnosis() {
        episodes_.forEachWhere(
            true, [](const Episode& episode) { return episode.diagLine == 0; },
            [&](const std::string& id, const std::string& episodeId, const Episode& episode) {
                add(CheckedFile::BetrDat, episode.line, id, episodeId, withoutDiagnosisText);
            });
    }

    unsigned threads_;
    CheckOutcome outcome_;
    std::array<OpenedFile, 3> opened_;
    std::array<std::size_t, 3> lines_{};
    std::array<std::size_t, 3> episodeLines_{};  // the same, on the episodes' thread
    KeyTable<Client> clients_;
    KeyTable<Episode> episodes_;
    KeyTable<Stray> strays_;
};


// ---------------------------------------------------------------- files held whole
// The check of an export's files, read whole already, through the indexes of
// their keys in which the evaluation sheet looks its rows up: the first record
// of each key is what the key tables of a check read here hold, so the keys
// of a file are held once. What a record shows by itself and what the indexes
// tell of it are found on several cores, a block of records at a time, each
// block's findings in the order of its records, and taken in the files' and
// the blocks' order. The first diagDat record of each episode, which needs the
// records before it, is found first, as the smallest record number of each
// episode, by all blocks at once.
class HeldCheck {
public:
    HeldCheck(const DataSetFiles& files, const RecordIndex& clients, const RecordIndex& episodes,
              const SourceFile& diag, unsigned threads)
        : clients_(clients), episodes_(episodes), kern_(clients.file()), betr_(episodes.file()), diag_(diag),
          threads_(std::max(1u, threads)) {
        outcome_.files = files;
    }

    CheckOutcome run() {
        DataSetCounts& counts = outcome_.counts;
        counts.clients = kern_.records();
        counts.episodes = betr_.records();
        counts.diagnoses = diag_.records();
        births_.assign(kern_.records(), noDate);
        episodeMarks_.assign(betr_.records(), 0);
        firstDiagnosis_ = std::make_unique<std::atomic<std::uint32_t>[]>(betr_.records());
        for (std::size_t i = 0; i < betr_.records(); ++i) firstDiagnosis_[i].store(none, std::memory_order_relaxed);
        episodeOf_.assign(diag_.records(), none);
        const bool whole =
            inBlocks(kern_, true, [&](std::size_t from, std::size_t to, Block& block) { clients(from, to, block); }) &&
            inBlocks(betr_, true, [&](std::size_t from, std::size_t to, Block& block) { episodes(from, to, block); }) &&
            inBlocks(diag_, false, [&](std::size_t from, std::size_t to, Block& block) { diagnosisEpisodes(from, to, block); }) &&
            strays() &&
            inBlocks(diag_, true, [&](std::size_t from, std::size_t to, Block& block) { diagnoses(from, to, block); }) &&
            inBlocks(betr_, true, [&](std::size_t from, std::size_t to, Block& block) { withoutDiagnosis(from, to, block); });
        if (!whole) outcome_.failure = stopFailure();
        std::stable_sort(outcome_.findings.begin(), outcome_.findings.end(), [](const Finding& a, const Finding& b) {
            return a.file != b.file ? a.file < b.file : a.line < b.line;
        });
        return std::move(outcome_);
    }

private:
    static constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
    static constexpr std::size_t blockRecords = 8192;

    // What a block of records found, in the order of its records.
    struct Block {
        std::vector<Finding> findings;
        Part part;                       // what each record shows by itself
        std::vector<std::uint32_t> strays;  // diagDat records whose episode is not in betrDat
    };

    // Has work(from, to, block) done for every block of a file's records, on
    // the check's threads and this one, and, when keep is set, takes the
    // blocks' findings and ranges of ids in the blocks' order. False when the
    // program was asked to end meanwhile.
    template <class Work>
    bool inBlocks(const SourceFile& file, bool keep, const Work& work) {
        const std::size_t count = (file.records() + blockRecords - 1) / blockRecords;
        blocks_ = std::make_unique<Block[]>(count);
        blockCount_ = count;
        std::atomic<std::size_t> next{0};
        std::atomic<bool> stop{false};
        std::mutex failedLock;
        std::exception_ptr failed;
        const auto worker = [&] {
            try {
                for (std::size_t b; !stop && (b = next++) < count;) {
                    if (stopFailure()) stop = true;
                    else work(b * blockRecords, std::min(file.records(), (b + 1) * blockRecords), blocks_[b]);
                }
            } catch (...) {
                const std::lock_guard guard(failedLock);
                if (!failed) failed = std::current_exception();
                stop = true;
            }
        };
        {
            std::vector<std::jthread> helpers;
            try {
                for (unsigned t = 1; t < std::min<std::size_t>(threads_, count); ++t) helpers.emplace_back(worker);
            } catch (const std::system_error&) {
                // Fewer threads: the others, and this one, take the blocks.
            }
            worker();
        }
        if (failed) std::rethrow_exception(failed);
        if (stop) return false;
        if (keep)
            for (Block& block : std::span(blocks_.get(), blockCount_)) {
                std::move(block.findings.begin(), block.findings.end(), std::back_inserter(outcome_.findings));
                DataSetCounts& counts = outcome_.counts;
                if (block.part.smallestId)
                    counts.smallestId = std::min(counts.smallestId.value_or(*block.part.smallestId), *block.part.smallestId);
                if (block.part.largestId)
                    counts.largestId = std::max(counts.largestId.value_or(*block.part.largestId), *block.part.largestId);
            }
        return true;
    }

    // Works out what record i shows by itself into the block's part, and
    // returns a function that adds those findings of it to the block.
    static auto own(RecordWork work, string_view record, Block& block, CheckedFile file, std::size_t i) {
        const std::size_t before = block.part.findings.size();
        work(record, block.part);
        return [&block, before, file, i](string_view client, string_view episode) {
            for (std::size_t f = before; f < block.part.findings.size(); ++f)
                block.findings.push_back({file, i + 1, std::string(client), std::string(episode),
                                          std::move(block.part.findings[f].text)});
            block.part.findings.resize(before);
            block.part.records.clear();
        };
    }
    static void add(Block& block, CheckedFile file, std::size_t line, string_view client, string_view episode,
                    std::string text) {
        block.findings.push_back({file, line, std::string(client), std::string(episode), std::move(text)});
    }
    static std::array<string_view, 2> keysOfRecord(string_view record) {
        std::array<string_view, 2> keys;
        leadingFields(record, keys);
        return keys;
    }

    void clients(std::size_t from, std::size_t to, Block& block) {
        for (std::size_t i = from; i < to; ++i) {
            const string_view record = kern_.record(i);
            const auto ownFindings = own(clientRecord, record, block, CheckedFile::KernDat, i);
            births_[i] = block.part.records.back().date;
            const string_view id = keysOfRecord(record)[1];
            ownFindings(id, {});
            if (const std::size_t first = clients_.firstOf(i); first != i)
                add(block, CheckedFile::KernDat, i + 1, id, {}, duplicateClientText(first + 1));
        }
    }

    void episodes(std::size_t from, std::size_t to, Block& block) {
        for (std::size_t i = from; i < to; ++i) {
            const string_view record = betr_.record(i);
            const auto ownFindings = own(episodeRecord, record, block, CheckedFile::BetrDat, i);
            const std::int32_t begin = block.part.records.back().date;
            const auto [id, episodeId] = keysOfRecord(record);
            const std::size_t client = clients_.firstWith(id);
            const std::size_t first = episodes_.firstOf(i);
            episodeMarks_[i] = (first == i ? firstOfItsKeys : 0) | (client == RecordIndex::none ? clientMissing : 0);
            if (client == RecordIndex::none) add(block, CheckedFile::BetrDat, i + 1, id, episodeId, missingClientText);
            if (first != i) add(block, CheckedFile::BetrDat, i + 1, id, episodeId, duplicateEpisodeText(first + 1));
            ownFindings(id, episodeId);
            if (client == RecordIndex::none || begin == noDate) continue;
            if (const std::int32_t birth = births_[client]; birth != noDate && birth > begin)
                add(block, CheckedFile::KernDat, client + 1, id, episodeId, birthAfterBeginText(birth, begin, i + 1));
        }
    }

    // The episode of each diagDat record, and the first record of each episode.
    void diagnosisEpisodes(std::size_t from, std::size_t to, Block& block) {
        for (std::size_t i = from; i < to; ++i) {
            const auto [id, episodeId] = keysOfRecord(diag_.record(i));
            const std::size_t episode = episodes_.firstWith(id, episodeId);
            if (episode == RecordIndex::none) {
                block.strays.push_back(static_cast<std::uint32_t>(i));
                continue;
            }
            episodeOf_[i] = static_cast<std::uint32_t>(episode);
            std::atomic<std::uint32_t>& first = firstDiagnosis_[episode];
            for (std::uint32_t now = first.load(); i < now && !first.compare_exchange_weak(now, static_cast<std::uint32_t>(i));) {
            }
        }
    }

    // The diagDat records whose episode is not in betrDat, in order: each after
    // the first of its keys stands twice.
    bool strays() {
        std::unordered_map<std::string, std::uint32_t> first;
        for (const Block& block : std::span(blocks_.get(), blockCount_))
            for (const std::uint32_t i : block.strays) {
                const auto [id, episodeId] = keysOfRecord(diag_.record(i));
                const auto [at, added] = first.try_emplace(KeyTable<Stray>::textKey(id, episodeId, true), i);
                if (!added) strayTwice_.emplace(i, at->second);
            }
        return true;
    }

    void diagnoses(std::size_t from, std::size_t to, Block& block) {
        for (std::size_t i = from; i < to; ++i) {
            const string_view record = diag_.record(i);
            const auto ownFindings = own(diagnosisRecord, record, block, CheckedFile::DiagDat, i);
            const auto [id, episodeId] = keysOfRecord(record);
            const std::uint32_t episode = episodeOf_[i];
            std::uint32_t first = static_cast<std::uint32_t>(i);
            if (episode != none) first = firstDiagnosis_[episode].load(std::memory_order_relaxed);
            else if (const auto twice = strayTwice_.find(static_cast<std::uint32_t>(i)); twice != strayTwice_.end())
                first = twice->second;
            if (episode == none) add(block, CheckedFile::DiagDat, i + 1, id, episodeId, missingEpisodeText);
            // The client of a record whose episode is in betrDat is that episode's.
            if (episode != none ? (episodeMarks_[episode] & clientMissing) != 0 : clients_.firstWith(id) == RecordIndex::none)
                add(block, CheckedFile::DiagDat, i + 1, id, episodeId, missingClientText);
            if (first != i) add(block, CheckedFile::DiagDat, i + 1, id, episodeId, duplicateEpisodeText(first + std::size_t{1}));
            ownFindings(id, episodeId);
        }
    }

    // Episodes that no diagDat record names, at their first betrDat line.
    void withoutDiagnosis(std::size_t from, std::size_t to, Block& block) {
        for (std::size_t i = from; i < to; ++i) {
            if (!(episodeMarks_[i] & firstOfItsKeys) || firstDiagnosis_[i].load(std::memory_order_relaxed) != none) continue;
            const auto [id, episodeId] = keysOfRecord(betr_.record(i));
            add(block, CheckedFile::BetrDat, i + 1, id, episodeId, withoutDiagnosisText);
        }
    }

    const RecordIndex& clients_;
    const RecordIndex& episodes_;
    const SourceFile& kern_;
    const SourceFile& betr_;
    const SourceFile& diag_;
    unsigned threads_;
    CheckOutcome outcome_;
    std::unique_ptr<Block[]> blocks_;  // of the file looked over last
    std::size_t blockCount_ = 0;
    std::vector<std::int32_t> births_;                           // by kernDat record
    // By betrDat record: the first of its keys; its client missing from kernDat.
    enum : unsigned char { firstOfItsKeys = 1, clientMissing = 2 };
    std::vector<unsigned char> episodeMarks_;
    std::unique_ptr<std::atomic<std::uint32_t>[]> firstDiagnosis_;  // by betrDat record: its first diagDat record
    std::vector<std::uint32_t> episodeOf_;                       // by diagDat record: its betrDat record, or none
    std::unordered_map<std::uint32_t, std::uint32_t> strayTwice_;  // stray diagDat record -> the first of its keys
};
}  // namespace

// Workers for one check: the machine's cores shared among the checks that
// run at once, less one for the check's own two threads in order (those of
// the key tables, mostly waiting), and no more than six, beyond which they
// only contend (measured slower with seven or eight).
unsigned threadsFor(std::size_t checksAtOnce) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t share = cores / std::max<std::size_t>(1, checksAtOnce);
    return static_cast<unsigned>(std::clamp<std::size_t>(share > 1 ? share - 1 : 1, 1, 6));
}

namespace {
// A check of files read here, or the refusal of one that memory or threads
// ran short for (its threads are ended by then).
CheckOutcome checked(const DataSetFiles& set, unsigned threads) {
    try {
        return Check(set, threads).run();
    } catch (const std::bad_alloc&) {
    } catch (const std::system_error&) {
    }
    return CheckOutcome{set, {}, {}, Failure{{}, 0, "Für die Prüfung reicht der Arbeitsspeicher nicht aus."}};
}
}  // namespace

CheckOutcome checkDataSet(const DataSetFiles& set) { return checked(set, threadsFor(1)); }

// The export looks its evaluation's rows over on every core meanwhile; the
// check's blocks go to every core too, and the system shares them out (with a
// quarter of the cores the check outlasted the evaluation and held up the
// writing of the workbook).
CheckOutcome checkDataSet(const DataSetFiles& set, const RecordIndex& clients, const RecordIndex& episodes,
                          const SourceFile& diagDat) {
    return HeldCheck(set, clients, episodes, diagDat, std::max(1u, std::thread::hardware_concurrency())).run();
}

CheckOutcome checkDataSet(const DataSetFiles& set, const SourceFile& kernDat, const SourceFile& betrDat,
                          const SourceFile& diagDat) {
    // The files stay the caller's: the indexes only look at them.
    const auto unowned = [](const SourceFile& file) { return std::shared_ptr<const SourceFile>(std::shared_ptr<void>(), &file); };
    RecordIndex clients, episodes;
    if (auto stopped = RecordIndex::build(unowned(kernDat), false, clients)) return CheckOutcome{set, {}, {}, stopped};
    if (auto stopped = RecordIndex::build(unowned(betrDat), true, episodes)) return CheckOutcome{set, {}, {}, stopped};
    return checkDataSet(set, clients, episodes, diagDat);
}

void checkDataSets(const std::vector<DataSetFiles>& sets,
                   const std::function<bool(std::size_t index, CheckOutcome&& outcome)>& take) {
    const std::size_t atOnce = std::max(1u, std::thread::hardware_concurrency());
    const unsigned threads = threadsFor(std::min(atOnce, sets.size()));
    std::deque<std::future<CheckOutcome>> running;
    std::size_t started = 0;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        for (; started < sets.size() && running.size() < atOnce; ++started)
            running.push_back(std::async(std::launch::async,
                                         [&set = sets[started], threads] { return checked(set, threads); }));
        CheckOutcome outcome = running.front().get();
        running.pop_front();
        // The futures left wait for their checks as they go out of scope.
        if (!take(i, std::move(outcome))) return;
    }
}

const std::filesystem::path& fileOf(const DataSetFiles& set, CheckedFile file) {
    switch (file) {
    case CheckedFile::BetrDat: return set.betrDat;
    case CheckedFile::DiagDat: return set.diagDat;
    case CheckedFile::KernDat: break;
    }
    return set.kernDat;
}

const char* roleName(CheckedFile file) {
    switch (file) {
    case CheckedFile::BetrDat: return "betrDat";
    case CheckedFile::DiagDat: return "diagDat";
    case CheckedFile::KernDat: break;
    }
    return "kernDat";
}

}  // namespace nv
