#pragma once
// The first record of a data-set file read whole for each key, found by exact
// byte comparison: the record's number in the file, not a copy of it. Keys
// are field 2 of each record (the client file), or fields 1 and 2 together
// (the care file). Built in one pass over the file's records (a large file's
// on several threads); safe to look up from several threads at once. The
// evaluation sheet looks its rows up through it, and the data check of an
// export finds ids that stand twice or have nothing to refer to through the
// same index, so that the keys of a file are held once.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "dataset/sourceFile.h"

namespace nv {

class RecordIndex {
public:
    static constexpr std::size_t none = SIZE_MAX;

    // Only a request to end the program stops the building. A large file's
    // index is built on the processors the process may use, or on `threads`.
    static std::optional<Failure> build(std::shared_ptr<const SourceFile> file, bool withEpisode, RecordIndex& index);
    static std::optional<Failure> build(std::shared_ptr<const SourceFile> file, bool withEpisode, RecordIndex& index,
                                        unsigned threads);

    // The number of the first record with that key, or none.
    std::size_t firstWith(std::string_view clientId, std::string_view episodeId = {}) const;
    // For a run of lookups, the memory of each asked for ahead of it: a
    // key's home (the slot its search begins at), that slot fetched, then
    // the record held there, then the lookup from the home.
    std::size_t homeOf(std::string_view clientId, std::string_view episodeId = {}) const {
        return slots_.empty() ? 0 : firstSlot(clientId, episodeId);
    }
    void fetchSlot(std::size_t home) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[home]);
    }
    void fetchHeld(std::size_t home) const;
    std::size_t firstWithFrom(std::size_t home, std::string_view clientId, std::string_view episodeId = {}) const;
    // The first record with the key of record i: i itself, unless an earlier
    // record has its key.
    std::size_t firstOf(std::size_t i) const {
        const auto later = std::lower_bound(twice_.begin(), twice_.end(), std::pair<std::uint32_t, std::uint32_t>(i, 0));
        return later != twice_.end() && later->first == i ? later->second : i;
    }
    // The first record with that key, or the empty text.
    std::string_view find(std::string_view clientId, std::string_view episodeId = {}) const {
        const std::size_t record = firstWith(clientId, episodeId);
        return record == none ? std::string_view{} : file_->record(record);
    }
    const SourceFile& file() const { return *file_; }

private:
    static constexpr std::uint32_t free = UINT32_MAX;
    std::size_t hash(std::string_view clientId, std::string_view episodeId) const;
    std::size_t firstSlot(std::string_view clientId, std::string_view episodeId) const;
    std::size_t nextSlot(std::size_t at) const { return at + 1 == slots_.size() ? 0 : at + 1; }
    bool matches(std::uint32_t record, std::string_view clientId, std::string_view episodeId) const;
    // A record's key: its client id and, in the care file, its episode id.
    std::string_view clientOf(std::string_view record) const;
    std::string_view episodeOf(std::string_view record) const;

    std::shared_ptr<const SourceFile> file_;
    bool withEpisode_ = false;
    std::vector<std::uint32_t> slots_;  // record numbers, open addressing; free where free
    std::vector<std::uint32_t> homes_;  // each record's first slot
    // Each record whose key an earlier record has, with the first of them,
    // ascending: found while the index is built, so that a record need not be
    // looked up to learn whether its key stands twice.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> twice_;
};

}  // namespace nv
