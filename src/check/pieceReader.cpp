#include "check/pieceReader.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <type_traits>

#include "base/moMain.h"
#include "dataset/pickedBytes.h"
#include "platform/stopRequest.h"
#include "records/fieldSplit.h"

namespace nv::check {

namespace {
// Read beyond a piece at once, for the end of its last record.
constexpr std::size_t pieceMargin = std::size_t{16} << 10;
// Bytes after a buffer's last, zeroed after each read: the passes over its
// records read 64 bytes at a time, the last block on beyond the bytes read,
// where they count for nothing.
constexpr std::size_t slackBytes = 64;

// How many records a file holds, told by its first records, so that a table
// can be given its room once instead of growing as the keys come: the file's
// size divided by the length of a record so far, a little generously, but no
// more than one record in 24 bytes, so that a few short records at the start
// do not claim room for far more keys than come (the table grows if more do).
constexpr std::size_t sampleRecords = 256;

}  // namespace

// Opens a file through RecordReader and takes its first record, so that every
// refusal the reader makes before its records (a file that is none, cannot be
// opened, begins with a byte-order mark, or whose first line is no record of
// a data set or too long) is the reader's own, and so is the choice of the
// line end. The records after it, up to sampleRecords, tell the length of a
// record; whatever the reader meets there is left to the pieces, which meet
// it in its place.
void openThroughReader(const std::filesystem::path& path, const char* role, OpenedFile& into) {
    into.path = path;
    {
        RecordReader reader(path, role);
        std::string_view record;
        std::uintmax_t bytes = 0;
        std::size_t records = 0;
        for (; records < sampleRecords && reader.next(record); ++records) {
            if (records == 0) into.facts = fileFacts(record);
            bytes += record.size() + 2;
        }
        if (records == 0 && reader.failure()) {
            into.refused = reader.failure();
            return;
        }
        into.stamp = reader.stamp();
        into.framing = reader.framing();
        into.shape = reader.shape();
        if (records > 0) into.bytesPerRecord = static_cast<double>(bytes) / static_cast<double>(records);
        const auto size = static_cast<double>(into.stamp.size);
        into.expected = records < sampleRecords || reader.failure()
                            ? records
                            : static_cast<std::size_t>(std::min(size / into.bytesPerRecord * 1.05, size / 24));
    }
    FileStamp now;
    const char* notRegular = nullptr;
    into.handle = openForReading(path, now, notRegular);
    if (!into.handle || !(now == into.stamp)) into.refused = changedWhileRead(path);
}

// The end of a file read in parts: it still has the stamp it had when opened.
std::optional<Failure> changedAtEnd(const OpenedFile& file) {
    FileStamp now;
    if (!currentStamp(file.handle, now) || now == file.stamp) return std::nullopt;
    return changedWhileRead(file.path);
}

namespace {
constexpr std::size_t normalBytes = pieceBytes + 2 * pieceMargin;
}  // namespace

void PieceBuffer::reserve(std::size_t size, std::size_t kept) {
    if (size <= capacity_ && bytes_) return;  // an empty piece too has its slack
    if (size > normalBytes && !long_.owns_lock()) long_ = std::unique_lock(longLines_);
    auto bigger = std::make_unique_for_overwrite<char[]>(size + slackBytes);
    if (kept > 0) std::memcpy(bigger.get(), bytes_.get(), kept);
    bytes_ = std::move(bigger);
    capacity_ = size;
}

std::FILE* PieceBuffer::handleOf(const OpenedFile& opened) {
    if (handleOf_ == &opened) return handle_.get();
    FileStamp stamp;
    const char* notRegular = nullptr;
    handle_.reset(openForReading(opened.path, stamp, notRegular));
    handleOf_ = &opened;
    if (handle_ && !(stamp == opened.stamp)) handle_.reset();
    if (handle_) std::setvbuf(handle_.get(), nullptr, _IONBF, 0);  // pieces are read whole, straight into the buffer
    return handle_.get();
}

void PieceBuffer::done() {
    if (!long_.owns_lock()) return;
    bytes_.reset();
    capacity_ = 0;
    long_.unlock();
}

namespace {
// Reads bytes [from, from + size) of an open file into into.
std::optional<Failure> readAt(std::FILE* file, const std::filesystem::path& path, std::uint64_t from, char* into,
                              std::size_t size) {
    if (!seekTo(file, from)) return unreadable(path, errno);
    if (std::fread(into, 1, size, file) == size) return std::nullopt;
    if (std::ferror(file)) return unreadable(path, errno);
    return changedWhileRead(path);  // fewer bytes than the file had when it was opened
}

// Where a run of plain records stopped: at next, the start of a record to be
// read the careful way (careful), or where the piece's records are all
// handed over (next at or after the piece's end, or at the file's end).
struct PlainRun {
    std::uint64_t next;
    bool careful;
};

// The bits below bit, all of them for 64.
inline std::uint64_t below(std::size_t bit) { return bit >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bit) - 1; }

// The file's bytes as the buffer holds them, and what is to be read of them.
struct PieceBytes {
    const char* base;    // the byte at offset `from`
    std::uint64_t from;  // the bytes read: [from, to), and the buffer's slack after them
    std::uint64_t to;
    std::uint64_t end;   // the piece's records are those that begin before end
    std::uint64_t size;  // of the file
    const char* at(std::uint64_t offset) const { return base + (offset - from); }
};

// The pass, for each way of looking at 64 bytes.
namespace by16 {
#define NV_PLAIN_BY32 0
#include "check/plainRecords.h"
#undef NV_PLAIN_BY32
}  // namespace by16

#ifdef NV_FIELD_SPLIT_COUNT_BY_PROCESSOR
[[gnu::target("popcnt")]] PlainRun plainRecordsCounted(const PieceBytes& bytes, std::uint64_t start,
                                                        const LineFraming& framing, MarksWanted wanted, Marks& marks,
                                                        const RecordHandler& record) {
    return by16::plainRecordsOf<true>(bytes, start, framing, wanted, marks, record);
}
#endif

#ifdef NV_PICKED_AVX2
// Every function of this namespace is built for processors with AVX2 (and the count of bits), and is only
// called where the processor has them.
#pragma GCC push_options
#pragma GCC target("avx2,popcnt")
namespace by32 {
#define NV_PLAIN_BY32 1
#include "check/plainRecords.h"
#undef NV_PLAIN_BY32
}  // namespace by32
PlainRun plainRecordsBy32(const PieceBytes& bytes, std::uint64_t start, const LineFraming& framing, MarksWanted wanted,
                          Marks& marks, const RecordHandler& record) {
    return by32::plainRecordsOf<true>(bytes, start, framing, wanted, marks, record);
}
#pragma GCC pop_options
#endif

std::atomic<PlainSteps> plainSteps{PlainSteps::asTheProcessorAllows};

PlainRun plainRecords(const PieceBytes& bytes, std::uint64_t start, const LineFraming& framing, MarksWanted wanted,
                      Marks& marks, const RecordHandler& record) {
    const PlainSteps steps = plainSteps.load(std::memory_order_relaxed);
#ifdef NV_PICKED_AVX2
    if (steps == PlainSteps::asTheProcessorAllows && processorComparesBy32())
        return plainRecordsBy32(bytes, start, framing, wanted, marks, record);
#endif
#ifdef NV_FIELD_SPLIT_COUNT_BY_PROCESSOR
    if (steps != PlainSteps::by16 && processorCountsBits())
        return plainRecordsCounted(bytes, start, framing, wanted, marks, record);
#endif
    return by16::plainRecordsOf<false>(bytes, start, framing, wanted, marks, record);
}

}  // namespace

