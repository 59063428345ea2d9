#pragma once
// Reads the records of a data-set file one at a time.
//
// A line ends at CR LF or at a lone CR; neither belongs to the record. A lone LF
// is an ordinary character. A file that holds no CR at all is read with LF as
// its line end instead, as a file saved with LF-only line ends; whether a file
// holds a CR is told by its first block, or else by a look through the rest of
// it before its first record is returned. The end of the file ends the last
// record even without a line end, and a file that ends with a line end has no
// further empty record after it. An empty line is an empty record.
//
// Data-set files are Windows-1252 text. A file that begins with the byte-order
// mark of UTF-8 or UTF-16 was saved in another character set: its separators
// and umlauts would be misread, so the reader refuses it at line 1. A reader
// with a role looks at each record further (sourceShape.h) and refuses a
// file at the first record that shows it wrong for its place.
//
// Only a regular file is read: a folder, FIFO, device or socket is refused at
// once. A line longer than maxRecordBytes is refused instead of filling the
// memory, and a file whose size or modification time changes while it is read
// is refused at its end, so that no record cut by a writer passes as whole.
//
// Once the program has been asked to end (stopRequest.h), the reader takes no
// further block: it stops with a failure of kind Interrupted.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "dataset/sourceShape.h"
#include "platform/platformFiles.h"

namespace nv {

// The longest line a data-set file may hold, far beyond any real record.
inline constexpr std::size_t maxRecordBytes = std::size_t{64} << 20;

// How lines are framed once a file's line end is chosen (see above). The
// reader frames its records by it, and so does code that frames a part of a
// file by itself (the data check, which frames parts of a file on several
// cores), so that both always find the same records.
struct LineFraming {
    char lineEnd = '\r';  // '\n' for a file without any CR

    // The first line end in [from, to), or nullptr.
    const char* findEnd(const char* from, const char* to) const {
        return from == to ? nullptr : static_cast<const char*>(std::memchr(from, lineEnd, static_cast<std::size_t>(to - from)));
    }
    // Whether the byte right after a line end still belongs to it: the LF of a CR LF.
    bool continuesEnd(char next) const { return lineEnd == '\r' && next == '\n'; }
    // Whether a record of that many bytes is too long to be one (maxRecordBytes).
    static bool tooLong(std::size_t bytes) { return bytes > maxRecordBytes; }
};

class RecordReader {
public:
    // role names the file's place in a data set ("kernDat", "betrDat",
    // "diagDat") for a reader of a data set's file: then the messages name it,
    // and every record is looked at as sourceShape.h tells, so that a file
    // that is no text, is UTF-8 text, belongs to another place or joins
    // records by mixed line ends is refused at its line. Without a role the
    // reader only frames lines.
    explicit RecordReader(const std::filesystem::path& path, std::string_view role = {});
    ~RecordReader();
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    // Reads the next record (Windows-1252 bytes). Returns false at the end of
    // the file, or when the file could not be opened or read: then failure()
    // tells why. The view points into the reader's buffer and stays valid
    // until the next call; records are not copied.
    bool next(std::string_view& record);
    // The same, copied into record.
    bool next(std::string& record);

    // The 1-based line number of the record last returned.
    std::size_t lineNumber() const { return line_; }

    const std::optional<Failure>& failure() const { return failure_; }

    // The file's size and modification time when it was opened.
    const FileStamp& stamp() const { return opened_; }

    // The framing of the file's lines, chosen with its first record.
    const LineFraming& framing() const { return framing_; }

    // For a reader with a role: what its first record tells about the file's
    // records, once it has been returned (sourceShape.h).
    const SourceShape& shape() const { return shape_; }

private:
    bool fill();
    bool chooseLineEnd();
    bool unchangedAtEnd();
    void fail(int err, const char* what);
    void refuse(std::size_t line, std::string reason);
    bool refuseForeignText();
    bool refuseByShape(std::string_view record);

    std::filesystem::path path_;
    std::string role_;
    std::FILE* file_{};
    FileStamp opened_;
    std::uintmax_t bytesRead_{};
    // Bytes read and not yet taken are buffer_[pos_, end_); a record that does
    // not fit grows the buffer up to maxRecordBytes and a little more.
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_{};
    std::size_t pos_{};
    std::size_t end_{};
    std::size_t line_{};
    LineFraming framing_;
    SourceShape shape_;
    bool afterLineEnd_{};  // the last record ended at a line end; a byte that continues it is still to be passed
    bool started_{};
    std::optional<Failure> failure_;
};

// The refusal of a file whose bytes changed while it was read, or between two
// readings that had to find the same bytes.
Failure changedWhileRead(const std::filesystem::path& path);

// The refusal of a file whose line (1-based) is longer than maxRecordBytes.
Failure lineTooLong(const std::filesystem::path& path, std::size_t line);

// The failure of a file that cannot be read, with the system's error number.
Failure unreadable(const std::filesystem::path& path, int err);

// For tests: a function that every reader calls after each block it takes
// from a file, with the file's path, so that a test can change a file while
// it is being read. An empty function removes it.
void observeBlockReads(std::function<void(const std::filesystem::path&)> observer);

}  // namespace nv
