#include "dataset/recordReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "base/moMain.h"
#include "platform/stopRequest.h"

namespace nv {

namespace {
// Bytes taken from the file at a time. With the writer's block of the same
// size, what a merge holds between reading and writing stays within the
// processor's second-level cache: measured faster than 128 KiB or 1 MiB.
constexpr std::size_t bufferSize = 1 << 18;

std::function<void(const std::filesystem::path&)>& blockObserver() {
    static std::function<void(const std::filesystem::path&)> observer;
    return observer;
}

// The byte-order mark with which the file begins, if any.
const char* byteOrderMark(std::string_view start) {
    if (start.starts_with("\xEF\xBB\xBF")) return "UTF-8";
    if (start.starts_with("\xFF\xFE") || start.starts_with("\xFE\xFF")) return "UTF-16";
    return nullptr;
}
}  // namespace

Failure changedWhileRead(const std::filesystem::path& path) {
    return Failure{displayPath(path), 0,
                   "Die Datei wurde während des Lesens verändert. Bitte warten, bis das Programm, das sie schreibt, "
                   "fertig ist, und dann erneut versuchen."};
}

Failure lineTooLong(const std::filesystem::path& path, std::size_t line) {
    return Failure{displayPath(path), line,
                   "Die Zeile ist länger als " + groupedNumber(static_cast<long long>(maxRecordBytes)) +
                       " Zeichen; so lange Zeilen kommen in Datenmengen-Dateien nicht vor."};
}

Failure unreadable(const std::filesystem::path& path, int err) {
    return Failure{displayPath(path), 0, "Die Datei kann nicht gelesen werden. " + describeErrno(err)};
}

void observeBlockReads(std::function<void(const std::filesystem::path&)> observer) {
    blockObserver() = std::move(observer);
}

RecordReader::RecordReader(const std::filesystem::path& path, std::string_view role) : path_(path), role_(role) {
    const char* notRegular = nullptr;
    file_ = openForReading(path, opened_, notRegular);
    if (notRegular && role_.empty())
        refuse(0, std::string("Das ist ") + notRegular + ", keine gewöhnliche Datei.");
    else if (notRegular)
        refuse(0, "Als " + role_ + " wurde " + notRegular +
                      " gewählt, keine gewöhnliche Datei. Eine Datenmenge besteht aus gewöhnlichen Textdateien.");
    else if (!file_)
        fail(errno, "Die Datei kann nicht geöffnet werden.");
    else {
        buffer_ = std::make_unique_for_overwrite<char[]>(bufferSize);  // only what is read is touched
        capacity_ = bufferSize;
    }
}

RecordReader::~RecordReader() {
    if (file_) std::fclose(file_);
}

// Stops reading for good with a refusal of the file at that line (0: none).
void RecordReader::refuse(std::size_t line, std::string reason) {
    failure_ = Failure{displayPath(path_), line, std::move(reason)};
    if (file_) std::fclose(file_);
    file_ = nullptr;
    pos_ = end_ = 0;
}

void RecordReader::fail(int err, const char* what) {
    failure_ = Failure{displayPath(path_), 0, std::string(what) + " " + describeErrno(err)};
}

bool RecordReader::refuseForeignText() {
    started_ = true;
    // A mark is at most three bytes; a first read shorter than that is the whole file.
    const char* mark = byteOrderMark(std::string_view(buffer_.get() + pos_, end_ - pos_));
    if (!mark) return false;
    refuse(1, std::string("Die Datei beginnt mit der Kennung einer ") + mark +
                  "-Textdatei (Byte-Order-Mark). Datenmengen-Dateien sind Windows-1252-Text; "
                  "bitte die Datei im ANSI-Zeichensatz speichern.");
    return true;
}

// A record of a file with a role that shows the file to be no data-set file
// of that place, or records that would be read wrongly (sourceShape.h).
bool RecordReader::refuseByShape(std::string_view record) {
    if (role_.empty()) return false;
    auto problem = line_ == 1 ? firstRecordProblem(record, role_, shape_) : recordProblem(record, shape_);
    if (!problem) return false;
    refuse(line_, std::move(*problem));
    return true;
}

// At the end of the file: the file still has the size and modification time
// it had when it was opened, and exactly that many bytes were read.
bool RecordReader::unchangedAtEnd() {
    FileStamp now;
    if (!currentStamp(file_, now) || (now == opened_ && bytesRead_ == opened_.size)) return true;
    refuse(0, changedWhileRead(path_).reason);
    return false;
}

// After the first block: a CR in it keeps CR as the line end at once, as for
// every file that the documentation system writes. Without one, the rest of
// the file is looked through for a CR in blocks of its own, which count
// neither as read nor as blocks taken, and reading goes on from where it
// stood; a file without any CR has LF as its line end. False when the file
// cannot be read.
bool RecordReader::chooseLineEnd() {
    if (std::memchr(buffer_.get() + pos_, '\r', end_ - pos_)) return true;
    bool cr = false;
    if (!std::feof(file_)) {
        const auto block = std::make_unique_for_overwrite<char[]>(bufferSize);
        std::size_t got = 0;
        while (!cr && (got = std::fread(block.get(), 1, bufferSize, file_)) > 0)
            cr = std::memchr(block.get(), '\r', got) != nullptr;
        const int readErr = errno;
        const bool readFailed = !cr && std::ferror(file_);
        if (readFailed || !seekTo(file_, bytesRead_)) {
            failure_ = unreadable(path_, readFailed ? readErr : errno);
            std::fclose(file_);
            file_ = nullptr;
            pos_ = end_ = 0;
            return false;
        }
    }
    if (!cr) framing_.lineEnd = '\n';
    return true;
}

// Keeps the unfinished record at the front of the buffer and reads more
// behind it. False at the end of the file, on a failure, or once the program
// has been asked to end.
bool RecordReader::fill() {
    if (!file_) return false;
    if (auto stopped = stopFailure()) {
        failure_ = std::move(stopped);
        std::fclose(file_);
        file_ = nullptr;
        pos_ = end_ = 0;
        return false;
    }
    const std::size_t kept = end_ - pos_;
    if (pos_ > 0 && kept > 0) std::memmove(buffer_.get(), buffer_.get() + pos_, kept);
    pos_ = 0;
    end_ = kept;
    if (end_ == capacity_) {  // one record fills the buffer: make room for its rest
        capacity_ = std::min(2 * capacity_, maxRecordBytes + bufferSize);
        auto bigger = std::make_unique_for_overwrite<char[]>(capacity_);
        std::memcpy(bigger.get(), buffer_.get(), end_);
        buffer_ = std::move(bigger);
    }
    const std::size_t got = std::fread(buffer_.get() + end_, 1, capacity_ - end_, file_);
    bytesRead_ += got;
    end_ += got;
    if (got > 0) {
        if (blockObserver()) blockObserver()(path_);
        return started_ || (!refuseForeignText() && chooseLineEnd());
    }
    if (std::ferror(file_)) failure_ = unreadable(path_, errno);
    else if (!unchangedAtEnd()) return false;
    std::fclose(file_);
    file_ = nullptr;
    return false;
}

bool RecordReader::next(std::string_view& record) {
    for (;;) {
        if (afterLineEnd_ && pos_ < end_) {
            afterLineEnd_ = false;
            if (framing_.continuesEnd(buffer_[pos_])) ++pos_;
        }
        const char* start = buffer_.get() + pos_;
        const std::size_t available = end_ - pos_;
        // A record after the first of a file with a role is framed and looked at in one pass.
        const bool framedAndLooked = !role_.empty() && line_ >= 1;
        std::optional<std::string> problem;
        const char* cr = framedAndLooked ? frameAndLook(start, start + available, framing_.lineEnd, shape_, problem)
                                         : framing_.findEnd(start, start + available);
        const std::size_t length = cr ? static_cast<std::size_t>(cr - start) : available;
        if (LineFraming::tooLong(length)) {
            refuse(line_ + 1, lineTooLong(path_, line_ + 1).reason);
            return false;
        }
        if (cr) {
            pos_ += length + 1;
            afterLineEnd_ = true;
        } else if (fill()) {
            continue;
        } else if (failure_ || end_ == pos_) {
            return false;
        } else {  // the end of the file ends the last record
            record = {buffer_.get() + pos_, end_ - pos_};
            pos_ = end_;
            ++line_;
            return !refuseByShape(record);
        }
        record = {start, length};
        ++line_;
        if (!framedAndLooked) return !refuseByShape(record);
        if (problem) refuse(line_, std::move(*problem));
        return !problem;
    }
}

bool RecordReader::next(std::string& record) {
    std::string_view view;
    const bool got = next(view);
    record.assign(view);
    return got;
}

}  // namespace nv
