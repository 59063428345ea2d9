#include "dataset/recordReader.h"

#include <cerrno>
#include <cstring>

#include "dataset/platformFiles.h"

namespace nv {

namespace {
constexpr std::size_t bufferSize = 1 << 20;
}

RecordReader::RecordReader(const std::filesystem::path& path) : path_(path) {
    file_ = openForReading(path);
    if (!file_) fail(errno, "Die Datei kann nicht geöffnet werden.");
    else buffer_.resize(bufferSize);
}

RecordReader::~RecordReader() {
    if (file_) std::fclose(file_);
}

void RecordReader::fail(int err, const char* what) {
    failure_ = Failure{displayPath(path_), 0, std::string(what) + " " + describeErrno(err)};
}

bool RecordReader::fill() {
    if (!file_) return false;
    pos_ = 0;
    end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    if (end_ > 0) return true;
    if (std::ferror(file_)) fail(errno, "Die Datei kann nicht gelesen werden.");
    std::fclose(file_);
    file_ = nullptr;
    return false;
}

bool RecordReader::next(std::string& record) {
    record.clear();
    bool pending = false;
    for (;;) {
        if (pos_ == end_ && !fill()) {
            if (failure_) return false;
            if (pending) ++line_;
            return pending;
        }
        if (skipLf_) {
            skipLf_ = false;
            if (buffer_[pos_] == '\n') {
                ++pos_;
                continue;
            }
        }
        const char* start = buffer_.data() + pos_;
        const std::size_t available = end_ - pos_;
        const auto* cr = static_cast<const char*>(std::memchr(start, '\r', available));
        if (!cr) {
            record.append(start, available);
            pos_ = end_;
            pending = true;
            continue;
        }
        record.append(start, static_cast<std::size_t>(cr - start));
        pos_ += static_cast<std::size_t>(cr - start) + 1;
        skipLf_ = true;
        ++line_;
        return true;
    }
}

RecordCount countRecords(const std::filesystem::path& path) {
    RecordReader reader(path);
    RecordCount result;
    std::string record;
    while (reader.next(record)) ++result.records;
    result.failure = reader.failure();
    return result;
}

}  // namespace nv
