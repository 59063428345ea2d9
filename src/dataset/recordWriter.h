#pragma once
// Appends records to a data-set file, each followed by CR LF. A missing file is
// created readable by its owner only; an existing one keeps its content.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "base/failure.h"

namespace nv {

class RecordWriter {
public:
    explicit RecordWriter(const std::filesystem::path& path);
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Appends one record and CR LF. Returns false once writing has failed.
    bool append(std::string_view record);
    // Appends a record given in two parts (written one after the other) and CR LF.
    bool append(std::string_view head, std::string_view tail);

    // Writes out what is buffered and closes the file. Returns the first
    // failure of opening, writing or closing, if any.
    std::optional<Failure> close();

    const std::optional<Failure>& failure() const { return failure_; }

private:
    bool put(std::string_view bytes);
    void fail(int err, const char* what);

    std::filesystem::path path_;
    std::unique_ptr<char[]> buffer_;  // the file's buffer; outlives the open file
    std::FILE* file_{};
    std::optional<Failure> failure_;
};

}  // namespace nv
