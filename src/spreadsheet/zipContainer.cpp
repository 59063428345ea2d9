/*
 * Writes a zip archive front to back without ever seeking. The calls must come as beginEntry, any
 * number of writeData, then endEntry for one entry at a time, and finish once at the end. Each
 * entry's offset, sizes and checksum are kept in entries_, from which finish builds the central
 * directory. All output passes through put, whose position_ supplies every offset. After a call
 * has returned an error the archive cannot be continued.
 */
#include "spreadsheet/zipContainer.h"

namespace nv {
namespace {

constexpr std::uint32_t localSignature = 0x04034b50;
constexpr std::uint32_t descriptorSignature = 0x08074b50;
constexpr std::uint32_t centralSignature = 0x02014b50;
constexpr std::uint32_t endSignature = 0x06054b50;
constexpr std::uint32_t end64Signature = 0x06064b50;
constexpr std::uint32_t end64LocatorSignature = 0x07064b50;
constexpr std::uint16_t versionPlain = 20;
constexpr std::uint16_t versionLarge = 45;
constexpr std::uint16_t flagDescriptor = 0x0008;
constexpr std::uint16_t methodDeflate = 8;
constexpr std::uint16_t dosDate1980 = 0x0021;  // 1 January 1980, the earliest the format knows
constexpr std::uint16_t zip64ExtraId = 0x0001;
constexpr std::uint32_t full32 = 0xFFFFFFFF;
constexpr std::size_t gatherLimit = 1 << 16;

// Little-endian fields.
void put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

// Keeps the order of bytes: a piece that no longer fits makes the gathered bytes go out first.
// With 60000 bytes pending, a piece of 10000 exceeds 65536, so the 60000 are written and the 10000
// start a new batch. A piece larger than the limit goes straight to the sink.
int ZipContainer::put(std::string_view bytes) {
    position_ += bytes.size();
    if (pending_.size() + bytes.size() <= gatherLimit) {
        pending_.append(bytes);
        return 0;
    }
    if (const int err = flush()) return err;
    if (bytes.size() <= gatherLimit) {
        pending_.append(bytes);
        return 0;
    }
    return sink_.write(bytes);
}

int ZipContainer::flush() {
    if (pending_.empty()) return 0;
    const int err = sink_.write(pending_);
    pending_.clear();
    return err;
}

int ZipContainer::beginEntry(std::string_view name, bool large) {
    Entry e;
    e.name = name;
    // Taken before the header is put, because the directory must point at the header's first byte.
    e.offset = position_;
    e.large = large || allLarge_;
    std::string h;
    put32(h, localSignature);
    put16(h, e.large ? versionLarge : versionPlain);
    put16(h, flagDescriptor);
    put16(h, methodDeflate);
    put16(h, 0);  // time 00:00
    put16(h, dosDate1980);
    put32(h, 0);  // checksum and sizes follow in the data descriptor
    // All ones tell a reader to look for the sizes in the 64-bit extra field.
    put32(h, e.large ? full32 : 0);
    put32(h, e.large ? full32 : 0);
    put16(h, static_cast<std::uint16_t>(name.size()));
    // 2 bytes of id, 2 of length and two 8-byte sizes make 20.
    put16(h, e.large ? 20 : 0);
    h += name;
    if (e.large) {
        put16(h, zip64ExtraId);
        put16(h, 16);
        put64(h, 0);
        put64(h, 0);
    }
    entries_.push_back(std::move(e));
    return put(h);
}

int ZipContainer::writeData(std::string_view compressed) {
    entries_.back().compressed += compressed.size();
    return put(compressed);
}

// The size fields' width must follow the local header: 24 bytes in all for a large entry, 16
// otherwise. An entry begun without large must therefore stay below 4 GiB.
int ZipContainer::endEntry(std::uint32_t crc, std::uint64_t uncompressedSize) {
    Entry& e = entries_.back();
    e.crc = crc;
    e.size = uncompressedSize;
    std::string d;
    put32(d, descriptorSignature);
    put32(d, crc);
    if (e.large) {
        put64(d, e.compressed);
        put64(d, e.size);
    } else {
        put32(d, static_cast<std::uint32_t>(e.compressed));
        put32(d, static_cast<std::uint32_t>(e.size));
    }
    return put(d);
}

int ZipContainer::finish() {
    const std::uint64_t directoryOffset = position_;
    std::string c;
    for (const Entry& e : entries_) {
        // The fields that do not fit 32 bits move into the 64-bit extra field, in this order.
        const bool bigSizes = e.large || e.size >= full32 || e.compressed >= full32;
        // Independent of the sizes: a small entry at offset 5000000000 keeps its plain sizes and
        // gets an extra field with the offset alone, 4 + 8 = 12 bytes long.
        const bool bigOffset = allLarge_ || e.offset >= full32;
        std::string extra;
        if (bigSizes) {
            put64(extra, e.size);
            put64(extra, e.compressed);
        }
        if (bigOffset) put64(extra, e.offset);
        const bool large = bigSizes || bigOffset;
        put32(c, centralSignature);
        put16(c, large ? versionLarge : versionPlain);  // made by: MS-DOS attributes
        put16(c, large ? versionLarge : versionPlain);
        put16(c, flagDescriptor);
        put16(c, methodDeflate);
        put16(c, 0);
        put16(c, dosDate1980);
        put32(c, e.crc);
        put32(c, bigSizes ? full32 : static_cast<std::uint32_t>(e.compressed));
        put32(c, bigSizes ? full32 : static_cast<std::uint32_t>(e.size));
        put16(c, static_cast<std::uint16_t>(e.name.size()));
        put16(c, static_cast<std::uint16_t>(extra.empty() ? 0 : 4 + extra.size()));
        put16(c, 0);  // comment
        put16(c, 0);  // disk
        put16(c, 0);  // internal attributes
        put32(c, 0);  // external attributes
        put32(c, bigOffset ? full32 : static_cast<std::uint32_t>(e.offset));
        c += e.name;
        if (!extra.empty()) {
            put16(c, zip64ExtraId);
            put16(c, static_cast<std::uint16_t>(extra.size()));
            c += extra;
        }
        // Hands the directory on in pieces so that c stays small with many entries.
        if (c.size() >= gatherLimit) {
            if (const int err = put(c)) return err;
            c.clear();
        }
    }
    // Counts what was already put as well as what still waits in c. With the directory starting at
    // 1000, position_ at 66600 and 300 bytes in c, it is 65900 bytes long.
    const std::uint64_t directorySize = position_ + c.size() - directoryOffset;
    const std::uint64_t count = entries_.size();
    const bool large = allLarge_ || count >= 0xFFFF || directorySize >= full32 || directoryOffset >= full32;
    if (large) {
        // Must be computed before the record is appended, as the locator points at its start.
        const std::uint64_t end64Offset = position_ + c.size();
        put32(c, end64Signature);
        // The record has 56 bytes; its signature (4) and this field (8) are not counted.
        put64(c, 44);  // size of the rest of this record
        put16(c, versionLarge);
        put16(c, versionLarge);
        put32(c, 0);
        put32(c, 0);
        put64(c, count);
        put64(c, count);
        put64(c, directorySize);
        put64(c, directoryOffset);
        put32(c, end64LocatorSignature);
        put32(c, 0);
        put64(c, end64Offset);
        put32(c, 1);
    }
    put32(c, endSignature);
    put16(c, 0);
    put16(c, 0);
    put16(c, large ? 0xFFFF : static_cast<std::uint16_t>(count));
    put16(c, large ? 0xFFFF : static_cast<std::uint16_t>(count));
    put32(c, large ? full32 : static_cast<std::uint32_t>(directorySize));
    put32(c, large ? full32 : static_cast<std::uint32_t>(directoryOffset));
    put16(c, 0);  // comment
    if (const int err = put(c)) return err;
    // The end record is usually still in pending_ at this point and would otherwise never reach
    // the sink.
    return flush();
}

}  // namespace nv
