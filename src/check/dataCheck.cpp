#include "check/dataCheck.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <system_error>

#include "check/checkDrivers.h"
#include "check/recordIndex.h"
#include "dataset/sourceFile.h"
#include "platform/parallelWork.h"
#include "platform/usableCores.h"

namespace nv {

// Workers for one check: the machine's cores shared among the checks that
// run at once, less one for the check's own two threads in order (those of
// the key tables, mostly waiting), and no more than six, beyond which they
// only contend (measured slower with seven or eight). A check with one core
// of its own or less does all its work on its one thread (0): its threads in
// order would only wait for its one worker, and hand every piece from one to
// another (measured a twentieth slower, with two checks on two cores).
unsigned threadsFor(std::size_t checksAtOnce) {
    const unsigned cores = usableCores();
    const std::size_t share = cores / std::max<std::size_t>(1, checksAtOnce);
    return share > 1 ? static_cast<unsigned>(std::min<std::size_t>(share - 1, 6)) : 0;
}

namespace {
constexpr const char* threadsRefused =
    "Für die Prüfung konnten keine weiteren Threads gestartet werden: das System lässt keine mehr zu. Bitte andere "
    "Programme schließen und erneut versuchen.";

// A check of files read here, or the refusal of one that memory or threads
// ran short for (its threads are ended by then).
CheckOutcome checked(const DataSetFiles& set, unsigned threads) {
    try {
        return check::checkReadFiles(set, threads);
    } catch (const std::bad_alloc&) {
        return CheckOutcome{set, {}, {}, Failure{{}, 0, "Für die Prüfung reicht der Arbeitsspeicher nicht aus."}};
    } catch (const std::system_error&) {
        // Only starting a thread throws it here.
    }
    return CheckOutcome{set, {}, {}, Failure{{}, 0, threadsRefused}};
}
}  // namespace

CheckOutcome checkDataSet(const DataSetFiles& set) { return checked(set, threadsFor(1)); }

// The export looks its evaluation's rows over on every core meanwhile; the
// check's blocks go to every core too, and the system shares them out (with a
// quarter of the cores the check outlasted the evaluation and held up the
// writing of the workbook).
CheckOutcome checkDataSet(const DataSetFiles& set, const RecordIndex& clients, const RecordIndex& episodes,
                          const SourceFile& diagDat) {
    return check::checkHeldFiles(set, clients, episodes, diagDat, usableCores());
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
    const std::size_t atOnce = usableCores();
    const unsigned threads = threadsFor(std::min(atOnce, sets.size()));
    // Each check on a thread of its own, as many at once as there are cores;
    // checks that get no thread at all refuse the run (std::system_error).
    std::vector<std::optional<CheckOutcome>> outcomes(sets.size());
    PiecesInOrder checks(sets.size(), static_cast<unsigned>(atOnce), atOnce,
                         [&](std::size_t i, unsigned) { outcomes[i] = checked(sets[i], threads); }, 1);
    for (std::size_t i = 0; i < sets.size(); ++i) {
        checks.take(i);
        CheckOutcome outcome = std::move(*outcomes[i]);
        outcomes[i].reset();
        // The checks still running end as checks goes out of scope.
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
