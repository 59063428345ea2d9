/*
 * Builds and searches an open-addressing hash table whose slots hold record numbers, while the
 * keys stay in the file's text and are read back from it for every comparison. Building and lookup
 * both start at the slot the key hashes to and step on, wrapping at the end, until they meet an
 * equal key or a free slot. A record whose key is already held gets no slot and goes to a separate
 * list.
 */
#include "check/recordIndex.h"

#include <algorithm>
#include <functional>

#include "platform/stopRequest.h"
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
    if (!withEpisode_) return getField(text, 2) == clientId;
    return getField(text, 1) == clientId && getField(text, 2) == episodeId;
}

std::optional<Failure> RecordIndex::build(std::shared_ptr<const SourceFile> file, bool withEpisode,
                                          RecordIndex& index) {
    index.file_ = std::move(file);
    index.withEpisode_ = withEpisode;
    const SourceFile& source = *index.file_;
    // A quarter of the slots stay free, whatever the number of records: the
    // table is not rounded up to a power of two, which could nearly double it.
    index.slots_.assign(std::max<std::size_t>(16, source.records() + source.records() / 3 + 1), free);
    for (std::size_t i = 0; i < source.records(); ++i) {
        // Asked at record 0 too; a stop leaves the index partly filled.
        if (i % 65536 == 0)
            if (auto stopped = stopFailure()) return stopped;
        const std::string_view record = source.record(i);
        const std::string_view clientId = withEpisode ? getField(record, 1) : getField(record, 2);
        const std::string_view episodeId = withEpisode ? getField(record, 2) : std::string_view{};
        // Ends because free slots remain: 300 records get 401 slots, 3 records the minimum of 16.
        for (std::size_t at = index.firstSlot(clientId, episodeId);; at = index.nextSlot(at)) {
            const std::uint32_t held = index.slots_[at];
            if (held == free) {
                index.slots_[at] = static_cast<std::uint32_t>(i);
                break;
            }
            if (index.matches(held, clientId, episodeId)) {  // the first record of a key wins
                // As i rises, the list stays sorted, which the binary search in firstOf needs.
                index.twice_.emplace_back(static_cast<std::uint32_t>(i), held);
                break;
            }
        }
    }
    return std::nullopt;
}

std::size_t RecordIndex::firstWith(std::string_view clientId, std::string_view episodeId) const {
    // Without slots, firstSlot would take a remainder by zero.
    if (slots_.empty()) return none;
    for (std::size_t at = firstSlot(clientId, episodeId);; at = nextSlot(at)) {
        const std::uint32_t held = slots_[at];
        if (held == free) return none;
        if (matches(held, clientId, episodeId)) return held;
    }
}

}  // namespace nv
