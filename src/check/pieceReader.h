#pragma once
// Reading a data-set file in pieces, so that several threads of the data
// check frame and look over its records side by side. A file is cut into
// pieces of pieceBytes; the records of a piece are those whose line begins
// within it (after a line end that stands in the piece or right before it),
// so that the last one may run on into the next piece. Each thread reads its
// pieces by a handle of its own, and frames them as RecordReader frames the
// whole file (LineFraming), so that both always find the same records.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "base/failure.h"
#include "check/checkRules.h"
#include "check/dataCheck.h"
#include "dataset/recordReader.h"
#include "platform/platformFiles.h"

namespace nv::check {

inline constexpr std::size_t pieceBytes = checkPieceBytes;

// A file of the data set as its first record told it: its stamp and framing,
// or its refusal; and a handle kept open to find at its end whether it changed.
struct OpenedFile {
    std::filesystem::path path;
    FileStamp stamp;
    LineFraming framing;
    SourceShape shape;  // what the first record told of the file's records
    FileFacts facts;    // and what it tells the check's rules
    std::optional<Failure> refused;
    std::FILE* handle = nullptr;
    double bytesPerRecord = 0;  // of the first records, with their line ends; 0: none
    std::size_t expected = 0;   // records in the whole file, as the first ones tell
    OpenedFile() = default;
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    ~OpenedFile() {
        if (handle) std::fclose(handle);
    }
};

// Opens a file through RecordReader and takes its first records, so that
// every refusal the reader makes before its records (a file that is none,
// cannot be opened, or whose first line is no record of a data set) is the
// reader's own, and so is the choice of the line end.
void openThroughReader(const std::filesystem::path& path, const char* role, OpenedFile& into);

// The end of a file read in pieces: it still has the stamp it had when opened.
std::optional<Failure> changedAtEnd(const OpenedFile& file);

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// One worker's buffer for the pieces it reads; it grows only for a record
// longer than a piece, and then only one worker of a check at a time holds
// more than that, so that a file of long lines does not take the memory many
// times over.
class PieceBuffer {
public:
    explicit PieceBuffer(std::mutex& longLines) : longLines_(longLines) {}
    char* data() { return bytes_.get(); }
    // Room for size bytes, the first kept bytes kept.
    void reserve(std::size_t size, std::size_t kept);
    // The worker's own handle of a file, kept from one piece to the next;
    // nullptr when the file no longer has the stamp it had when opened.
    std::FILE* handleOf(const OpenedFile& opened);
    // After a piece: gives back what a long record took.
    void done();

private:
    std::mutex& longLines_;
    std::unique_ptr<char[]> bytes_;
    std::size_t capacity_ = 0;
    std::unique_lock<std::mutex> long_;
    std::unique_ptr<std::FILE, FileCloser> handle_;
    const OpenedFile* handleOf_ = nullptr;
};

// How a piece ended: with all its records, or at a failure after the records
// handed over (atNextLine: a refusal of the line after them, which the caller
// knows: a line too long, or a record that shows the file to be none the
// reader would read).
struct PieceEnd {
    std::optional<Failure> failure;
    bool atNextLine = false;
};

using RecordHandler = std::function<void(std::string_view, const Marks&)>;

// How readPiece's pass over plain records looks at the bytes: as the
// processor allows (32 at a time where it has AVX2), or 16 at a time with or
// without the processor's count of bits; the tests, which run on one
// processor, ask for each.
enum class PlainSteps { asTheProcessorAllows, by16Counted, by16 };
void setPlainSteps(PlainSteps steps);

// Frames the records of piece [begin, end) of a file, looks at each as the
// reader looks at the records of a file with a role (sourceShape.h), reads
// the marks wanted of it, and hands each with its marks to record.
PieceEnd readPiece(const OpenedFile& opened, std::uint64_t begin, std::uint64_t end, PieceBuffer& buffer,
                   MarksWanted wanted, const RecordHandler& record);

}  // namespace nv::check
