#include "dataset/recordReader.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "dataset/platformFiles.h"

namespace nv {

namespace {
constexpr std::size_t bufferSize = 1 << 20;

// The byte-order mark with which the file begins, if any.
const char* byteOrderMark(std::string_view start) {
    if (start.starts_with("\xEF\xBB\xBF")) return "UTF-8";
    if (start.starts_with("\xFF\xFE") || start.starts_with("\xFE\xFF")) return "UTF-16";
    return nullptr;
}
}  // namespace

RecordReader::RecordReader(const std::filesystem::path& path) : path_(path) {
    file_ = openForReading(path);
    if (!file_) fail(errno, "Die Datei kann nicht geöffnet werden.");
    else buffer_ = std::make_unique_for_overwrite<char[]>(bufferSize);  // only what is read is touched
}

bool RecordReader::refuseForeignText() {
    started_ = true;
    // A mark is at most three bytes; a first read shorter than that is the whole file.
    const char* mark = byteOrderMark(std::string_view(buffer_.get() + pos_, end_ - pos_));
    if (!mark) return false;
    failure_ = Failure{displayPath(path_), 1,
                       std::string("Die Datei beginnt mit der Kennung einer ") + mark +
                           "-Textdatei (Byte-Order-Mark). Datenmengen-Dateien sind Windows-1252-Text; "
                           "bitte die Datei im ANSI-Zeichensatz speichern."};
    std::fclose(file_);
    file_ = nullptr;
    pos_ = end_ = 0;
    return true;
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
    end_ = std::fread(buffer_.get(), 1, bufferSize, file_);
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
        if (!started_ && refuseForeignText()) return false;
        if (skipLf_) {
            skipLf_ = false;
            if (buffer_[pos_] == '\n') {
                ++pos_;
                continue;
            }
        }
        const char* start = buffer_.get() + pos_;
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
