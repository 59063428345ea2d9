/*
 * Decides from structure alone whether a zip container hangs together; entry contents are neither
 * decompressed nor compared with their checksums. isWholeZip has findDirectory locate the central
 * directory from the file's end, loads the directory into memory and walks its entries, asking
 * localHeaderOffset where each one's local header should stand. Reads go through readAt, and a
 * failed one makes the answer false.
 */
#include "spreadsheet/wholeZip.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platformFiles.h"

namespace nv {

namespace {

// Lowest byte first: the bytes 34 12 (hex) give 0x1234. The cast keeps bytes above 0x7F from being
// sign-extended. Nothing is bounds-checked here, so at + width must lie within bytes.
std::uint64_t little(std::string_view bytes, std::size_t at, int width) {
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

bool readAt(std::FILE* file, std::uint64_t offset, std::uint64_t size, std::string& out) {
    // The size can come straight from the file's own fields, so it is bounded before memory is
    // taken.
    if (size > (std::uint64_t{1} << 31)) return false;  // no workbook's directory comes near
    out.resize(static_cast<std::size_t>(size));
    return readFileAt(file, offset, out.data(), out.size());
}

constexpr std::uint64_t maxed16 = 0xFFFF, maxed32 = 0xFFFFFFFF;

// Where the central directory begins and ends, and how many entries it holds,
// as the end record (or its 64-bit form) says; false when the end is not whole.
struct Directory {
    std::uint64_t offset = 0, size = 0, entries = 0;
};

bool findDirectory(std::FILE* file, std::uint64_t fileSize, Directory& dir) {
    constexpr std::uint64_t endSize = 22, longestComment = 0xFFFF;
    if (fileSize < endSize) return false;
    const std::uint64_t tailSize = std::min(fileSize, endSize + longestComment);
    std::string tail;
    if (!readAt(file, fileSize - tailSize, tailSize, tail)) return false;
    for (std::size_t at = tail.size() - endSize + 1; at-- > 0;) {
        if (tail.compare(at, 4, "PK\x05\x06") != 0) continue;
        if (at + endSize + little(tail, at + 20, 2) != tail.size()) continue;  // the comment must close the file
        const std::uint64_t endAt = fileSize - tailSize + at;
        dir = {little(tail, at + 16, 4), little(tail, at + 12, 4), little(tail, at + 10, 2)};
        std::uint64_t directoryEnd = endAt;
        // One field at its maximum sends the reader to the 64-bit record. The 20-byte locator just
        // before the end record tells where that is, and the directory must then end there
        // instead.
        if (dir.offset == maxed32 || dir.size == maxed32 || dir.entries == maxed16) {
            std::string locator, end64;
            if (endAt < 20 || !readAt(file, endAt - 20, 20, locator) || locator.compare(0, 4, "PK\x06\x07") != 0)
                return false;
            directoryEnd = little(locator, 8, 8);
            if (!readAt(file, directoryEnd, 56, end64) || end64.compare(0, 4, "PK\x06\x06") != 0) return false;
            dir = {little(end64, 48, 8), little(end64, 40, 8), little(end64, 32, 8)};
        }
        // The first test keeps the unsigned subtraction from wrapping. A directory at 1000 with
        // size 200 passes only when directoryEnd is 1200.
        return dir.offset <= directoryEnd && directoryEnd - dir.offset == dir.size;
    }
    return false;
}

// The local header offset of a central directory entry at `at`, taken from
// its 64-bit extra field when the plain field is at its maximum.
std::uint64_t localHeaderOffset(std::string_view entries, std::size_t at) {
    const std::uint64_t plain = little(entries, at + 42, 4);
    if (plain != maxed32) return plain;
    const std::size_t nameLength = little(entries, at + 28, 2), extraLength = little(entries, at + 30, 2);
    std::size_t field = at + 46 + nameLength;
    const std::size_t extraEnd = field + extraLength;
    while (field + 4 <= extraEnd && extraEnd <= entries.size()) {
        const std::uint64_t id = little(entries, field, 2), size = little(entries, field + 2, 2);
        if (id == 1) {
            std::size_t value = field + 4;
            // A size takes up room here only when its plain field is at the maximum: with both
            // sizes present, the offset begins 16 bytes into the field's data.
            if (little(entries, at + 24, 4) == maxed32) value += 8;  // uncompressed size
            if (little(entries, at + 20, 4) == maxed32) value += 8;  // compressed size
            return value + 8 <= field + 4 + size ? little(entries, value, 8) : maxed32;
        }
        field += 4 + size;
    }
    return maxed32;
}

}  // namespace

bool isWholeZip(std::FILE* file) {
    const auto end = file ? fileSizeOf(file) : std::nullopt;
    Directory dir;
    if (!end || !findDirectory(file, *end, dir) || dir.entries == 0) return false;
    std::string entries, local;
    if (!readAt(file, dir.offset, dir.size, entries)) return false;
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < dir.entries; ++i) {
        if (at + 46 > entries.size() || entries.compare(at, 4, "PK\x01\x02") != 0) return false;
        const std::uint64_t offset = localHeaderOffset(entries, at);
        if (offset >= dir.offset || !readAt(file, offset, 4, local) || local != "PK\x03\x04") return false;
        // The fixed 46 bytes, then name, extra field and comment. A step past the end is caught by
        // the next entry's bounds test or by the final comparison, which also refuses left-over
        // bytes.
        at += 46 + little(entries, at + 28, 2) + little(entries, at + 30, 2) + little(entries, at + 32, 2);
    }
    return at == entries.size();
}

}  // namespace nv
