#include "merge/mergeEngine.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <iterator>
#include <limits>
#include <new>
#include <system_error>

#include "base/moMain.h"
#include "base/pathText.h"
#include "base/text.h"
#include "base/codec.h"
#include "dataset/numberedNames.h"
#include "platform/platformFiles.h"
#include "dataset/publishNumbered.h"
#include "dataset/recordHash.h"
#include "dataset/recordReader.h"
#include "dataset/recordWriter.h"
#include "platform/stopRequest.h"

namespace nv {

namespace {

std::string quoted(std::string_view bytes) { return quotedRecordText(bytes); }

// The digits of a renumbered id, alone or after a field separator, in a
// buffer of their own that the next id overwrites.
class IdText {
public:
    std::string_view withSepBefore(std::int32_t id) {
        digits_[0] = fieldSep;
        return {digits_, static_cast<std::size_t>(std::to_chars(digits_ + 1, std::end(digits_), id).ptr - digits_)};
    }
    std::string_view alone(std::int32_t id) {
        return {digits_, static_cast<std::size_t>(std::to_chars(digits_, std::end(digits_), id).ptr - digits_)};
    }

private:
    char digits_[16];
};

std::string offsetRefusal(std::string_view text, int field, std::int64_t offset) {
    return "Die Klientennummer (Feld " + std::to_string(field) + ") " + quoted(text) + " ergibt, um " +
           std::to_string(offset) + " erhöht, eine Zahl außerhalb des Zahlenbereichs von -2147483648 bis 2147483647.";
}

// One pass over the three files of a data set, raising every client id by
// offset. The offset keeps the data set's ids above those of the earlier data
// sets only for ids of at least `lowest`. On the first try a smaller id, or an
// id that the offset takes beyond the 32-bit range, means that the offset may
// be too small: nothing more is written, and the rest of the files is only
// read for the data set's smallest id, from which the caller sets the offset
// of a second pass. On the second pass a smaller id than the first pass found
// means that a file changed between the two, and the merge stops.
class Pass {
public:
    // print, when given, takes what the pass reads of the data set; a second
    // pass reads the same records and is given none.
    Pass(std::int64_t offset, std::int32_t lowest, bool firstTry, std::int32_t largestSoFar, DataSetPrint* print)
        : offset_(offset), lowest_(lowest), firstTry_(firstTry), largest_(largestSoFar), print_(print) {}

    // What a record loop keeps at hand while it reads one file: the ids the
    // pass writes, and the smallest and largest seen and the records written
    // so far. Plain values, so that the loop holds them in registers; the loop
    // hands them back with done().
    struct Ids {
        std::int32_t lowest, highest;  // the ids that the offset fits; none once the pass only scans
        std::int64_t offset;
        std::int32_t smallest, largest;  // the smallest id read, the largest id written
        std::size_t written = 0;

        // The new id, or nothing when old is not one that the offset fits.
        std::optional<std::int32_t> renumber(std::int32_t old) {
            smallest = std::min(smallest, old);
            if (old < lowest || old > highest) [[unlikely]]
                return std::nullopt;
            const auto id = static_cast<std::int32_t>(old + offset);
            largest = std::max(largest, id);
            return id;
        }
        // The pass only scans from here on.
        void close() {
            lowest = std::numeric_limits<std::int32_t>::max();
            highest = std::numeric_limits<std::int32_t>::min();
        }
    };
    Ids ids() const {
        Ids ids{lowest_, std::numeric_limits<std::int32_t>::max(), offset_, smallest_, largest_};
        // The ids that stay within 32 bits when raised; the offset is never negative.
        const std::int64_t highest = std::int64_t{std::numeric_limits<std::int32_t>::max()} - offset_;
        if (scanning_ || highest < lowest_) ids.close();
        else ids.highest = static_cast<std::int32_t>(highest);
        return ids;
    }
    void done(const Ids& ids) {
        smallest_ = ids.smallest;
        largest_ = ids.largest;
    }

