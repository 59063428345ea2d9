#include "dataset/recordWriter.h"

#include <cerrno>
#include <cstring>

#include "platform/platformFiles.h"
#include "platform/stopRequest.h"

namespace nv {

namespace {
constexpr std::size_t bufferSize = 1 << 18;  // as the reader's, see there
}  // namespace

RecordWriter::RecordWriter(const std::filesystem::path& path) : RecordWriter(openPrivateForAppend(path), path) {}

RecordWriter::RecordWriter(std::FILE* file, const std::filesystem::path& shownPath) : path_(shownPath), file_(file) {
    if (!file_) fail(errno, "Die Datei kann nicht zum Schreiben geöffnet werden.");
    else buffer_ = std::make_unique_for_overwrite<char[]>(bufferSize);  // only what is written is touched
}

RecordWriter::~RecordWriter() { (void)close(); }

void RecordWriter::fail(int err, const char* what) {
    if (!failure_) failure_ = Failure{displayPath(path_), 0, std::string(what) + " " + describeErrno(err)};
}

// Once the program has been asked to end, no further block is written.
bool RecordWriter::stopped() {
    auto stopped = stopFailure();
    if (!stopped) return false;
    if (!failure_) failure_ = std::move(stopped);
    used_ = 0;
    return true;
}

bool RecordWriter::flush() {
    if (used_ == 0) return true;
    if (stopped()) return false;
    const int err = writeAll(descriptorOf(file_), std::string_view(buffer_.get(), used_));
    written_ += used_;
    used_ = 0;
    if (err == 0) {
        startWriteBack(descriptorOf(file_));
        return true;
    }
    fail(err, "Die Datei kann nicht geschrieben werden.");
    return false;
}

bool RecordWriter::put(std::string_view bytes) {
    if (!file_ || failure_) return false;
    if (used_ + bytes.size() > bufferSize) {
        if (!flush()) return false;
        if (bytes.size() > bufferSize) {  // a record larger than the buffer goes straight on
            if (stopped()) return false;
            if (const int err = writeAll(descriptorOf(file_), bytes)) {
                fail(err, "Die Datei kann nicht geschrieben werden.");
                return false;
            }
            written_ += bytes.size();
            return true;
        }
    }
    if (!bytes.empty()) std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return true;
}

bool RecordWriter::append(std::string_view record) { return put(record) && put("\r\n"); }

bool RecordWriter::append(std::string_view head, std::string_view tail) {
    return put(head) && put(tail) && put("\r\n");
}

bool RecordWriter::takeBack(std::uint64_t count) {
    if (!file_ || failure_) return false;
    if (count >= written_) {  // all that goes is still in the buffer
        used_ = static_cast<std::size_t>(count - written_);
        return true;
    }
    // The file ends with the bytes written after the first `count`: it is cut
    // by that many, wherever it began (a file opened for appending may hold
    // older content before them).
    used_ = 0;
    const std::uint64_t surplus = written_ - count;
    const auto size = fileSizeOf(file_);
    if (!size || *size < surplus) {
        fail(size ? EIO : errno, "Die Datei kann nicht geschrieben werden.");
        return false;
    }
    if (const int err = truncateAt(descriptorOf(file_), *size - surplus)) {
        fail(err, "Die Datei kann nicht geschrieben werden.");
        return false;
    }
    written_ = count;
    return true;
}

std::optional<Failure> RecordWriter::close(bool toDisk) {
    if (file_) {
        const bool written = !failure_ && flush();
        // The stream itself never buffered anything: flushing it only asks the
        // system to put the file onto the disk.
        const int syncErr = written && toDisk ? flushToDisk(file_) : 0;
        const bool closed = std::fclose(file_) == 0;
        const int closeErr = errno;
        file_ = nullptr;
        if (syncErr != 0) fail(syncErr, "Die Datei kann nicht geschrieben werden.");
        else if (!closed) fail(closeErr, "Die Datei kann nicht geschrieben werden.");
    }
    return failure_;
}

}  // namespace nv
