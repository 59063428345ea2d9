// The check of files read here: each file in pieces that several threads
// frame and look over side by side (what a record shows by itself), and the
// key tables' work, which needs the records before, in the files' and the
// lines' order: kernDat, then betrDat, then diagDat.
#include "check/checkDrivers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <future>
#include <limits>
#include <mutex>
#include <optional>

#include "check/checkRules.h"
#include "check/keyTable.h"
#include "check/pieceReader.h"
#include "platform/parallelWork.h"
#include "platform/stopRequest.h"

namespace nv::check {

namespace {

using std::string_view;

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

// What the records of one piece of a file show by themselves, and how far the
// piece has come, told from thread to thread: its records are worked out
// (made), the episodes' table has seen them (episodesSeen).
struct Part : RecordFacts {
    PieceEnd end;
    enum : unsigned { made = 1, episodesSeen = 4 };
    std::atomic<unsigned> state{0};
    void reach(unsigned step, Handover& handover) {
        state.fetch_or(step);
        handover.tell();
    }
    void await(unsigned steps, Handover& handover) const {
        handover.await([&] { return (state.load() & steps) == steps; });
    }
};

// One piece of work: bytes [begin, end) of a file read here.
struct Piece {
    Role role;
    std::uint64_t begin, end;
};

class Check {
public:
    Check(const DataSetFiles& files, unsigned threads) : threads_(std::max(1u, threads)), alone_(threads == 0) {
        outcome_.files = files;
    }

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
        for (unsigned char r = 0; r < files; ++r)
            // An empty file has one piece all the same, after which it is asked whether it changed.
            for (std::uint64_t at = 0; at == 0 || at < opened_[r].stamp.size; at += pieceBytes)
                pieces.push_back({Role(r), at, std::min<std::uint64_t>(at + pieceBytes, opened_[r].stamp.size)});
        std::mutex longLines;
        const bool whole = inOrder(pieces, [&](PieceBuffer& buffer, const Piece& piece, Part& part) {
            const OpenedFile& opened = opened_[piece.role];
            part.end = readPiece(opened, piece.begin, piece.end, buffer, marksWantedFor(piece.role),
                                 [&](string_view record, const Marks& marks) {
                                     recordFacts(piece.role, record, marks, opened.facts,
                                                 piece.begin == 0 && part.records.empty(), part);
                                 });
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
        std::atomic<bool> clientsDone{false};
        std::atomic<bool> enough{false};
        Handover handover;
        std::mutex spareLock;
        std::vector<std::vector<RecordKeys>> spare;  // rooms for records, taken back from pieces done
        bool whole = true;
        // Whoever waits is woken, to end: at the end, or when a thread fails.
        const auto releaseAll = [&] {
            enough = true;
            clientsDone = true;
            for (Part& part : parts) part.state.fetch_or(Part::made | Part::episodesSeen);
            handover.tell();
        };
        std::mutex failedLock;
        std::exception_ptr failed;  // what a thread met, such as memory running out
        const auto keepFailure = [&] {
            {
                const std::lock_guard guard(failedLock);
                if (!failed) failed = std::current_exception();
            }
            releaseAll();
        };
        const auto failing = [&](auto&& body) {
            return [&, body] {
                try {
                    body();
                } catch (...) {
                    keepFailure();
                }
            };
        };
        std::vector<std::optional<PieceBuffer>> buffers(std::size_t{threads_} + 1);  // by worker
        const auto makePart = [&](std::size_t i, unsigned worker) {
            try {
                if (enough) return;
                if (!buffers[worker]) buffers[worker].emplace(longLines);
                PieceBuffer& buffer = *buffers[worker];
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
            } catch (...) {
                keepFailure();
            }
        };
        // The episodes' table on a thread of its own, in the pieces' order, beside kernDat's
        // work here: neither needs the other.
        const auto episodesInOrder = [&] {
            episodes_.reserve(expectedRecords(Betr));
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                if (pieces[i].role == Kern) continue;
                parts[i].await(Part::made, handover);
                if (enough) return;
                // A part that ends at a failure is told all the same: the check ends
                // with it, and whoever waits for it must learn so.
                const bool failed = episodeWork(pieces[i], parts[i]);
                parts[i].reach(Part::episodesSeen, handover);
                if (failed) return;
            }
        };
        {
            std::future<void> episodes;
            std::optional<PiecesInOrder> made;
            failing([&] {
                // Pieces are worked on no further ahead of those taken than a few a
                // thread, so that the parts waiting to be taken stay few.
                // Alone, each piece is read, its episodes kept and its records taken here, one after the other.
                made.emplace(pieces.size(), alone_ ? 0u : threads_, 8 * std::size_t{threads_}, makePart);
                episodes = alone_ ? std::async(std::launch::deferred, failing(episodesInOrder))
                                  : besideThis(failing(episodesInOrder));
            })();
            // Without a thread of their own, the episodes' table is kept here, piece by piece.
            const bool episodesHere = episodes.valid() && episodes.wait_for(std::chrono::seconds(0)) == std::future_status::deferred;
            // Here the pieces are taken in order; a failure here too ends the threads first.
            failing([&] {
                if (!made) return;
                // The tables are given their room while the first pieces are worked on.
                clients_.reserve(expectedRecords(Kern));
                if (episodesHere) episodes_.reserve(expectedRecords(Betr));
                for (std::size_t i = 0; i < pieces.size() && whole; ++i) {
                    if (pieces[i].role != Kern && !clientsDone) {
                        clientsDone = true;
                        handover.tell();
                    }
                    made->take(i);
                    if (pieces[i].role != Kern && episodesHere) {
                        if (!enough) episodeWork(pieces[i], parts[i]);
                    } else if (pieces[i].role != Kern) {
                        parts[i].await(Part::episodesSeen, handover);
                    }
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
        return part.end.failure.has_value();
    }

    // The clients of a part's records, on the worker that made the part: the
    // clients' table is only read here, and only once it is whole.
    void lookUpClients(Part& part) {
        std::size_t cursor = 0;  // this worker's own place among clients kept in order
        for (std::size_t i = 0; i < part.records.size(); ++i) {
            if (i + 16 < part.records.size() && part.records[i + 16].clientNumber)
                clients_.prefetchNumber(part.records[i + 16].client);
            RecordKeys& keys = part.records[i];
            if (const Client* client = keys.clientNumber ? clients_.findNumber(keys.client, cursor)
                                                         : clients_.findText(part.ids[keys.texts])) {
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
        if (role == Kern) sameNumbers();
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
    template <class Table>
    static auto insertClient(Table& table, const Part& part, const RecordKeys& keys) -> decltype(table.insertNumber(0)) {
        return keys.clientNumber ? table.insertNumber(keys.client) : table.insertText(std::string(part.ids[keys.texts]));
    }
    static std::string episodeText(const Part& part, const RecordKeys& keys) {
        return KeyTable<Episode>::textKey(part.ids[keys.texts], part.ids[keys.texts + 1], true);
    }
    template <class Table>
    static auto insertEpisode(Table& table, const Part& part, const RecordKeys& keys) -> decltype(table.insertNumber(0)) {
        return keys.episodeNumber ? table.insertNumber(keys.episode) : table.insertText(episodeText(part, keys));
    }
    template <class Table>
    static auto findEpisode(Table& table, const Part& part, const RecordKeys& keys) -> decltype(table.findNumber(0)) {
        return keys.episodeNumber ? table.findNumber(keys.episode) : table.findText(episodeText(part, keys));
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
            Links links;
            if (piece.role == Kern) {
                const auto [client, added] = insertClient(clients_, part, keys);
                if (added) *client = Client{storedLine(line), keys.date};
                else links.firstLine = client->line;
            } else {
                links = {keys.firstLine, keys.clientLine, keys.strayEpisode, keys.birth, keys.date};
            }
            links.blank = keys.blank;
            if (!anyFinding(piece.role, links, hasOwn)) continue;
            // The ids are turned back into texts only for a record with findings.
            const std::string id = clientId(part, keys);
            const std::string episode = piece.role == Kern ? std::string() : episodeId(part, keys);
            linkedFindings(
                piece.role, line, links, [&] { ownFindings(i, checkedFileOf[piece.role], id, episode); },
                [&](CheckedFile file, std::size_t at, std::string text) { add(file, at, id, episode, std::move(text)); });
        }
        if (piece.role == Kern)
            for (const OddClientId& odd : part.oddClients) odd_.push_back({base + odd.record + 1, odd.number, odd.text});
        lines_[piece.role] += records;
        DataSetCounts& counts = outcome_.counts;
        (piece.role == Kern ? counts.clients : piece.role == Betr ? counts.episodes : counts.diagnoses) += records;
        if (part.smallestId) counts.smallestId = std::min(counts.smallestId.value_or(*part.smallestId), *part.smallestId);
        if (part.largestId) counts.largestId = std::max(counts.largestId.value_or(*part.largestId), *part.largestId);
        if (!part.end.failure) return true;
        outcome_.failure = part.end.failure;
        if (part.end.atNextLine) outcome_.failure->line = lines_[piece.role] + 1;
        return false;
    }

    // Client ids of kernDat that are one number written in several ways, once kernDat is done.
    void sameNumbers() {
        std::vector<OddAt> odd;
        odd.reserve(odd_.size());
        for (const OddRecord& record : odd_) {
            const Client* plain = clients_.findNumber(static_cast<std::uint32_t>(record.number));
            odd.push_back({record.line, record.number, record.text, plain ? plain->line : 0});
        }
        for (LineFinding& finding : sameNumberFindings(odd))
            add(CheckedFile::KernDat, finding.line, finding.client, {}, std::move(finding.text));
        odd_ = {};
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
    bool alone_;  // all the work on the calling thread
    CheckOutcome outcome_;
    std::array<OpenedFile, 3> opened_;
    std::array<std::size_t, 3> lines_{};
    std::array<std::size_t, 3> episodeLines_{};  // the same, on the episodes' thread
    KeyTableInOrder<Client> clients_;  // kernDat's clients mostly come in order
    KeyTableInOrder<Episode> episodes_;  // betrDat's episodes mostly come in order
    KeyTable<Stray> strays_;
    struct OddRecord {
        std::size_t line;
        std::int32_t number;
        std::string text;
    };
    std::vector<OddRecord> odd_;  // kernDat's odd client ids, in the order of their lines
};
}  // namespace

CheckOutcome checkReadFiles(const DataSetFiles& files, unsigned threads) { return Check(files, threads).run(); }

}  // namespace nv::check
