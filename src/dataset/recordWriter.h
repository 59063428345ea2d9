#pragma once
// Appends records to a data-set file, each followed by CR LF. A missing file is
// created readable by its owner only; an existing one keeps its content. A
// writer can also take over a file that the caller has opened.
//
// Records are gathered in a buffer of the writer's own and go to the file
// 256 KiB at a time, straight through its descriptor. Once the program has
// been asked to end (stopRequest.h), no further block is written: the writer
// fails with a failure of kind Interrupted.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "base/failure.h"

namespace nv {

// Where a merge appends its records: a data-set file (RecordWriter), or what
// takes the merged records on to other work (the handover).
class RecordSink {
public:
    virtual ~RecordSink() = default;
    // Appends a record given in two parts (one after the other). Returns false once it has failed.
    virtual bool append(std::string_view head, std::string_view tail) = 0;
    // The number of bytes appended so far, each record with its CR LF.
    virtual std::uint64_t appended() const = 0;
    // Takes back what was appended after the first `count` bytes, a count
    // that appended() gave before. False once it has failed.
    virtual bool takeBack(std::uint64_t count) = 0;
    virtual const std::optional<Failure>& failure() const = 0;
};

class RecordWriter final : public RecordSink {
public:
    explicit RecordWriter(const std::filesystem::path& path);
    // Writes into file, which it then owns; shownPath names the file in
    // messages. A null file is a failure to open, described by errno.
    RecordWriter(std::FILE* file, const std::filesystem::path& shownPath);
    ~RecordWriter() override;
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Appends one record and CR LF. Returns false once writing has failed.
    bool append(std::string_view record);
    // Appends a record given in two parts (written one after the other) and CR LF.
    bool append(std::string_view head, std::string_view tail) override;

    // The number of bytes appended through this writer so far, CR LF included.
    std::uint64_t appended() const override { return written_ + used_; }
    // Takes back what was appended after the first `count` bytes (at most
    // appended()), from the buffer and, where it was written already, from
    // the file, so that the next record follows those bytes. False once
    // writing has failed.
    bool takeBack(std::uint64_t count) override;

    // Writes out what is buffered and closes the file; with toDisk, waits
    // until the system has put the file onto the disk. Returns the first
    // failure of opening, writing or closing, if any.
    std::optional<Failure> close(bool toDisk = false);

    const std::optional<Failure>& failure() const override { return failure_; }

private:
    bool put(std::string_view bytes);
    bool flush();
    bool stopped();
    void fail(int err, const char* what);

    std::filesystem::path path_;
    std::unique_ptr<char[]> buffer_;  // records not yet written: buffer_[0, used_)
    std::size_t used_ = 0;
    std::uint64_t written_ = 0;       // bytes appended and handed to the file
    std::FILE* file_{};               // written through its descriptor only
    std::optional<Failure> failure_;
};

}  // namespace nv
