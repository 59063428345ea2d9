#include "handover/handover.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_map>

#include "base/codec.h"
#include "base/moMain.h"
#include "base/text.h"
#include "dataset/numberedNames.h"
#include "dataset/publishNumbered.h"
#include "dataset/recordReader.h"
#include "dataset/recordWriter.h"
#include "export/moErstelleHeader.h"
#include "platform/platformFiles.h"
#include "platform/secureRandom.h"
#include "platform/stopRequest.h"
#include "records/records.h"

namespace nv {

namespace {

namespace fs = std::filesystem;

// ------------------------------------------------------------------ fields

// What becomes of a field in the handover.
enum class Act : std::uint8_t {
    Empty,    // written empty
    Keep,     // copied
    Client,   // the client's pseudonym
    Episode,  // the episode's pseudonym
    Region,   // the first two digits of a postcode
    MidYear,  // a date as 1 July of its year
};

// The acts of a file's fields in runs of equal acts, so that a long run of
// codes is copied in one piece; after the last run every field is empty.
struct FieldPlan {
    struct Run {
        Act act;
        std::size_t fields;
    };
    std::vector<Run> runs;

    explicit FieldPlan(const std::vector<Act>& acts) {
        for (Act act : acts) {
            // A run of pseudonyms or of one changed field stands alone.
            if (!runs.empty() && runs.back().act == act && (act == Act::Empty || act == Act::Keep)) ++runs.back().fields;
            else runs.push_back({act, 1});
        }
        runs.push_back({Act::Empty, std::numeric_limits<std::size_t>::max()});
    }
};

// The name of field j in a header: row 3, or row 2 where row 3 names none.
std::string fieldName(const Header& header, std::size_t j) {
    const auto at = static_cast<long>(j);
    std::string_view name = getField(header[3], at);
    if (name.empty()) name = getField(header[2], at);
    return lowerCp1252(name);
}

std::size_t namedFields(const Header& header) { return std::max(countFields(header[2]), countFields(header[3])); }

// kernDat keeps the id (as pseudonym), betrao and sex, the region and the
// year of birth; names, street, town, memo and unnamed fields go.
FieldPlan kernPlan() {
    const Header header = buildKernHeader();
    std::vector<Act> acts;
    for (std::size_t j = 1; j <= namedFields(header); ++j) {
        const std::string name = fieldName(header, j);
        Act act = Act::Empty;
        if (name == "kernid") act = Act::Client;
        else if (name == "plz") act = Act::Region;
        else if (name == "gebdatum") act = Act::MidYear;
        else if (name == "betrao" || name == "geschlecht") act = Act::Keep;
        if (static_cast<int>(j) == kernEmptyField || static_cast<int>(j) == kernMemoField) act = Act::Empty;
        acts.push_back(act);
    }
    return FieldPlan(acts);
}

// betrDat and diagDat keep their named codes and dates; their memo fields
// and the fields the header leaves unnamed ("VOID") go.
FieldPlan episodePlan(const Header& header, std::string_view clientName, std::string_view episodeName,
                      int memoField) {
    std::vector<Act> acts;
    for (std::size_t j = 1; j <= namedFields(header); ++j) {
        const std::string name = fieldName(header, j);
        Act act = Act::Keep;
        if (name == clientName) act = Act::Client;
        else if (name == episodeName) act = Act::Episode;
        else if (name.empty() || name == "void" || name.starts_with("memo") || static_cast<int>(j) == memoField)
            act = Act::Empty;
        acts.push_back(act);
    }
    return FieldPlan(acts);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A date d.m.yyyy (day and month of one or two digits) as 01.07.yyyy; empty for anything else.
void appendMidYear(std::string_view date, std::string& out) {
    const std::size_t first = date.find('.'), last = date.rfind('.');
    if (first == std::string_view::npos || first == last || first < 1 || first > 2 || last - first - 1 < 1 ||
        last - first - 1 > 2 || date.size() - last - 1 != 4)
        return;
    for (std::size_t i = 0; i < date.size(); ++i)
        if (i != first && i != last && !isDigit(date[i])) return;
    out += "01.07.";
    out += date.substr(last + 1);
}

// Writes the handover's form of record into out.
void transform(std::string_view record, const FieldPlan& plan, std::int32_t client, std::int32_t episode,
               std::string& out) {
    out.clear();
    const char* p = record.data();
    const char* const end = p + record.size();
    bool first = true;
    char digits[16];
    for (const FieldPlan::Run& run : plan.runs) {
        // The run's fields: [p, runEnd), n of them; more tells whether any follow.
        const char* runEnd = p;
        std::size_t n = 0;
        bool more = true;
        for (;;) {
            while (runEnd < end && *runEnd != fieldSep) ++runEnd;
            ++n;
            if (runEnd == end) {
                more = false;
                break;
            }
            if (n == run.fields) break;
            ++runEnd;
        }
        if (!first) out += fieldSep;
        first = false;
        const std::string_view field(p, static_cast<std::size_t>(runEnd - p));
        switch (run.act) {
        case Act::Keep: out += field; break;
        case Act::Empty: out.append(n - 1, fieldSep); break;
        case Act::Client:
        case Act::Episode: {
            const auto id = run.act == Act::Client ? client : episode;
            out.append(digits, static_cast<std::size_t>(std::to_chars(digits, std::end(digits), id).ptr - digits));
            break;
        }
        case Act::Region:
            if (field.size() >= 2 && isDigit(field[0]) && isDigit(field[1])) out += field.substr(0, 2);
            break;
        case Act::MidYear: appendMidYear(field, out); break;
        }
        if (!more) return;
        p = runEnd + 1;
    }
}

// ------------------------------------------------------------------ pseudonyms

// Draws pseudonyms at random from the system's secure source, each one once.
class PseudonymDraw {
public:
    PseudonymDraw() : taken_((span + 63) / 64) {}

    // Marks a pseudonym as had; false when it was had already.
    bool take(std::int32_t pseudonym) {
        const auto i = static_cast<std::uint32_t>(pseudonym - firstPseudonym);
        std::uint64_t& word = taken_[i / 64];
        const std::uint64_t bit = std::uint64_t{1} << (i % 64);
        if (word & bit) return false;
        word |= bit;
        ++had_;
        return true;
    }

    std::optional<Failure> draw(std::int32_t& pseudonym) {
        // Half the numbers had: drawing would take ever longer.
        if (had_ >= span / 2)
            return Failure{{}, 0, "Die Zahl der Pseudonyme reicht nicht aus: die Zuordnung hält schon " +
                                      groupedNumber(static_cast<long long>(had_)) + " davon."};
        for (;;) {
            if (next_ == random_.size()) {
                if (const int err = secureRandomBytes(random_.data(), sizeof random_))
                    return Failure{{}, 0, "Der Zufallsgenerator des Systems gibt keine Zahlen. " + describeErrno(err)};
                next_ = 0;
            }
            // 27 bits, taken only below the span, so that every pseudonym is as likely.
            const std::uint32_t r = random_[next_++] >> 5;
            if (r >= span) continue;
            pseudonym = firstPseudonym + static_cast<std::int32_t>(r);
            if (take(pseudonym)) return std::nullopt;
        }
    }

private:
    static constexpr std::uint32_t span = lastPseudonym - firstPseudonym + 1;
    std::vector<std::uint64_t> taken_;
    std::size_t had_ = 0;
    std::array<std::uint32_t, 1024> random_{};
    std::size_t next_ = random_.size();
};

// ------------------------------------------------------------------ the merged files

// A record of the merged data set: its pseudonyms and where it stands.
struct Slot {
    std::int32_t client;
    std::int32_t episode;
    std::uint64_t offset;
    std::uint32_t length;
    bool operator<(const Slot& o) const {
        return client != o.client ? client < o.client : episode != o.episode ? episode < o.episode : offset < o.offset;
    }
};

// Hands each record of a file the merge wrote (each ends in CR LF, none holds
// a CR) to take, with its offset in the file.
template <class Take>
std::optional<Failure> eachRecord(std::FILE* file, const fs::path& shown, Take&& take) {
    std::vector<char> buffer(std::size_t{1} << 20);
    std::size_t used = 0;
    std::uint64_t base = 0;  // the offset of buffer[0] in the file
    for (;;) {
        if (auto stopped = stopFailure()) return stopped;
        if (used == buffer.size()) buffer.resize(buffer.size() * 2);
        const std::size_t got = std::fread(buffer.data() + used, 1, buffer.size() - used, file);
        if (got == 0) return std::ferror(file) ? std::optional<Failure>(unreadable(shown, EIO)) : std::nullopt;
        used += got;
        std::size_t pos = 0;
        for (;;) {
            const char* at = buffer.data() + pos;
            const auto* cr = static_cast<const char*>(std::memchr(at, '\r', used - pos));
            if (!cr || cr + 1 >= buffer.data() + used) break;
            const auto length = static_cast<std::size_t>(cr - at);
            if (auto failure = take(base + pos, std::string_view(at, length))) return failure;
            pos += length + 2;
        }
        std::memmove(buffer.data(), buffer.data() + pos, used - pos);
        base += pos;
        used -= pos;
    }
}

// Field n (1-based) of a record, and nothing after it.
std::string_view fieldAt(std::string_view record, int n) {
    std::size_t from = 0;
    for (int i = 1; i < n; ++i) {
        const std::size_t sep = record.find(fieldSep, from);
        if (sep == std::string_view::npos) return {};
        from = sep + 1;
    }
    const std::size_t sep = record.find(fieldSep, from);
    return record.substr(from, sep == std::string_view::npos ? std::string_view::npos : sep - from);
}

std::int32_t idIn(std::string_view text) {
    std::int32_t id = 0;
    std::from_chars(text.data(), text.data() + text.size(), id);
    return id;
}

// The name of a data set's folder, by which the key knows it.
std::string folderName(const DataSetFiles& set) {
    std::error_code ec;
    fs::path folder = fs::absolute(set.kernDat, ec).lexically_normal().parent_path();
    const std::u8string name = folder.filename().u8string();
    return std::string(name.begin(), name.end());
}

std::string dataSetName(const std::vector<DataSetFiles>& sources, std::size_t i) {
    return "Datenmenge " + std::to_string(i + 1) + " (" + displayPath(sources[i].kernDat.parent_path()) + ")";
}

HandoverOutcome handOver(const HandoverRequest& request, mergeProgress& progress) {
    HandoverOutcome outcome;
    progress.showStatus("bei der Arbeit...");
    const auto refuse = [&](Failure failure) {
        progress.showStatus("Bereit");
        outcome.failure = std::move(failure);
        return outcome;
    };
    const auto& sources = request.sources;
    if (sources.empty()) return refuse(Failure{{}, 0, "Bitte mindestens eine Quell-Datenmenge angeben."});
    if (auto failure = filesGivenTwice(sources)) return refuse(std::move(*failure));
    std::vector<std::string> names;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        names.push_back(folderName(sources[i]));
        for (std::size_t earlier = 0; earlier < i; ++earlier)
            if (names[earlier] == names[i])
                return refuse(Failure{{}, 0,
                                      dataSetName(sources, i) + " liegt in einem Ordner desselben Namens wie " +
                                          dataSetName(sources, earlier) +
                                          ". Die Zuordnung kennt eine Datenmenge an ihrem Ordnernamen; bitte einen "
                                          "der beiden Ordner umbenennen."});
    }

    const std::string date = dateStamp(request.today);
    const std::string stem = handoverStem + date, keyStem = keyFileStem + date;
    const fs::path planned =
        request.folder / (request.exactName.empty() ? nextNumberedName(request.folder, stem + "_") : request.exactName);
    const fs::path plannedKey = request.keyFolder / (nextNumberedName(request.keyFolder, keyStem + "_") + ".txt");
    StagingFolder::removeStale(request.folder, {handoverStem, keyFileStem});
    StagingFolder::removeStale(request.keyFolder, {handoverStem, keyFileStem});
    StagingFolder work(request.folder, stem), staging(request.folder, stem), keyStaging(request.keyFolder, keyStem);
    for (const auto& [folder, shown] : {std::pair{&work, planned}, std::pair{&staging, planned},
                                        std::pair{&keyStaging, plannedKey.parent_path()}})
        if (const int err = folder->error())
            return refuse(Failure{{}, 0,
                                  "Der Ordner für die Weitergabe kann nicht angelegt werden. " + describeErrno(err) +
                                      "\rOrdner: " + displayPath(shown),
                                  Failure::Kind::NotStarted});

    // The sources merged as the merge joins them, into the private work folder.
    constexpr std::array<const char*, 3> files = {"kernDat.txt", "betrDat.txt", "diagDat.txt"};
    MergeTally tally;
    std::vector<MergeTally> perSet;
    {
        RecordWriter kernDat(work.createFile(files[0]), planned / files[0]);
        RecordWriter betrDat(work.createFile(files[1]), planned / files[1]);
        RecordWriter diagDat(work.createFile(files[2]), planned / files[2]);
        if (auto failure = mergeSourcesInto(sources, {betrDat, diagDat, kernDat}, tally, progress, request.expected,
                                            &perSet))
            return refuse(std::move(*failure));
        for (RecordWriter* writer : {&betrDat, &diagDat, &kernDat})
            if (auto failure = writer->close()) return refuse(std::move(*failure));
    }

    // The pseudonyms: an earlier key's stay, new ones are drawn.
    KeyTable key = request.previous ? *request.previous : KeyTable{};
    PseudonymDraw draw;
    for (const KeyEntry& entry : key.entries) draw.take(entry.pseudonym);
    std::vector<std::uint32_t> folderOfSet;
    for (const std::string& name : names) folderOfSet.push_back(key.folderIndex(name));
    std::unordered_map<std::int32_t, std::int32_t> clientPseudonyms;
    std::unordered_map<std::string, std::int32_t> episodePseudonyms;
    clientPseudonyms.reserve(tally.clients);
    episodePseudonyms.reserve(tally.episodes);
    // The data set of an id in the merged files, and the id in its own data set.
    const auto original = [&](std::int32_t merged) {
        const auto set = static_cast<std::size_t>(
            std::lower_bound(perSet.begin(), perSet.end() - 1, merged,
                             [](const MergeTally& t, std::int32_t id) { return t.largestId < id; }) -
            perSet.begin());
        return std::pair{set, static_cast<std::int32_t>(merged - perSet[set].offset)};
    };
    const auto pseudonymOf = [&](std::int32_t& slot, std::size_t set, std::int32_t own,
                                 const std::string* episodeId) -> std::optional<Failure> {
        if (const auto earlier = key.find(names[set], own, episodeId)) {
            slot = *earlier;
            ++outcome.keptPseudonyms;
            return std::nullopt;
        }
        if (auto failure = draw.draw(slot)) return failure;
        key.entries.push_back({slot, folderOfSet[set], own, episodeId != nullptr, episodeId ? *episodeId : std::string()});
        ++outcome.newPseudonyms;
        return std::nullopt;
    };
    const auto clientPseudonym = [&](std::int32_t merged, std::int32_t& pseudonym) -> std::optional<Failure> {
        const auto [at, isNew] = clientPseudonyms.try_emplace(merged, 0);
        if (isNew) {
            const auto [set, own] = original(merged);
            if (auto failure = pseudonymOf(at->second, set, own, nullptr)) return failure;
        }
        pseudonym = at->second;
        return std::nullopt;
    };
    std::string episodeKey;
    const auto episodePseudonym = [&](std::int32_t merged, std::string_view episode,
                                      std::int32_t& pseudonym) -> std::optional<Failure> {
        episodeKey.assign(reinterpret_cast<const char*>(&merged), sizeof merged);
        episodeKey += episode;
        const auto [at, isNew] = episodePseudonyms.try_emplace(episodeKey, 0);
        if (isNew) {
            const auto [set, own] = original(merged);
            const std::string episodeId = cp1252ToUtf8(episode);
            if (auto failure = pseudonymOf(at->second, set, own, &episodeId)) return failure;
        }
        pseudonym = at->second;
        return std::nullopt;
    };

    const std::array<FieldPlan, 3> plans = {kernPlan(), episodePlan(buildBetrHeader(""), "kernid", "betrid", betrMemoField),
                                            episodePlan(buildDiagHeader(), "fallnr", "betrnr", 0)};
    RecordWriter kernOut(staging.createFile(files[0]), planned / files[0]);
    RecordWriter betrOut(staging.createFile(files[1]), planned / files[1]);
    RecordWriter diagOut(staging.createFile(files[2]), planned / files[2]);
    const std::array<RecordWriter*, 3> outs = {&kernOut, &betrOut, &diagOut};
    std::string record, written;
    for (std::size_t f = 0; f < files.size(); ++f) {
        const fs::path shown = planned / files[f];
        std::FILE* merged = work.openForReading(files[f]);
        if (!merged) return refuse(unreadable(shown, errno));
        std::setvbuf(merged, nullptr, _IONBF, 0);
        std::vector<Slot> slots;
        slots.reserve(f == 0 ? tally.clients : tally.episodes);
        const bool clients = f == 0;
        auto failure = eachRecord(merged, shown, [&](std::uint64_t offset, std::string_view view) -> std::optional<Failure> {
            Slot slot{0, 0, offset, static_cast<std::uint32_t>(view.size())};
            const std::int32_t id = idIn(fieldAt(view, clients ? 2 : 1));
            if (auto failure = clientPseudonym(id, slot.client)) return failure;
            if (!clients)
                if (auto failure = episodePseudonym(id, fieldAt(view, 2), slot.episode)) return failure;
            slots.push_back(slot);
            return std::nullopt;
        });
        std::sort(slots.begin(), slots.end());
        for (std::size_t i = 0; i < slots.size() && !failure; ++i) {
            const Slot& slot = slots[i];
            record.resize(slot.length);
            if (!readFileAt(merged, slot.offset, record.data(), slot.length)) failure = unreadable(shown, EIO);
            else {
                transform(record, plans[f], slot.client, slot.episode, written);
                outs[f]->append(written);
            }
        }
        std::fclose(merged);
        if (failure) return refuse(std::move(*failure));
        if (clients) outcome.clients = slots.size();
        else if (f == 1) outcome.episodes = slots.size();
    }
    for (RecordWriter* writer : outs)
        if (auto failure = writer->close(true)) return refuse(std::move(*failure));

    // The key, in the order of its pseudonyms.
    std::sort(key.entries.begin(), key.entries.end(),
              [](const KeyEntry& a, const KeyEntry& b) { return a.pseudonym < b.pseudonym; });
    constexpr const char* keyName = "zuordnung.txt";
    RecordWriter keyOut(keyStaging.createFile(keyName), plannedKey);
    keyOut.append(keyFileTag);
    for (const KeyEntry& entry : key.entries) keyOut.append(keyFileLine(key, entry));
    if (auto failure = keyOut.close(true)) return refuse(std::move(*failure));
    for (StagingFolder* folder : {&staging, &keyStaging})
        if (const int err = folder->syncFolder())
            return refuse(Failure{displayPath(folder == &staging ? planned : plannedKey.parent_path()), 0,
                                  "Der Ordner kann nicht geschrieben werden. " + describeErrno(err)});
    if (auto stopped = stopFailure()) return refuse(std::move(*stopped));

    const PublishedName keyPublished = publishUnderNextNumber(
        request.keyFolder, keyStem + "_", ".txt", [&](const std::string& name) { return keyStaging.publishFileAs(keyName, name); });
    if (keyPublished.error)
        return refuse(Failure{{}, 0, "Die Zuordnung kann nicht abgelegt werden. " + describeErrno(keyPublished.error) +
                                         "\rDatei: " + displayPath(plannedKey)});
    const auto publish = [&](const std::string& name) { return staging.publishAs(name); };
    const PublishedName published = request.exactName.empty()
                                        ? publishUnderNextNumber(request.folder, stem + "_", "", publish)
                                        : publishExactly(request.exactName, publish);
    if (published.error) {
        // A key without its handover would only be a list of the clients.
        std::error_code ec;
        fs::remove(request.keyFolder / keyPublished.name, ec);
        const std::string why = published.error == ESTALE
                                    ? "Der Arbeitsordner wurde während der Arbeit von außen umbenannt oder ersetzt; "
                                      "das Ergebnis wurde nicht abgelegt."
                                    : "Die Weitergabe kann nicht abgelegt werden. " + describeErrno(published.error);
        return refuse(Failure{{}, 0, why + "\rOrdner: " + displayPath(planned)});
    }
    progress.showStatus("Bereit");
    const fs::path folder = request.folder / published.name;
    outcome.result = DataSetFiles{folder / files[0], folder / files[1], folder / files[2]};
    outcome.keyFile = request.keyFolder / keyPublished.name;
    return outcome;
}

}  // namespace

HandoverOutcome makeHandover(const HandoverRequest& request, mergeProgress& progress) {
    ShortageFailures shortage("Der Arbeitsspeicher reicht für die Weitergabe nicht aus.");
    HandoverOutcome outcome;
    try {
        return handOver(request, progress);
    } catch (const std::bad_alloc&) {
        outcome.failure = std::move(shortage.memory);
    }
    try {
        progress.showStatus("Bereit");
    } catch (const std::bad_alloc&) {  // the status stays; the outcome says it all
    }
    return outcome;
}

}  // namespace nv
