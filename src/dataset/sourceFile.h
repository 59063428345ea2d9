#pragma once
// A data-set file read once, whole: its records kept back to back in one
// buffer, so that everything made from the file (a sheet, an index over its
// keys) works on the same bytes and the file is opened only once. Its stamp
// (size and modification time) is taken when it is opened, and the file can
// be asked later whether it still has it.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "platform/platformFiles.h"

namespace nv {

class SourceFile {
public:
    // Reads path through RecordReader (role as there), with its framing and
    // its refusals; read is told the bytes read so far and the file's size
    // now and then.
    static std::optional<Failure> read(const std::filesystem::path& path, std::string_view role, SourceFile& into,
                                       const std::function<void(std::uintmax_t read, std::uintmax_t size)>& progress = {});

    const std::filesystem::path& path() const { return path_; }
    std::size_t records() const { return ends_.size(); }
    // Record i (0-based), without its line end.
    std::string_view record(std::size_t i) const {
        const std::size_t begin = i == 0 ? 0 : end(i - 1);
        return {bytes_.data() + begin, end(i) - begin};
    }
    // Bytes of all records together.
    std::size_t bytes() const { return bytes_.size(); }

    // The refusal of a file that no longer has the size and modification time
    // it had when it was read, or that cannot be looked at any more.
    std::optional<Failure> changedSinceRead() const;

private:
    // Where record i ends in bytes_: the low 32 bits of each record's end,
    // and kept apart the records at which the high part grows, by one at
    // most, as a record is far shorter than 4 GiB (a file under 4 GiB has
    // none). Four bytes a record instead of eight: a file of a million short
    // records saves 4 MB.
    std::size_t end(std::size_t i) const {
        std::size_t high = 0;
        if (!wraps_.empty()) high = static_cast<std::size_t>(std::upper_bound(wraps_.begin(), wraps_.end(), i) - wraps_.begin());
        return (high << 32) | ends_[i];
    }

    std::filesystem::path path_;
    std::string bytes_;
    std::vector<std::uint32_t> ends_;
    std::vector<std::size_t> wraps_;  // ascending
    FileStamp stamp_;
};

}  // namespace nv
