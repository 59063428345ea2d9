#pragma once
// Where the bytes of a written workbook go: an already open file, or anything
// else that takes bytes in order. The writer never seeks and never reopens.

#include <string_view>

namespace nv {

class OutputSink {
public:
    virtual ~OutputSink() = default;
    // Takes all of bytes; returns 0, or the system error number when they
    // could not all be written.
    virtual int write(std::string_view bytes) = 0;
};

// Writes into an open file descriptor, which stays open and owned by the caller.
class FileDescriptorSink final : public OutputSink {
public:
    explicit FileDescriptorSink(int fd) : fd_(fd) {}
    int write(std::string_view bytes) override;

private:
    int fd_;
};

}  // namespace nv