    // Takes the id old that Ids::renumber did not fit, as text in field
    // `field` of line `line` of source. Returns why the merge stops, or
    // nothing when it goes on, only scanning from now on.
    std::optional<Failure> misfit(std::int32_t old, std::string_view text, int field,
                                  const std::filesystem::path& source, std::size_t line) {
        if (scanning_) return std::nullopt;
        if (old >= lowest_) {  // beyond the range
            Failure outOfRange{displayPath(source), line, offsetRefusal(text, field, offset_)};
            if (!firstTry_) return outOfRange;
            tooLarge_ = std::move(outOfRange);
        } else if (!firstTry_) {
            return changedWhileRead(source);
        }
        scanning_ = true;
        return std::nullopt;
    }

    std::int64_t offset() const { return offset_; }
    std::int32_t smallest() const { return smallest_; }  // the smallest id read
    std::int32_t largest() const { return largest_; }    // the largest id written, or the largest before the data set
    // First try only: whether the offset was found not to fit, and the first
    // id that it took beyond the range, if that was the reason.
    bool scanning() const { return scanning_; }
    const std::optional<Failure>& tooLarge() const { return tooLarge_; }

    std::size_t clients = 0;   // client records written
    std::size_t episodes = 0;  // care-episode records written

    DataSetPrint* print() const { return print_; }

private:
    std::int64_t offset_;
    std::int32_t lowest_;
    bool firstTry_;
    std::int32_t smallest_ = std::numeric_limits<std::int32_t>::max();
    std::int32_t largest_;
    bool scanning_ = false;
    std::optional<Failure> tooLarge_;
    DataSetPrint* print_;
};

// What a record loop learns for the data set's print: the running hash of
// the file, and the hash of each record apart from its ids, kept in a vector
// of the loop's own while it runs.
class FilePrint {
public:
    FilePrint(DataSetPrint* print, std::size_t file, std::vector<std::uint64_t>* records)
        : print_(print), file_(file), keep_(print ? records : nullptr) {}

