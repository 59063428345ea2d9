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

// old + offset, or nothing when the sum leaves the signed 32-bit range.
std::optional<std::int32_t> raise(std::int32_t old, std::int32_t offset) {
    const std::int64_t sum = std::int64_t{old} + offset;
    if (sum < std::numeric_limits<std::int32_t>::min() || sum > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(sum);
}

std::string offsetRefusal(std::string_view text, int field, std::int32_t offset) {
    return "Die Klientennummer (Feld " + std::to_string(field) + ") " + quoted(text) + " ergibt, um " +
           std::to_string(offset) + " erhöht, eine Zahl außerhalb des Zahlenbereichs von -2147483648 bis 2147483647.";
}

// Copies the client records of one data set, renumbered, to the target kernDat.
std::optional<Failure> mergeClients(const std::filesystem::path& source, RecordWriter& writer, MergeTally& tally) {
    if (writer.failure()) return writer.failure();
    RecordReader reader(source, "kernDat");
    const std::int32_t offset = tally.largestId;
    std::int32_t largest = tally.largestId;
    std::string_view view;
    IdText id;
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
        const auto renumbered = raise(old.value, offset);
        if (!renumbered) return fail(offsetRefusal(field2, 2, offset));

        // Field 1 is written empty; fields 3 onward follow unchanged. A record
        // with no field 3 gets nothing after its id.
        const std::string_view tail = second == std::string_view::npos ? std::string_view{} : view.substr(second);
        if (!writer.append(id.withSepBefore(*renumbered), tail)) break;
        largest = std::max(largest, *renumbered);
        ++tally.clients;
    }
    if (reader.failure()) return reader.failure();
    if (writer.failure()) return writer.failure();
    tally.largestId = largest;
    return std::nullopt;
}

// Copies care-episode or diagnosis records with field 1 raised by offset.
std::optional<Failure> mergeEpisodes(const std::filesystem::path& source, std::string_view role, RecordWriter& writer,
                                     std::int32_t offset, std::size_t* count) {
    if (writer.failure()) return writer.failure();
    RecordReader reader(source, role);
    std::string_view view;
    IdText id;
    while (reader.next(view)) {
        const auto fail = [&](std::string reason) { return Failure{displayPath(source), reader.lineNumber(), reason}; };
        if (view.empty()) return fail("Die Zeile ist leer; ihr fehlt die Klientennummer (Feld 1).");
        const std::size_t sep = view.find(fieldSep);
        if (sep == std::string_view::npos)
            return fail("Die Zeile enthält kein Feldtrennzeichen „·“.");
        const std::string_view head = view.substr(0, sep);
        const ClientId old = parseClientId(head);
        if (old.error != ClientId::Error::None) return fail(idRefusal(old, head, 1));
        const auto renumbered = raise(old.value, offset);
        if (!renumbered) return fail(offsetRefusal(head, 1, offset));

        if (!writer.append(id.alone(*renumbered), view.substr(sep))) break;
        if (count) ++*count;
    }
    if (reader.failure()) return reader.failure();
    return writer.failure();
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

std::optional<Failure> mergeOneDataSet(const std::filesystem::path& betrDatSource,
                                       const std::filesystem::path& diagDatSource,
                                       const std::filesystem::path& kernDatSource, const MergeWriters& targets,
                                       MergeTally& tally) {
    const std::int32_t offset = tally.largestId;
    if (auto failure = mergeClients(kernDatSource, targets.kernDat, tally)) return failure;
    if (auto failure = mergeEpisodes(betrDatSource, "betrDat", targets.betrDat, offset, &tally.episodes)) return failure;
    return mergeEpisodes(diagDatSource, "diagDat", targets.diagDat, offset, nullptr);
}

namespace {

MergeOutcome mergeAll(const std::vector<std::filesystem::path>& sourcePaths, const std::filesystem::path& programFolder,
                      std::chrono::year_month_day today, mergeProgress& progress, const std::string& exactName) {
    MergeOutcome outcome;
    if (sourcePaths.size() < 6) {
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
    const int n = static_cast<int>(sourcePaths.size() / 3);
    progress.startProgress(n);
    MergeTally tally;
    for (int i = 1; i <= n; ++i) {
        progress.markDataSet(i);
        progress.setProgress(i);
        const std::size_t first = 3 * static_cast<std::size_t>(i - 1);
        // On a refusal the staging folder goes with everything in it.
        if (auto failure =
                mergeOneDataSet(sourcePaths[first], sourcePaths[first + 1], sourcePaths[first + 2], targets, tally))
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
    outcome.result = MergeTargets{folder / "betrDat.txt", folder / "diagDat.txt", folder / "kernDat.txt"};
    outcome.clients = tally.clients;
    outcome.episodes = tally.episodes;
    return outcome;
}

}  // namespace

MergeOutcome mergeDataSets(const std::vector<std::filesystem::path>& sourcePaths,
                           const std::filesystem::path& programFolder, std::chrono::year_month_day today,
                           mergeProgress& progress, const std::string& exactName) {
    try {
        return mergeAll(sourcePaths, programFolder, today, progress, exactName);
    } catch (const std::bad_alloc&) {
        // Whatever the merge had written is gone with its folder by now.
        progress.showStatus("Bereit");
        MergeOutcome outcome;
        outcome.failure = Failure{{}, 0, "Der Arbeitsspeicher reicht für die Zusammenführung nicht aus."};
        return outcome;
    }
}

}  // namespace nv
