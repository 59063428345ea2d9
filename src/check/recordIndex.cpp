#include "check/recordIndex.h"

#include <algorithm>
#include <atomic>
#include <functional>

#include "platform/parallelWork.h"
#include "platform/stopRequest.h"
#include "platform/usableCores.h"
#include "records/records.h"

namespace nv {

std::size_t RecordIndex::hash(std::string_view clientId, std::string_view episodeId) const {
    std::size_t h = std::hash<std::string_view>{}(clientId);
    // The shifted copies of h make the order of the fields count; a plain XOR would give swapped
    // ids the same hash.
    if (withEpisode_) h ^= std::hash<std::string_view>{}(episodeId) + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
    return h;
}

std::size_t RecordIndex::firstSlot(std::string_view clientId, std::string_view episodeId) const {
    return hash(clientId, episodeId) % slots_.size();
}

bool RecordIndex::matches(std::uint32_t record, std::string_view clientId, std::string_view episodeId) const {
    const std::string_view text = file_->record(record);
    // Whether the field that begins at `at` is wanted (ids hold no separator), without splitting the record.
    const auto fieldIs = [&](std::size_t at, std::string_view wanted) {
        const std::size_t end = at + wanted.size();
        return end <= text.size() && text.compare(at, wanted.size(), wanted) == 0 &&
               (end == text.size() || text[end] == fieldSep);
    };
    // The field after the separator that ends the field at `at`; an absent field is empty.
    const auto nextIs = [&](std::size_t at, std::string_view wanted) {
        const std::size_t sep = text.find(fieldSep, at);
        return sep == std::string_view::npos ? wanted.empty() : fieldIs(sep + 1, wanted);
    };
    if (!withEpisode_) return nextIs(0, clientId);
    return fieldIs(0, clientId) && nextIs(clientId.size(), episodeId);
}

namespace {

// Below this many records the index is built on the calling thread alone.
constexpr std::size_t parallelFrom = 32768;
// Records per piece of the first pass, and how often a thread looks for a
// request to end.
constexpr std::size_t pieceRecords = 16384;

}  // namespace

std::string_view RecordIndex::clientOf(std::string_view record) const {
    return withEpisode_ ? getField(record, 1) : getField(record, 2);
}

std::string_view RecordIndex::episodeOf(std::string_view record) const {
    return withEpisode_ ? getField(record, 2) : std::string_view{};
}

std::optional<Failure> RecordIndex::build(std::shared_ptr<const SourceFile> file, bool withEpisode,
                                          RecordIndex& index) {
    return build(std::move(file), withEpisode, index, usableCores());
}

std::optional<Failure> RecordIndex::build(std::shared_ptr<const SourceFile> file, bool withEpisode,
                                          RecordIndex& index, unsigned threads) {
    index.file_ = std::move(file);
    index.withEpisode_ = withEpisode;
    index.twice_.clear();
    const SourceFile& source = *index.file_;
    const std::size_t records = source.records();
    // A quarter of the slots stay free, whatever the number of records: the
    // table is not rounded up to a power of two, which could nearly double it.
    index.slots_.assign(std::max<std::size_t>(16, records + records / 3 + 1), free);
    // Each record's home slot (four bytes: a file holds far fewer than 2^32
    // records, and the slots are a third more): kept with the index, so that a look-up passes over the records of
    // other keys without reading them (and no large buffer goes when the
    // index is built, which would make the allocator keep later buffers
    // instead of giving them back).
    index.homes_.assign(records, 0);
    std::vector<std::uint32_t>& homes = index.homes_;
    if (records < parallelFrom || threads <= 1) {
        for (std::size_t i = 0; i < records; ++i) {
            if (i % 65536 == 0)
                if (auto stopped = stopFailure()) return stopped;
            const std::string_view record = source.record(i);
            const std::string_view clientId = index.clientOf(record);
            const std::string_view episodeId = index.episodeOf(record);
            const auto home = static_cast<std::uint32_t>(index.firstSlot(clientId, episodeId));
            homes[i] = home;
            for (std::size_t at = home;; at = index.nextSlot(at)) {
                const std::uint32_t held = index.slots_[at];
                if (held == free) {
                    index.slots_[at] = static_cast<std::uint32_t>(i);
                    break;
                }
                if (homes[held] == home && index.matches(held, clientId, episodeId)) {  // the first record of a key wins
                    index.twice_.emplace_back(static_cast<std::uint32_t>(i), held);
                    break;
                }
            }
        }
        return std::nullopt;
    }

    // On several threads: first each record's home slot, piece by piece;
    // then each thread enters the records of its share of the home slots, in
    // the order of the file, so that the first record of a key still wins.
    // Slots are taken by compare-and-swap; where a key lands in the table
    // does not change which record it finds.
    const std::size_t pieces = (records + pieceRecords - 1) / pieceRecords;
    const auto homesOf = [&](std::size_t p, unsigned) -> std::optional<Failure> {
        if (auto stopped = stopFailure()) return stopped;  // a request to end, seen by one thread
        for (std::size_t i = p * pieceRecords, end = std::min(records, i + pieceRecords); i < end; ++i) {
            const std::string_view record = source.record(i);
            homes[i] = static_cast<std::uint32_t>(index.firstSlot(index.clientOf(record), index.episodeOf(record)));
        }
        return std::nullopt;
    };
    if (auto stopped = forEachIndex(pieces, threads, homesOf)) return stopped;
    if (auto failure = stopFailure()) return failure;

    std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> twice(threads);
    std::atomic<unsigned> nextShare{0};
    const std::size_t slots = index.slots_.size();
    onWorkers(threads, [&](unsigned) {
        for (unsigned share; (share = nextShare.fetch_add(1)) < threads;) {
            auto& found = twice[share];
            for (std::size_t i = 0; i < records; ++i) {
                if (i % 65536 == 0 && stopSignal() != 0) return;
                const std::uint32_t home = homes[i];
                if (home / 64 % threads != share) continue;
                std::string_view clientId, episodeId;
                bool split = false;
                for (std::size_t at = home;; at = at + 1 == slots ? 0 : at + 1) {
                    std::atomic_ref<std::uint32_t> slot(index.slots_[at]);
                    std::uint32_t held = slot.load(std::memory_order_acquire);
                    if (held == free &&
                        slot.compare_exchange_strong(held, static_cast<std::uint32_t>(i), std::memory_order_acq_rel))
                        break;
                    if (homes[held] != home) continue;  // another key
                    if (!split) {
                        clientId = index.clientOf(source.record(i));
                        episodeId = index.episodeOf(source.record(i));
                        split = true;
                    }
                    if (index.matches(held, clientId, episodeId)) {  // the first record of a key wins
                        found.emplace_back(static_cast<std::uint32_t>(i), held);
                        break;
                    }
                }
            }
        }
    });
    if (auto failure = stopFailure()) return failure;
    std::size_t total = 0;
    for (const auto& found : twice) total += found.size();
    index.twice_.reserve(total);
    for (const auto& found : twice) index.twice_.insert(index.twice_.end(), found.begin(), found.end());
    std::sort(index.twice_.begin(), index.twice_.end());
    return std::nullopt;
}

std::size_t RecordIndex::firstWith(std::string_view clientId, std::string_view episodeId) const {
    return firstWithFrom(homeOf(clientId, episodeId), clientId, episodeId);
}

void RecordIndex::fetchHeld(std::size_t home) const {
    if (slots_.empty()) return;
    const std::uint32_t held = slots_[home];
    if (held == free) return;
    __builtin_prefetch(&homes_[held]);
    __builtin_prefetch(file_->record(held).data());
}

std::size_t RecordIndex::firstWithFrom(std::size_t home, std::string_view clientId, std::string_view episodeId) const {
    if (slots_.empty()) return none;
    for (std::size_t at = home;; at = nextSlot(at)) {
        const std::uint32_t held = slots_[at];
        if (held == free) return none;
        if (homes_[held] == home && matches(held, clientId, episodeId)) return held;
    }
}

}  // namespace nv
