// The check of an export's files, read whole already, through the indexes of
// their keys in which the evaluation sheet looks its rows up: the first record
// of each key is what the key tables of a check of files read here hold, so
// the keys of a file are held once. What a record shows by itself and what the
// indexes tell of it are found on several cores, a block of records at a
// time, each block's findings in the order of its records, and taken in the
// files' and the blocks' order. The first diagDat record of each episode,
// which needs the records before it, is found first, as the smallest record
// number of each episode, by all blocks at once.
#include "check/checkDrivers.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <iterator>
#include <limits>
#include <memory>
#include <unordered_map>

#include "check/checkRules.h"
#include "check/keyTable.h"
#include "check/recordIndex.h"
#include "platform/parallelWork.h"
#include "platform/stopRequest.h"

namespace nv::check {

namespace {

using std::string_view;

// Hands found(i, first) for records [from, to) of file in turn the first
// record in index with record i's key (keyOf(record): client id and episode
// id), each looked up with its memory asked for ahead: the slot of the
// record eight ahead, the record held in the slot of the record four ahead.
template <class KeyOf, class Found>
void lookUpAhead(const RecordIndex& index, const SourceFile& file, std::size_t from, std::size_t to, const KeyOf& keyOf,
                 const Found& found) {
    constexpr std::size_t ahead = 8;
    std::array<std::array<string_view, 2>, ahead> keys{};
    std::array<std::size_t, ahead> homes{};
    const auto begin = [&](std::size_t i) {
        keys[i % ahead] = keyOf(file.record(i));
        homes[i % ahead] = index.homeOf(keys[i % ahead][0], keys[i % ahead][1]);
        index.fetchSlot(homes[i % ahead]);
    };
    for (std::size_t i = from; i < std::min(to, from + ahead); ++i) begin(i);
    for (std::size_t i = from; i < to; ++i) {
        const auto [client, episode] = keys[i % ahead];
        const std::size_t home = homes[i % ahead];
        if (i + ahead / 2 < to) index.fetchHeld(homes[(i + ahead / 2) % ahead]);
        if (i + ahead < to) begin(i + ahead);
        found(i, index.firstWithFrom(home, client, episode));
    }
}

class HeldCheck {
public:
    HeldCheck(const DataSetFiles& files, const RecordIndex& clients, const RecordIndex& episodes,
              const SourceFile& diag, unsigned threads)
        : clients_(clients), episodes_(episodes), kern_(clients.file()), betr_(episodes.file()), diag_(diag),
          threads_(std::max(1u, threads)) {
        outcome_.files = files;
        const std::array<const SourceFile*, 3> held = {&kern_, &betr_, &diag_};
        for (std::size_t r = 0; r < held.size(); ++r)
            if (held[r]->records() > 0) fileFacts_[r] = fileFacts(held[r]->record(0));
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
            (sameNumbers(), true) &&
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
        RecordFacts part;                   // what each record shows by itself
        Marks marks;                        // of the record being looked at
        std::vector<std::uint32_t> strays;  // diagDat records whose episode is not in betrDat
        std::vector<OddClientId> odd;       // kernDat's odd client ids, by record number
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
        const auto inBlock = [&](std::size_t b, unsigned) -> std::optional<Failure> {
            if (auto stopped = stopFailure()) return stopped;
            work(b * blockRecords, std::min(file.records(), (b + 1) * blockRecords), blocks_[b]);
            return std::nullopt;
        };
        if (forEachIndex(count, threads_, inBlock)) return false;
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

    // Works out what record i of the file in role shows by itself, hands it
    // and its links to the rules, and adds what they find to the block.
    template <class Linked>
    void check(Role role, std::size_t i, string_view record, Block& block, const Linked& linked) const {
        RecordFacts& facts = block.part;
        // The marks where the record stands, but for the last records of the file, after which too few bytes
        // follow: those from a copy.
        const SourceFile& file = role == Kern ? kern_ : role == Betr ? betr_ : diag_;
        const char* const fileEnd = file.record(0).data() + file.bytes();
        const MarksWanted wanted = marksWantedFor(role);
        if (fileEnd - (record.data() + record.size()) >= 64) marksInPlace(record, wanted, block.marks);
        else block.marks = marksOf(record, wanted);
        recordFacts(role, record, block.marks, fileFacts_[role], i == 0, facts);
        Links links = linked(facts.records.back());
        links.blank = facts.records.back().blank;
        for (OddClientId& odd : facts.oddClients) block.odd.push_back({i, odd.number, std::move(odd.text)});
        if (anyFinding(role, links, !facts.findings.empty())) {
            const auto [id, episode] = idsOf(role, record);
            const auto add = [&](CheckedFile file, std::size_t line, std::string text) {
                block.findings.push_back({file, line, std::string(id), std::string(episode), std::move(text)});
            };
            linkedFindings(role, i + 1, links, [&] {
                for (OwnFinding& own : facts.findings) add(checkedFileOf[role], i + 1, std::move(own.text));
            }, add);
        }
        facts.findings.clear();
        facts.records.clear();
        facts.oddClients.clear();
    }
    static std::size_t lineOf(std::size_t record) { return record == RecordIndex::none ? 0 : record + 1; }

    void clients(std::size_t from, std::size_t to, Block& block) {
        for (std::size_t i = from; i < to; ++i)
            check(Kern, i, kern_.record(i), block, [&](const RecordKeys& keys) {
                births_[i] = keys.date;
                const std::size_t first = clients_.firstOf(i);
                return Links{.firstLine = first == i ? 0 : first + 1};
            });
    }

    // Client ids of kernDat that are one number written in several ways.
    void sameNumbers() {
        std::vector<OddAt> odd;
        for (const Block& block : std::span(blocks_.get(), blockCount_))
            for (const OddClientId& id : block.odd)
                odd.push_back({id.record + 1, id.number, id.text, lineOf(clients_.firstWith(std::to_string(id.number)))});
        for (LineFinding& finding : sameNumberFindings(odd))
            outcome_.findings.push_back({CheckedFile::KernDat, finding.line, finding.client, {}, std::move(finding.text)});
    }

    void episodes(std::size_t from, std::size_t to, Block& block) {
        const auto clientOf = [](string_view record) { return std::array<string_view, 2>{idsOf(Betr, record)[0], {}}; };
        lookUpAhead(clients_, betr_, from, to, clientOf, [&](std::size_t i, std::size_t client) {
            check(Betr, i, betr_.record(i), block, [&](const RecordKeys& keys) {
                const std::size_t first = episodes_.firstOf(i);
                episodeMarks_[i] = (first == i ? firstOfItsKeys : 0) | (client == RecordIndex::none ? clientMissing : 0);
                return Links{.firstLine = first == i ? 0 : first + 1,
                             .clientLine = lineOf(client),
                             .birth = client == RecordIndex::none ? noDate : births_[client],
                             .begin = keys.date};
            });
        });
    }

    // The episode of each diagDat record, and the first record of each episode.
    void diagnosisEpisodes(std::size_t from, std::size_t to, Block& block) {
        const auto keyOf = [](string_view record) { return idsOf(Diag, record); };
        lookUpAhead(episodes_, diag_, from, to, keyOf, [&](std::size_t i, std::size_t episode) {
            if (episode == RecordIndex::none) {
                block.strays.push_back(static_cast<std::uint32_t>(i));
                return;
            }
            episodeOf_[i] = static_cast<std::uint32_t>(episode);
            std::atomic<std::uint32_t>& first = firstDiagnosis_[episode];
            for (std::uint32_t now = first.load(); i < now && !first.compare_exchange_weak(now, static_cast<std::uint32_t>(i));) {
            }
        });
    }

    // The diagDat records whose episode is not in betrDat, in order: each after
    // the first of its keys stands twice.
    struct StrayLine {
        std::uint32_t line;
    };
    bool strays() {
        std::unordered_map<std::string, std::uint32_t> first;
        for (const Block& block : std::span(blocks_.get(), blockCount_))
            for (const std::uint32_t i : block.strays) {
                const auto [id, episodeId] = idsOf(Diag, diag_.record(i));
                const auto [at, added] = first.try_emplace(KeyTable<StrayLine>::textKey(id, episodeId, true), i);
                if (!added) strayTwice_.emplace(i, at->second);
            }
        return true;
    }

    void diagnoses(std::size_t from, std::size_t to, Block& block) {
        for (std::size_t i = from; i < to; ++i) {
            const string_view record = diag_.record(i);
            check(Diag, i, record, block, [&](const RecordKeys&) {
                const std::uint32_t episode = episodeOf_[i];
                std::size_t first = i;
                if (episode != none) first = firstDiagnosis_[episode].load(std::memory_order_relaxed);
                else if (const auto twice = strayTwice_.find(static_cast<std::uint32_t>(i)); twice != strayTwice_.end())
                    first = twice->second;
                // The client of a record whose episode is in betrDat is that episode's.
                const bool clientMissing = episode != none ? (episodeMarks_[episode] & HeldCheck::clientMissing) != 0
                                                           : clients_.firstWith(idsOf(Diag, record)[0]) == RecordIndex::none;
                return Links{.firstLine = first == i ? 0 : first + 1,
                             .clientLine = clientMissing ? 0 : std::size_t{1},  // only whether it is there counts
                             .episodeMissing = episode == none};
            });
        }
    }

    // Episodes that no diagDat record names, at their first betrDat line.
    void withoutDiagnosis(std::size_t from, std::size_t to, Block& block) {
        for (std::size_t i = from; i < to; ++i) {
            if (!(episodeMarks_[i] & firstOfItsKeys) || firstDiagnosis_[i].load(std::memory_order_relaxed) != none) continue;
            const auto [id, episodeId] = idsOf(Betr, betr_.record(i));
            block.findings.push_back({CheckedFile::BetrDat, i + 1, std::string(id), std::string(episodeId), withoutDiagnosisText});
        }
    }

    std::array<FileFacts, 3> fileFacts_{};  // by Role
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

CheckOutcome checkHeldFiles(const DataSetFiles& files, const RecordIndex& clients, const RecordIndex& episodes,
                            const SourceFile& diagDat, unsigned threads) {
    return HeldCheck(files, clients, episodes, diagDat, threads).run();
}

}  // namespace nv::check
