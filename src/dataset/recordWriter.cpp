#include "dataset/recordWriter.h"

#include <cerrno>

#include "dataset/platformFiles.h"

namespace nv {

namespace {
// One writer uses its file from one thread only; the unlocked call saves a
// lock per record where the C library offers it.
std::size_t writeTo(std::FILE* file, std::string_view bytes) {
#if defined(__GLIBC__)
    return fwrite_unlocked(bytes.data(), 1, bytes.size(), file);
#else
    return std::fwrite(bytes.data(), 1, bytes.size(), file);
#endif
}
}  // namespace

RecordWriter::RecordWriter(const std::filesystem::path& path) : RecordWriter(openPrivateForAppend(path), path) {}

RecordWriter::RecordWriter(std::FILE* file, const std::filesystem::path& shownPath) : path_(shownPath), file_(file) {
    if (!file_) fail(errno, "Die Datei kann nicht zum Schreiben geöffnet werden.");
    else useBuffer();
}

void RecordWriter::useBuffer() {
    // The C library ignores the size unless it is given the buffer too.
    constexpr std::size_t bufferSize = 1 << 20;
    buffer_ = std::make_unique_for_overwrite<char[]>(bufferSize);  // not zero-filled: only what is written is touched
    std::setvbuf(file_, buffer_.get(), _IOFBF, bufferSize);
}

RecordWriter::~RecordWriter() { (void)close(); }

void RecordWriter::fail(int err, const char* what) {
    if (!failure_) failure_ = Failure{displayPath(path_), 0, std::string(what) + " " + describeErrno(err)};
}

bool RecordWriter::put(std::string_view bytes) {
    if (!file_ || failure_) return false;
    if (bytes.empty() || writeTo(file_, bytes) == bytes.size()) return true;
    fail(errno, "Die Datei kann nicht geschrieben werden.");
    return false;
}

bool RecordWriter::append(std::string_view record) { return put(record) && put("\r\n"); }

bool RecordWriter::append(std::string_view head, std::string_view tail) {
    return put(head) && put(tail) && put("\r\n");
}

std::optional<Failure> RecordWriter::close(bool toDisk) {
    if (file_) {
        const int flushErr = toDisk ? flushToDisk(file_) : (std::fflush(file_) == 0 ? 0 : errno);
        const bool flushed = flushErr == 0;
        const bool closed = std::fclose(file_) == 0;
        const int closeErr = errno;
        file_ = nullptr;
        if (!flushed) fail(flushErr, "Die Datei kann nicht geschrieben werden.");
        else if (!closed) fail(closeErr, "Die Datei kann nicht geschrieben werden.");
    }
    return failure_;
}

}  // namespace nv
