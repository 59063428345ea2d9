#include "dataset/sourceFile.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "dataset/recordReader.h"

namespace nv {

std::optional<Failure> SourceFile::read(const std::filesystem::path& path, std::string_view role, SourceFile& into,
                                        const std::function<void(std::uintmax_t, std::uintmax_t)>& progress) {
    into = SourceFile{};
    into.path_ = path;
    RecordReader reader(path, role);
    if (reader.failure()) return reader.failure();
    into.stamp_ = reader.stamp();
    // The file's size is room enough for its records, which leave out the
    // line ends. Room for the whole is taken only once more than a first
    // part is needed, so that a file refused early (a line too long to be a
    // record) never asks for memory by its size.
    const auto size = static_cast<std::size_t>(reader.stamp().size);
    into.bytes_.reserve(std::min(size, maxRecordBytes));
    std::string_view record;
    std::size_t sinceReport = 0;
    while (reader.next(record)) {
        if (into.bytes_.size() + record.size() > into.bytes_.capacity())
            into.bytes_.reserve(std::max(size, 2 * (into.bytes_.size() + record.size())));
        const std::size_t before = into.bytes_.size();
        into.bytes_.append(record);
        const std::size_t after = into.bytes_.size();
        if ((after >> 32) != (before >> 32)) into.wraps_.push_back(into.ends_.size());
        into.ends_.push_back(static_cast<std::uint32_t>(after));
        sinceReport += record.size();
        if (progress && sinceReport >= (std::size_t{1} << 20)) {
            sinceReport = 0;
            progress(into.bytes_.size(), reader.stamp().size);
        }
    }
    if (reader.failure()) {
        into = SourceFile{};
        return reader.failure();
    }
    if (progress) progress(reader.stamp().size, reader.stamp().size);
    return std::nullopt;
}

std::optional<Failure> SourceFile::changedSinceRead() const {
    FileStamp now;
    const char* notRegular = nullptr;
    std::FILE* file = openForReading(path_, now, notRegular);
    if (!file) return changedWhileRead(path_);
    std::fclose(file);
    if (!(now == stamp_)) return changedWhileRead(path_);
    return std::nullopt;
}

}  // namespace nv