    // A record as ids, the fields the merge writes anew, and rest, what it copies.
    void add(std::string_view ids, std::string_view rest) {
        if (!print_) return;
        const std::uint64_t restHash = hashBytes(rest);
        hash_ = addRecordHash(addRecordHash(hash_, hashBytes(ids)), restHash);
        if (keep_) records_.push_back(restHash);
    }
    // At the file's end: its size when it was opened.
    void done(const RecordReader& reader) {
        if (!print_) return;
        print_->sizes[file_] = reader.stamp().size;
        print_->hashes[file_] = hash_;
        if (keep_) *keep_ = std::move(records_);
    }

private:
    DataSetPrint* print_;
    std::size_t file_;
    std::vector<std::uint64_t>* keep_;
    std::uint64_t hash_ = 0;
    std::vector<std::uint64_t> records_;
};

// A source whose stamp is no longer the one a look before the merge found
// has changed since: the merge refuses it.
std::optional<Failure> changedSince(const RecordReader& reader, const std::filesystem::path& source,
                                    const FileStamp* expected) {
    if (!expected || reader.failure() || reader.stamp() == *expected) return std::nullopt;
    return changedWhileRead(source);
}

// Copies the client records of one data set, renumbered, to the target kernDat.
std::optional<Failure> mergeClients(const std::filesystem::path& source, RecordSink& writer, Pass& pass,
                                    const FileStamp* expected) {
    if (writer.failure()) return writer.failure();
    RecordReader reader(source, "kernDat");
    if (auto changed = changedSince(reader, source, expected)) return changed;
    std::string_view view;
    IdText id;
    Pass::Ids ids = pass.ids();
    FilePrint print(pass.print(), 0, pass.print() ? &pass.print()->clients : nullptr);
    while (reader.next(view)) {
        const auto fail = [&](std::string reason) { return Failure{displayPath(source), reader.lineNumber(), reason}; };
        if (view.empty()) return fail(emptyRecordRefusal(2));
        const std::size_t first = view.find(fieldSep);
        const std::size_t second = first == std::string_view::npos ? first : view.find(fieldSep, first + 1);
        const std::string_view field2 =
            first == std::string_view::npos ? std::string_view{}
                                            : view.substr(first + 1, second == std::string_view::npos
                                                                         ? std::string_view::npos
                                                                         : second - first - 1);
        // Field 1 is written empty; fields 3 onward follow unchanged. A record
        // with no field 3 gets nothing after its id.
        const std::string_view tail = second == std::string_view::npos ? std::string_view{} : view.substr(second);
        print.add(view.substr(0, view.size() - tail.size()), tail);
        const ClientId old = parseClientId(field2);
        if (old.error != ClientId::Error::None) return fail(clientIdRefusal(old, field2, 2));
        const auto renumbered = ids.renumber(old.value);
        if (!renumbered) {
            if (auto stop = pass.misfit(old.value, field2, 2, source, reader.lineNumber())) return stop;
            ids.close();
            continue;
        }

        if (!writer.append(id.withSepBefore(*renumbered), tail)) break;
        ++ids.written;
    }
    pass.done(ids);
    pass.clients += ids.written;
    if (reader.failure()) return reader.failure();
    print.done(reader);
    return writer.failure();
}

// Copies care-episode or diagnosis records with field 1 renumbered; count
// tells whether they are the care episodes that the pass counts.
std::optional<Failure> mergeEpisodes(const std::filesystem::path& source, std::string_view role, RecordSink& writer,
                                     Pass& pass, bool count, const FileStamp* expected) {
    if (writer.failure()) return writer.failure();
    RecordReader reader(source, role);
    if (auto changed = changedSince(reader, source, expected)) return changed;
    std::string_view view;
    IdText id;
    Pass::Ids ids = pass.ids();
    // The print keeps the care-episode records, not the diagnoses.
    FilePrint print(pass.print(), count ? 1 : 2, count && pass.print() ? &pass.print()->episodes : nullptr);
    while (reader.next(view)) {
        const auto fail = [&](std::string reason) { return Failure{displayPath(source), reader.lineNumber(), reason}; };
        if (view.empty()) return fail(emptyRecordRefusal(1));
        const std::size_t sep = view.find(fieldSep);
        if (sep == std::string_view::npos)
            return fail("Die Zeile enthält kein Feldtrennzeichen „·“.");
        const std::string_view head = view.substr(0, sep);
        print.add(head, view.substr(sep));
        const ClientId old = parseClientId(head);
        if (old.error != ClientId::Error::None) return fail(clientIdRefusal(old, head, 1));
        const auto renumbered = ids.renumber(old.value);
        if (!renumbered) {
            if (auto stop = pass.misfit(old.value, head, 1, source, reader.lineNumber())) return stop;
            ids.close();
            continue;
        }

        if (!writer.append(id.alone(*renumbered), view.substr(sep))) break;
        ++ids.written;
    }
    pass.done(ids);
    if (count) pass.episodes += ids.written;
    if (reader.failure()) return reader.failure();
    print.done(reader);
    return writer.failure();
}

std::optional<Failure> mergePass(const DataSetFiles& source, const MergeWriters& targets, Pass& pass,
                                 const SourceStamps* expected) {
    const auto stamp = [&](const FileStamp SourceStamps::*file) { return expected ? &(expected->*file) : nullptr; };
    if (auto failure = mergeClients(source.kernDat, targets.kernDat, pass, stamp(&SourceStamps::kernDat))) return failure;
    if (auto failure = mergeEpisodes(source.betrDat, "betrDat", targets.betrDat, pass, true, stamp(&SourceStamps::betrDat)))
        return failure;
    return mergeEpisodes(source.diagDat, "diagDat", targets.diagDat, pass, false, stamp(&SourceStamps::diagDat));
}

}  // namespace

std::string buildOutputFolderName(const std::filesystem::path& programFolder, std::chrono::year_month_day today) {
    return nextNumberedName(programFolder, "mergedDB-" + dateStamp(today) + "_");
}

std::string folderOfPath(std::string_view path) {
    const std::size_t last = path.find_last_of("\\/:");
    return last == std::string_view::npos ? std::string() : std::string(path.substr(0, last));
}

std::optional<Failure> mergeOneDataSet(const DataSetFiles& source, const MergeWriters& targets, MergeTally& tally,
                                       DataSetPrint* print, const SourceStamps* expected) {
    constexpr std::int32_t anyId = std::numeric_limits<std::int32_t>::min();
    const bool first = tally.dataSets == 0;
    // Ids of 1 or more, as the documentation system gives them, need no more
    // than the largest id so far: the common case takes one pass.
    Pass pass(first ? 0 : tally.largestId, first ? anyId : 1, true, tally.largestId, print);
    const std::uint64_t betrDatAt = targets.betrDat.appended(), diagDatAt = targets.diagDat.appended(),
                        kernDatAt = targets.kernDat.appended();
    if (auto failure = mergePass(source, targets, pass, expected)) return failure;
    if (pass.scanning()) {
        if (pass.smallest() >= 1) return pass.tooLarge();
        // Ids below 1: what the data set wrote is taken back and written
        // again with its smallest id raised to one above the largest so far.
        for (const auto& [writer, at] : {std::pair{&targets.betrDat, betrDatAt}, std::pair{&targets.diagDat, diagDatAt},
                                         std::pair{&targets.kernDat, kernDatAt}})
            if (!writer->takeBack(at)) return writer->failure();
        const std::int32_t smallest = pass.smallest();
        pass = Pass(std::int64_t{tally.largestId} + 1 - smallest, smallest, false, tally.largestId, nullptr);
        if (auto failure = mergePass(source, targets, pass, expected)) return failure;
    }
    tally.largestId = pass.largest();
    tally.offset = pass.offset();
    tally.clients += pass.clients;
    tally.episodes += pass.episodes;
    ++tally.dataSets;
    return std::nullopt;
}

namespace {

// A data set as the merge's refusals name it: its number and the folder of its kernDat.
std::string dataSetName(const std::vector<DataSetFiles>& sources, std::size_t i) {
    return "Datenmenge " + std::to_string(i + 1) + " (" + displayPath(sources[i].kernDat.parent_path()) + ")";
}

constexpr const char* onlyOnce = " Eine Datenmenge darf nur einmal zusammengeführt werden.";

// Whether every client and care-episode record of part stands in whole.
// Sorts the records of whole.
bool repeats(const DataSetPrint& part, DataSetPrint& whole) {
    if (part.clients.empty() && part.episodes.empty()) return false;
    // A first record that whole lacks tells most pairs apart without sorting anything.
    const std::uint64_t probe = part.clients.empty() ? part.episodes.front() : part.clients.front();
    const std::vector<std::uint64_t>& probed = part.clients.empty() ? whole.episodes : whole.clients;
    if (std::find(probed.begin(), probed.end(), probe) == probed.end()) return false;
    const auto within = [](const std::vector<std::uint64_t>& records, std::vector<std::uint64_t>& all) {
        std::sort(all.begin(), all.end());
        return std::all_of(records.begin(), records.end(),
                           [&](std::uint64_t r) { return std::binary_search(all.begin(), all.end(), r); });
    };
    return within(part.clients, whole.clients) && within(part.episodes, whole.episodes);
}

// Why the data sets, as the merge has read them, are not different data
// sets: two hold the same bytes, or one repeats the clients and care
// episodes of another, as a merged data set and one of its sources do.
std::optional<Failure> dataSetRepeated(const std::vector<DataSetFiles>& sources, std::vector<DataSetPrint>& prints) {
    const auto holdsAny = [](const DataSetPrint& p) { return p.sizes[0] + p.sizes[1] + p.sizes[2] > 0; };
    for (std::size_t later = 1; later < prints.size(); ++later)
        for (std::size_t earlier = 0; earlier < later; ++earlier) {
            const DataSetPrint &a = prints[earlier], &b = prints[later];
            if (holdsAny(b) && std::equal(std::begin(a.sizes), std::end(a.sizes), std::begin(b.sizes)) &&
                std::equal(std::begin(a.hashes), std::end(a.hashes), std::begin(b.hashes)))
                return Failure{{}, 0,
                               dataSetName(sources, later) + " ist dieselbe wie " + dataSetName(sources, earlier) +
                                   ": ihre Dateien haben denselben Inhalt." + onlyOnce};
        }
    for (std::size_t part = 0; part < prints.size(); ++part)
        for (std::size_t whole = 0; whole < prints.size(); ++whole)
            if (part != whole && repeats(prints[part], prints[whole]))
                return Failure{{}, 0,
                               dataSetName(sources, part) + " wiederholt die Klienten und Betreuungen von " +
                                   dataSetName(sources, whole) +
                                   ": jeder ihrer Klienten und jede ihrer Betreuungen steht dort schon. Wurde eine "
                                   "zusammengeführte Datenmenge mit einer ihrer Quellen gewählt?" + onlyOnce};
    return std::nullopt;
}

}  // namespace

std::optional<Failure> mergeSourcesInto(const std::vector<DataSetFiles>& sources, const MergeWriters& targets,
                                        MergeTally& tally, mergeProgress& progress,
                                        const std::vector<SourceStamps>& expected, std::vector<MergeTally>* perSet) {
    const int n = static_cast<int>(sources.size());
    progress.startProgress(n);
    std::vector<DataSetPrint> prints(sources.size());
    for (int i = 1; i <= n; ++i) {
        progress.markDataSet(i);
        progress.setProgress(i);
        const auto at = static_cast<std::size_t>(i - 1);
        if (auto failure = mergeOneDataSet(sources[at], targets, tally, &prints[at],
                                           at < expected.size() ? &expected[at] : nullptr))
            return failure;
        if (perSet) perSet->push_back(tally);
    }
    return dataSetRepeated(sources, prints);
}

namespace {

MergeOutcome mergeAll(const std::vector<DataSetFiles>& sources, const std::filesystem::path& programFolder,
                      std::chrono::year_month_day today, mergeProgress& progress, const std::string& exactName,
                      const std::vector<SourceStamps>& expected, const PublishGate& mayPublish) {
    MergeOutcome outcome;
    if (sources.size() < 2) {
        outcome.failure = Failure{{}, 0, {}, Failure::Kind::TooFewDataSets};
        return outcome;
    }
    progress.showStatus("bei der Arbeit...");

    const auto refuse = [&](Failure failure) {
        progress.showStatus("Bereit");
        outcome.failure = std::move(failure);
        return outcome;
    };
    if (auto failure = filesGivenTwice(sources)) return refuse(std::move(*failure));
    // Messages name the folder as it would be called, not the hidden staging folder.
    StagedResult result(programFolder, "mergedDB-" + dateStamp(today), "", exactName, {"mergedDB-", "export-"});
    const std::filesystem::path& planned = result.planned();
    StagingFolder& staging = result.staging();
    if (const int err = result.error())
        return refuse(Failure{{}, 0,
                              "Der Ordner für die zusammengeführte Datenmenge kann nicht angelegt werden. " +
                                  describeErrno(err) + "\rOrdner: " + displayPath(planned),
                              Failure::Kind::NotStarted});

    RecordWriter betrDat(staging.createFile("betrDat.txt"), planned / "betrDat.txt");
    RecordWriter diagDat(staging.createFile("diagDat.txt"), planned / "diagDat.txt");
    RecordWriter kernDat(staging.createFile("kernDat.txt"), planned / "kernDat.txt");
    const MergeWriters targets{betrDat, diagDat, kernDat};
    MergeTally tally;
    // On a refusal the staging folder goes with everything in it.
    if (auto failure = mergeSourcesInto(sources, targets, tally, progress, expected)) return refuse(std::move(*failure));
    for (RecordWriter* writer : {&betrDat, &diagDat, &kernDat})
        if (auto failure = writer->close(true)) return refuse(std::move(*failure));
    if (const int err = staging.syncFolder())
        return refuse(Failure{displayPath(planned), 0, "Der Ordner kann nicht geschrieben werden. " + describeErrno(err)});
    // A request to end that came while the files went onto the disk still
    // keeps the result from appearing.
    if (auto stopped = stopFailure()) return refuse(std::move(*stopped));
    if (mayPublish)
        if (auto refused = mayPublish()) return refuse(std::move(*refused));

    const PublishedName published = result.publish();
    if (published.error) {
        const std::string why = published.error == ESTALE
                                    ? "Der Arbeitsordner wurde während des Zusammenführens von außen umbenannt oder "
                                      "ersetzt; das Ergebnis wurde nicht abgelegt."
                                    : "Die zusammengeführte Datenmenge kann nicht abgelegt werden. " +
                                          describeErrno(published.error);
        return refuse(Failure{{}, 0, why + "\rOrdner: " + displayPath(planned)});
    }

    progress.showStatus("Bereit");
    const std::filesystem::path folder = result.pathOf(published.name);
    outcome.result = DataSetFiles{folder / "kernDat.txt", folder / "betrDat.txt", folder / "diagDat.txt"};
    outcome.clients = tally.clients;
    outcome.episodes = tally.episodes;
    return outcome;
}

}  // namespace

std::optional<Failure> filesGivenTwice(const std::vector<DataSetFiles>& sources) {
    using Ids = std::array<std::optional<FileIdentity>, 3>;
    std::vector<Ids> ids;
    for (const DataSetFiles& set : sources) {
        if (auto failure = sameFileInTwoRoles(set)) return failure;
        ids.push_back({fileIdentity(set.kernDat), fileIdentity(set.betrDat), fileIdentity(set.diagDat)});
    }
    for (std::size_t later = 1; later < sources.size(); ++later)
        for (std::size_t earlier = 0; earlier < later; ++earlier) {
            const Ids &a = ids[earlier], &b = ids[later];
            if (a[0] && a == b)
                return Failure{{}, 0,
                               dataSetName(sources, later) + " ist dieselbe wie " + dataSetName(sources, earlier) +
                                   ": sie besteht aus denselben Dateien." + onlyOnce};
            for (std::size_t file = 0; file < b.size(); ++file)
                if (b[file] && std::find(a.begin(), a.end(), b[file]) != a.end()) {
                    const DataSetFiles& set = sources[later];
                    const std::filesystem::path& path = file == 0 ? set.kernDat : file == 1 ? set.betrDat : set.diagDat;
                    return Failure{displayPath(path), 0,
                                   "Die Datei gehört zu " + dataSetName(sources, earlier) + " und zu " +
                                       dataSetName(sources, later) +
                                       "; ihre Datensätze kämen zweimal in die zusammengeführte Datenmenge."};
                }
        }
    return std::nullopt;
}

MergeOutcome mergeDataSets(const std::vector<DataSetFiles>& sources,
                           const std::filesystem::path& programFolder, std::chrono::year_month_day today,
                           mergeProgress& progress, const std::string& exactName,
                           const std::vector<SourceStamps>& expected, const PublishGate& mayPublish) {
    ShortageFailures shortage("Der Arbeitsspeicher reicht für die Zusammenführung nicht aus.");
    MergeOutcome outcome;
    try {
        return mergeAll(sources, programFolder, today, progress, exactName, expected, mayPublish);
    } catch (const std::bad_alloc&) {
        // Whatever the merge had written is gone with its folder by now.
        outcome.failure = std::move(shortage.memory);
    }
    try {
        progress.showStatus("Bereit");
    } catch (const std::bad_alloc&) {  // the status stays; the outcome says it all
    }
    return outcome;
}

}  // namespace nv
