#include "merge/mergeEngine.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <iterator>
#include <limits>
#include <new>
#include <system_error>

#include "base/moMain.h"
#include "base/text.h"
#include "base/codec.h"
#include "dataset/numberedNames.h"
#include "platform/platformFiles.h"
#include "dataset/publishNumbered.h"
#include "dataset/recordReader.h"
#include "dataset/recordWriter.h"
#include "platform/stopRequest.h"

namespace nv {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// The offending text of a record, for a message: UTF-8, and cut short when long.
std::string quoted(std::string_view bytes) {
    constexpr std::size_t shown = 60;
    std::string text = cp1252ToUtf8(bytes.substr(0, shown));
    if (bytes.size() > shown) text += "…";
    return "„" + text + "“";
}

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

// Why the client id of a record cannot be renumbered; field is its field number.
std::string idRefusal(const ClientId& id, std::string_view text, int field) {
    const std::string where = "Die Klientennummer (Feld " + std::to_string(field) + ") " + quoted(text);
    if (id.error == ClientId::Error::OutOfRange)
        return where + " liegt außerhalb des Zahlenbereichs von -2147483648 bis 2147483647.";
    return where + " ist keine ganze Zahl.";
}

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
    Pass(std::int64_t offset, std::int32_t lowest, bool firstTry, std::int32_t largestSoFar)
        : offset_(offset), lowest_(lowest), firstTry_(firstTry), largest_(largestSoFar) {}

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

    std::int32_t smallest() const { return smallest_; }  // the smallest id read
    std::int32_t largest() const { return largest_; }    // the largest id written, or the largest before the data set
    // First try only: whether the offset was found not to fit, and the first
    // id that it took beyond the range, if that was the reason.
    bool scanning() const { return scanning_; }
    const std::optional<Failure>& tooLarge() const { return tooLarge_; }

    std::size_t clients = 0;   // client records written
    std::size_t episodes = 0;  // care-episode records written

private:
    std::int64_t offset_;
    std::int32_t lowest_;
    bool firstTry_;
    std::int32_t smallest_ = std::numeric_limits<std::int32_t>::max();
    std::int32_t largest_;
    bool scanning_ = false;
    std::optional<Failure> tooLarge_;
};

// A source whose stamp is no longer the one a look before the merge found
// has changed since: the merge refuses it.
std::optional<Failure> changedSince(const RecordReader& reader, const std::filesystem::path& source,
                                    const FileStamp* expected) {
    if (!expected || reader.failure() || reader.stamp() == *expected) return std::nullopt;
    return changedWhileRead(source);
}

// Copies the client records of one data set, renumbered, to the target kernDat.
std::optional<Failure> mergeClients(const std::filesystem::path& source, RecordWriter& writer, Pass& pass,
                                    const FileStamp* expected) {
    if (writer.failure()) return writer.failure();
    RecordReader reader(source, "kernDat");
    if (auto changed = changedSince(reader, source, expected)) return changed;
    std::string_view view;
    IdText id;
    Pass::Ids ids = pass.ids();
    while (reader.next(view)) {
        const auto fail = [&](std::string reason) { return Failure{displayPath(source), reader.lineNumber(), reason}; };
        if (view.empty()) return fail("Die Zeile ist leer; ihr fehlt die Klientennummer (Feld 2).");
        const std::size_t first = view.find(fieldSep);
        const std::size_t second = first == std::string_view::npos ? first : view.find(fieldSep, first + 1);
        const std::string_view field2 =
            first == std::string_view::npos ? std::string_view{}
                                            : view.substr(first + 1, second == std::string_view::npos
                                                                         ? std::string_view::npos
                                                                         : second - first - 1);
        const ClientId old = parseClientId(field2);
        if (old.error != ClientId::Error::None) return fail(idRefusal(old, field2, 2));
        const auto renumbered = ids.renumber(old.value);
        if (!renumbered) {
            if (auto stop = pass.misfit(old.value, field2, 2, source, reader.lineNumber())) return stop;
            ids.close();
            continue;
        }

        // Field 1 is written empty; fields 3 onward follow unchanged. A record
        // with no field 3 gets nothing after its id.
        const std::string_view tail = second == std::string_view::npos ? std::string_view{} : view.substr(second);
        if (!writer.append(id.withSepBefore(*renumbered), tail)) break;
        ++ids.written;
    }
    pass.done(ids);
    pass.clients += ids.written;
    if (reader.failure()) return reader.failure();
    return writer.failure();
}

// Copies care-episode or diagnosis records with field 1 renumbered; count
// tells whether they are the care episodes that the pass counts.
std::optional<Failure> mergeEpisodes(const std::filesystem::path& source, std::string_view role, RecordWriter& writer,
                                     Pass& pass, bool count, const FileStamp* expected) {
    if (writer.failure()) return writer.failure();
    RecordReader reader(source, role);
    if (auto changed = changedSince(reader, source, expected)) return changed;
    std::string_view view;
    IdText id;
    Pass::Ids ids = pass.ids();
    while (reader.next(view)) {
        const auto fail = [&](std::string reason) { return Failure{displayPath(source), reader.lineNumber(), reason}; };
        if (view.empty()) return fail("Die Zeile ist leer; ihr fehlt die Klientennummer (Feld 1).");
        const std::size_t sep = view.find(fieldSep);
        if (sep == std::string_view::npos)
            return fail("Die Zeile enthält kein Feldtrennzeichen „·“.");
        const std::string_view head = view.substr(0, sep);
        const ClientId old = parseClientId(head);
        if (old.error != ClientId::Error::None) return fail(idRefusal(old, head, 1));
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

ClientId parseClientId(std::string_view text) {
    text = trimBlanks(text);
    std::string_view digits = text;
    if (!text.empty() && text.front() == '+') text = digits = text.substr(1);
    else if (!text.empty() && text.front() == '-') digits = text.substr(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isDigit)) return {0, ClientId::Error::NotANumber};
    ClientId id;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), id.value);
    if (ec == std::errc::result_out_of_range) return {0, ClientId::Error::OutOfRange};
    if (ec != std::errc() || ptr != text.data() + text.size()) return {0, ClientId::Error::NotANumber};
    return id;
}

