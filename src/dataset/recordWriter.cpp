#include "dataset/recordWriter.h"

#include <cerrno>

#include "dataset/platformFiles.h"

namespace nv {

RecordWriter::RecordWriter(const std::filesystem::path& path) : path_(path) {
    file_ = openPrivateForAppend(path);
    if (!file_) fail(errno, "Die Datei kann nicht zum Schreiben geöffnet werden.");
    else std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
}

RecordWriter::~RecordWriter() { (void)close(); }

void RecordWriter::fail(int err, const char* what) {
    if (!failure_) failure_ = Failure{displayPath(path_), 0, std::string(what) + " " + describeErrno(err)};
}

bool RecordWriter::put(std::string_view bytes) {
    if (!file_ || failure_) return false;
    if (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size()) return true;
    fail(errno, "Die Datei kann nicht geschrieben werden.");
    return false;
}

bool RecordWriter::append(std::string_view record) { return put(record) && put("\r\n"); }

std::optional<Failure> RecordWriter::close() {
    if (file_) {
        const bool flushed = std::fflush(file_) == 0;
        const int flushErr = errno;
        const bool closed = std::fclose(file_) == 0;
        const int closeErr = errno;
        file_ = nullptr;
        if (!flushed) fail(flushErr, "Die Datei kann nicht geschrieben werden.");
        else if (!closed) fail(closeErr, "Die Datei kann nicht geschrieben werden.");
    }
    return failure_;
}

}  // namespace nv
