#include "check/dataCheck.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <limits>
#include <span>
#include <string_view>
#include <thread>

#include "base/codec.h"
#include "base/moMain.h"
#include "check/keyTable.h"
#include "dataset/recordReader.h"
#include "dataset/sourceFile.h"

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

// The records of a file already read whole, handed out as a reader would.
class HeldRecords {
public:
    explicit HeldRecords(const SourceFile& file) : file_(file) {}
    bool next(string_view& record) {
        if (next_ == file_.records()) return false;
        record = file_.record(next_++);
        return true;
    }
    std::size_t lineNumber() const { return next_; }
    std::optional<Failure> failure() const { return std::nullopt; }
    std::size_t records() const { return file_.records(); }

private:
    const SourceFile& file_;
    std::size_t next_ = 0;
};

// How many records a file holds, told after its first records were read, so
// that a table can be given its room once instead of growing as the keys come.
// A file read whole knows; for one read in blocks it is the file's size
// divided by the length of a record so far, a little generously, but no more
// than one record in 24 bytes, so that a few short records at the start do not
// claim room for far more keys than come (the table grows if more do).
constexpr std::size_t sampleRecords = 4096;

std::size_t expectedRecords(const HeldRecords& reader, std::uintmax_t) { return reader.records(); }

std::size_t expectedRecords(const RecordReader& reader, std::uintmax_t sampleBytes) {
    const double size = static_cast<double>(reader.stamp().size);
    const double perRecord = static_cast<double>(sampleBytes) / static_cast<double>(sampleRecords);
    return static_cast<std::size_t>(std::min(size / perRecord * 1.05, size / 24));
}

// Counts the bytes of the first records, with their line ends, and gives the
// table its room once they are counted.
class Sizer {
public:
    template <class Records, class Table>
    void after(string_view record, const Records& reader, Table& table) {
        if (seen_ >= sampleRecords) return;
        bytes_ += record.size() + 2;
        if (++seen_ == sampleRecords) table.reserve(expectedRecords(reader, bytes_));
    }

private:
    std::size_t seen_ = 0;
    std::uintmax_t bytes_ = 0;
};

class Check {
public:
    explicit Check(const DataSetFiles& files) { outcome_.files = files; }

    CheckOutcome run() {
        RecordReader kern(outcome_.files.kernDat, "kernDat");
        if (clientPass(kern)) {
            RecordReader betr(outcome_.files.betrDat, "betrDat");
            if (episodePass(betr)) {
                RecordReader diag(outcome_.files.diagDat, "diagDat");
                if (diagnosisPass(diag)) episodesWithoutDiagnosis();
            }
        }
        return sorted();
    }

    CheckOutcome run(const SourceFile& kernDat, const SourceFile& betrDat, const SourceFile& diagDat) {
        HeldRecords kern(kernDat), betr(betrDat), diag(diagDat);
        if (clientPass(kern) && episodePass(betr) && diagnosisPass(diag)) episodesWithoutDiagnosis();
        return sorted();
    }

private:
    CheckOutcome sorted() {
        std::stable_sort(outcome_.findings.begin(), outcome_.findings.end(), [](const Finding& a, const Finding& b) {
            return a.file != b.file ? a.file < b.file : a.line < b.line;
        });
        return std::move(outcome_);
    }

    void add(CheckedFile file, std::size_t line, string_view client, string_view episode, std::string text) {
        outcome_.findings.push_back({file, line, std::string(client), std::string(episode), std::move(text)});
    }

    template <class Records>
    bool finish(const Records& reader) {
        if (!reader.failure()) return true;
        outcome_.failure = reader.failure();
        return false;
    }

    template <class Records>
    bool clientPass(Records& reader) {
        string_view record;
        std::array<string_view, birthField> fields;
        DataSetCounts& counts = outcome_.counts;
        Sizer sizer;
        while (reader.next(record)) {
            ++counts.clients;
            sizer.after(record, reader, clients_);
            leadingFields(record, fields);
            const string_view id = fields[1], birthText = fields[birthField - 1];
            const std::size_t line = reader.lineNumber();
            if (const auto number = clientNumber(id)) {
                counts.smallestId = std::min(counts.smallestId.value_or(*number), *number);
                counts.largestId = std::max(counts.largestId.value_or(*number), *number);
            }
            const std::int32_t birth = parseDate(birthText);
            if (birth == noDate)
                add(CheckedFile::KernDat, line, id, {},
                    birthText.empty() ? "Geburtsdatum (Feld 10) fehlt"
                                      : "Geburtsdatum (Feld 10) " + quoted(birthText) + " ist kein Datum TT.MM.JJJJ");
            const auto [client, added] = clients_.insert(id, {}, false);
            if (added) *client = Client{storedLine(line), birth};
            else add(CheckedFile::KernDat, line, id, {},
                     "Klientennummer steht doppelt (zuerst in Zeile " + std::to_string(client->line) + ")");
        }
        return finish(reader);
    }