std::string buildOutputFolderName(const std::filesystem::path& programFolder, std::chrono::year_month_day today) {
    return nextNumberedName(programFolder, "mergedDB-" + dateStamp(today) + "_");
}

std::string folderOfPath(std::string_view path) {
    const std::size_t last = path.find_last_of("\\/:");
    return last == std::string_view::npos ? std::string() : std::string(path.substr(0, last));
}

std::optional<Failure> mergeOneDataSet(const DataSetFiles& source, const MergeWriters& targets, MergeTally& tally,
                                       const SourceStamps* expected) {
    constexpr std::int32_t anyId = std::numeric_limits<std::int32_t>::min();
    const bool first = tally.dataSets == 0;
    // Ids of 1 or more, as the documentation system gives them, need no more
    // than the largest id so far: the common case takes one pass.
    Pass pass(first ? 0 : tally.largestId, first ? anyId : 1, true, tally.largestId);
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
        pass = Pass(std::int64_t{tally.largestId} + 1 - smallest, smallest, false, tally.largestId);
        if (auto failure = mergePass(source, targets, pass, expected)) return failure;
    }
    tally.largestId = pass.largest();
    tally.clients += pass.clients;
    tally.episodes += pass.episodes;
    ++tally.dataSets;
    return std::nullopt;
}

namespace {

MergeOutcome mergeAll(const std::vector<DataSetFiles>& sources, const std::filesystem::path& programFolder,
                      std::chrono::year_month_day today, mergeProgress& progress, const std::string& exactName,
                      const std::vector<SourceStamps>& expected) {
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
    // Messages name the folder as it would be called, not the hidden staging folder.
    const std::string stem = "mergedDB-" + dateStamp(today);
    const std::filesystem::path planned =
        programFolder / (exactName.empty() ? buildOutputFolderName(programFolder, today) : exactName);
    StagingFolder::removeStale(programFolder, {"mergedDB-", "export-"});
    StagingFolder staging(programFolder, stem);
    if (const int err = staging.error())
        return refuse(Failure{{}, 0,
                              "Der Ordner für die zusammengeführte Datenmenge kann nicht angelegt werden. " +
                                  describeErrno(err) + "\rOrdner: " + displayPath(planned),
                              Failure::Kind::NotStarted});

    RecordWriter betrDat(staging.createFile("betrDat.txt"), planned / "betrDat.txt");
    RecordWriter diagDat(staging.createFile("diagDat.txt"), planned / "diagDat.txt");
    RecordWriter kernDat(staging.createFile("kernDat.txt"), planned / "kernDat.txt");
    const MergeWriters targets{betrDat, diagDat, kernDat};
    const int n = static_cast<int>(sources.size());
    progress.startProgress(n);
    MergeTally tally;
    for (int i = 1; i <= n; ++i) {
        progress.markDataSet(i);
        progress.setProgress(i);
        // On a refusal the staging folder goes with everything in it.
        const auto k = static_cast<std::size_t>(i - 1);
        if (auto failure = mergeOneDataSet(sources[k], targets, tally, k < expected.size() ? &expected[k] : nullptr))
            return refuse(std::move(*failure));
    }
    for (RecordWriter* writer : {&betrDat, &diagDat, &kernDat})
        if (auto failure = writer->close(true)) return refuse(std::move(*failure));
    if (const int err = staging.syncFolder())
        return refuse(Failure{displayPath(planned), 0, "Der Ordner kann nicht geschrieben werden. " + describeErrno(err)});
    // A request to end that came while the files went onto the disk still
    // keeps the result from appearing.
    if (auto stopped = stopFailure()) return refuse(std::move(*stopped));

    const PublishedName published =
        exactName.empty() ? publishUnderNextNumber(programFolder, stem + "_", "",
                                                   [&](const std::string& name) { return staging.publishAs(name); })
                          : publishExactly(exactName, [&](const std::string& name) { return staging.publishAs(name); });
    if (published.error) {
        const std::string why = published.error == ESTALE
                                    ? "Der Arbeitsordner wurde während des Zusammenführens von außen umbenannt oder "
                                      "ersetzt; das Ergebnis wurde nicht abgelegt."
                                    : "Die zusammengeführte Datenmenge kann nicht abgelegt werden. " +
                                          describeErrno(published.error);
        return refuse(Failure{{}, 0, why + "\rOrdner: " + displayPath(planned)});
    }

    progress.showStatus("Bereit");
    const std::filesystem::path folder = programFolder / published.name;
    outcome.result = DataSetFiles{folder / "kernDat.txt", folder / "betrDat.txt", folder / "diagDat.txt"};
    outcome.clients = tally.clients;
    outcome.episodes = tally.episodes;
    return outcome;
}

}  // namespace

MergeOutcome mergeDataSets(const std::vector<DataSetFiles>& sources,
                           const std::filesystem::path& programFolder, std::chrono::year_month_day today,
                           mergeProgress& progress, const std::string& exactName,
                           const std::vector<SourceStamps>& expected) {
    ShortageFailures shortage("Der Arbeitsspeicher reicht für die Zusammenführung nicht aus.");
    MergeOutcome outcome;
    try {
        return mergeAll(sources, programFolder, today, progress, exactName, expected);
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