void setPlainSteps(PlainSteps steps) { plainSteps = steps; }

PieceEnd readPiece(const OpenedFile& opened, std::uint64_t begin, std::uint64_t end, PieceBuffer& buffer,
                   MarksWanted wanted, const RecordHandler& record) {
    PieceEnd part;
    if (auto stopped = stopFailure()) {
        part.failure = std::move(stopped);
        return part;
    }
    std::FILE* const file = buffer.handleOf(opened);
    if (!file) {
        part.failure = changedWhileRead(opened.path);
        return part;
    }
    const LineFraming& framing = opened.framing;
    Marks marks;
    const std::uint64_t size = opened.stamp.size;
    // The buffer holds the file's bytes [from, to).
    std::uint64_t from = begin == 0 ? 0 : begin - 1;
    std::uint64_t to = std::min<std::uint64_t>(end + pieceMargin, size);
    buffer.reserve(static_cast<std::size_t>(to - from), 0);
    if ((part.failure = readAt(file, opened.path, from, buffer.data(), static_cast<std::size_t>(to - from))))
        return part;
    const auto at = [&](std::uint64_t offset) { return buffer.data() + (offset - from); };
    // The bytes after those read are the buffer's slack.
    std::memset(at(to), 0, slackBytes);

    // The first line that begins in the piece, after a line end at begin - 1 or later.
    std::uint64_t start = 0;
    if (begin > 0) {
        const char* lineEnd = framing.findEnd(at(begin - 1), at(end - 1));
        if (!lineEnd) return part;  // no line begins here
        start = begin - 1 + static_cast<std::uint64_t>(lineEnd - at(begin - 1)) + 1;
    }
    for (bool afterLineEnd = begin > 0; start < end; afterLineEnd = true) {
        if (afterLineEnd && start < size && framing.continuesEnd(*at(start))) ++start;
        if (start == size) return part;  // a line end ends the file: no record after it
        // The plain records from here on, then one the careful way, where the run stopped.
        const PlainRun run = plainRecords(PieceBytes{buffer.data(), from, to, end, size}, start, framing, wanted, marks, record);
        if (!run.careful) return part;
        start = run.next;
        // The record is framed and looked at in one pass over its bytes.
        std::optional<std::string> problem;
        const char* lineEnd;
        while (!(lineEnd = frameAndLook(at(start), at(to), framing.lineEnd, opened.shape, problem)) && to < size) {
            if (LineFraming::tooLong(static_cast<std::size_t>(to - start))) break;
            // The record runs on beyond what was read: its bytes go to the front, more follow.
            const auto kept = static_cast<std::size_t>(to - start);
            std::memmove(buffer.data(), at(start), kept);
            from = start;
            const std::uint64_t more = std::min<std::uint64_t>(std::max<std::size_t>(kept, pieceMargin), size - to);
            buffer.reserve(static_cast<std::size_t>(kept + more), kept);
            if ((part.failure = readAt(file, opened.path, to, at(to), static_cast<std::size_t>(more)))) return part;
            to += more;
            std::memset(at(to), 0, slackBytes);
        }
        const std::uint64_t stop = lineEnd ? from + static_cast<std::uint64_t>(lineEnd - buffer.data()) : to;
        if (LineFraming::tooLong(static_cast<std::size_t>(stop - start))) {
            part.failure = lineTooLong(opened.path, 0);  // the line is told when the part's place is known
            part.atNextLine = true;
            return part;
        }
        const std::string_view framed(at(start), static_cast<std::size_t>(stop - start));
        if (!lineEnd) problem = recordProblem(framed, opened.shape);  // the file's last record, without a line end
        if (problem) {
            part.failure = Failure{displayPath(opened.path), 0, std::move(*problem)};
            part.atNextLine = true;
            return part;
        }
        // Its marks are read right after, while its bytes are at hand, where they stand: the line end and the
        // buffer's slack follow them. The file's last record without a line end may end right at the slack.
        if (lineEnd) record(framed, marksInPlace(framed, wanted, marks));
        else record(framed, marksOf(framed, wanted));
        if (!lineEnd) return part;  // the end of the file ends the last record
        start = stop + 1;
    }
    return part;
}


}  // namespace nv::check
