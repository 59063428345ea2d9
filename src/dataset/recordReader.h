#pragma once
// Reads the records of a data-set file one at a time.
//
// A line ends at CR LF or at a lone CR; neither belongs to the record. A lone LF
// is an ordinary character. The end of the file ends the last record even
// without a line end, and a file that ends with a line end has no further empty
// record after it. An empty line is an empty record.
//
// Data-set files are Windows-1252 text. A file that begins with the byte-order
// mark of UTF-8 or UTF-16 was saved in another character set: its separators
// and umlauts would be misread, so the reader refuses it at line 1.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"

namespace nv {

class RecordReader {
public:
    explicit RecordReader(const std::filesystem::path& path);
    ~RecordReader();
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    // Reads the next record (Windows-1252 bytes) into record. Returns false at
    // the end of the file, or when the file could not be opened or read: then
    // failure() tells why.
    bool next(std::string& record);

    // The 1-based line number of the record last returned.
    std::size_t lineNumber() const { return line_; }

    const std::optional<Failure>& failure() const { return failure_; }

private:
    bool fill();
    void fail(int err, const char* what);
    bool refuseForeignText();

    std::filesystem::path path_;
    std::FILE* file_{};
    std::unique_ptr<char[]> buffer_;
    std::size_t pos_{};
    std::size_t end_{};
    std::size_t line_{};
    bool skipLf_{};
    bool started_{};
    std::optional<Failure> failure_;
};

// Reads the whole file and counts its records.
struct RecordCount {
    std::size_t records{};
    std::optional<Failure> failure;
};
RecordCount countRecords(const std::filesystem::path& path);

}  // namespace nv