    template <class Records>
    bool episodePass(Records& reader) {
        string_view record;
        std::array<string_view, endField> fields;
        Sizer sizer;
        while (reader.next(record)) {
            ++outcome_.counts.episodes;
            sizer.after(record, reader, episodes_);
            leadingFields(record, fields);
            const string_view id = fields[0], episodeId = fields[1];
            const std::size_t line = reader.lineNumber();
            const auto finding = [&](std::string text) { add(CheckedFile::BetrDat, line, id, episodeId, std::move(text)); };

            // The two tables' slots are fetched while the dates are read.
            clients_.prefetch(id, {}, false);
            episodes_.prefetch(id, episodeId, true);
            const string_view beginText = fields[beginField - 1], endText = fields[endField - 1];
            const std::int32_t begin = parseDate(beginText);
            const std::int32_t end = endText.empty() ? noDate : parseDate(endText);

            const Client* client = clients_.find(id, {}, false);
            if (!client) finding("Klient fehlt in kernDat");
            const auto [episode, added] = episodes_.insert(id, episodeId, true);
            if (added) *episode = Episode{storedLine(line), 0};
            else finding("Betreuung steht doppelt (zuerst in Zeile " + std::to_string(episode->line) + ")");

            if (begin == noDate)
                finding(beginText.empty() ? "Betreuungsbeginn (Feld 3) fehlt"
                                          : "Betreuungsbeginn (Feld 3) " + quoted(beginText) +
                                                " ist kein Datum TT.MM.JJJJ");
            if (!endText.empty() && end == noDate)
                finding("Betreuungsende (Feld 4) " + quoted(endText) + " ist kein Datum TT.MM.JJJJ");
            if (begin != noDate && end != noDate && end < begin)
                finding("Betreuungsende " + dateText(end) + " liegt vor dem Beginn " + dateText(begin));
            if (client && begin != noDate && client->birth != noDate && client->birth > begin)
                add(CheckedFile::KernDat, client->line, id, episodeId,
                    "Geburtsdatum " + dateText(client->birth) + " liegt nach dem Betreuungsbeginn " +
                        dateText(begin) + " (betrDat Zeile " + std::to_string(line) + ")");
        }
        return finish(reader);
    }

    template <class Records>
    bool diagnosisPass(Records& reader) {
        string_view record;
        std::array<string_view, 2> fields;
        while (reader.next(record)) {
            ++outcome_.counts.diagnoses;
            leadingFields(record, fields);
            const string_view id = fields[0], episodeId = fields[1];
            const std::size_t line = reader.lineNumber();
            const auto finding = [&](std::string text) { add(CheckedFile::DiagDat, line, id, episodeId, std::move(text)); };

            // The two tables' slots are fetched while the flags are sought.
            episodes_.prefetch(id, episodeId, true);
            clients_.prefetch(id, {}, false);
            std::array<int, groupCount> flagged;  // the groups flagged, in ascending order
            const int flags = flaggedGroups(record, flagged);

            std::uint32_t firstLine = 0;
            if (Episode* episode = episodes_.find(id, episodeId, true)) {
                if (episode->diagLine == 0) episode->diagLine = storedLine(line);
                else firstLine = episode->diagLine;
            } else {
                finding("Betreuung fehlt in betrDat");
                const auto [stray, added] = strays_.insert(id, episodeId, true);
                if (added) stray->line = storedLine(line);
                else firstLine = stray->line;
            }
            if (!clients_.find(id, {}, false)) finding("Klient fehlt in kernDat");
            if (firstLine != 0) finding("Betreuung steht doppelt (zuerst in Zeile " + std::to_string(firstLine) + ")");

            if (flags == 0) finding("Keine Hauptdiagnose markiert");
            else if (flags > 1) {
                const auto name = [&](int i) {
                    return cp1252ToUtf8(substanceList()[static_cast<std::size_t>(flagged[static_cast<std::size_t>(i)])]);
                };
                std::string names = name(0);
                for (int i = 1; i < flags; ++i) names += ", " + name(i);
                finding("Mehr als eine Hauptdiagnose markiert (" + names + "); „Auswertung“ zeigt " + name(0));
            }
        }
        return finish(reader);
    }

    // Episodes that no diagDat record names, at their betrDat line.
    void episodesWithoutDiagnosis() {
        episodes_.forEach(true, [&](const std::string& id, const std::string& episodeId, const Episode& episode) {
            if (episode.diagLine == 0)
                add(CheckedFile::BetrDat, episode.line, id, episodeId,
                    "Betreuung hat keinen Eintrag in diagDat und fehlt daher in „Auswertung“");
        });
    }

    CheckOutcome outcome_;
    KeyTable<Client> clients_;
    KeyTable<Episode> episodes_;
    KeyTable<Stray> strays_;
};

}  // namespace

CheckOutcome checkDataSet(const DataSetFiles& set) { return Check(set).run(); }

CheckOutcome checkDataSet(const DataSetFiles& set, const SourceFile& kernDat, const SourceFile& betrDat,
                          const SourceFile& diagDat) {
    return Check(set).run(kernDat, betrDat, diagDat);
}

void checkDataSets(const std::vector<DataSetFiles>& sets,
                   const std::function<bool(std::size_t index, CheckOutcome&& outcome)>& take) {
    const std::size_t atOnce = std::max(1u, std::thread::hardware_concurrency());
    std::deque<std::future<CheckOutcome>> running;
    std::size_t started = 0;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        for (; started < sets.size() && running.size() < atOnce; ++started)
            running.push_back(std::async(std::launch::async, [&set = sets[started]] { return checkDataSet(set); }));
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
