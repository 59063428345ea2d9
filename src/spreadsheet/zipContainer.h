#pragma once
// The zip container of an .xlsx file, written front to back into a sink.
// Every entry holds raw deflate data that the caller compressed; a data
// descriptor after the data carries its checksum and sizes, so an entry can be
// written while later parts of it are still being compressed. Entries or an
// archive beyond 4 GiB take the 64-bit (zip64) form.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/outputSink.h"

namespace nv {

class ZipContainer {
public:
    // allLarge writes every entry and the end records in the 64-bit form, as
    // for an archive beyond 4 GiB (for tests of that form on small data).
    explicit ZipContainer(OutputSink& sink, bool allLarge = false) : sink_(sink), allLarge_(allLarge) {}

    // Each call returns 0, or the system error number of a failed write.
    // large: the entry may exceed 4 GiB, so its local header takes the 64-bit form.
    int beginEntry(std::string_view name, bool large);
    int writeData(std::string_view compressed);
    int endEntry(std::uint32_t crc, std::uint64_t uncompressedSize);
    // Writes the central directory and flushes; the archive is then complete.
    int finish();

private:
    struct Entry {
        std::string name;
        std::uint64_t offset = 0;
        std::uint64_t compressed = 0;
        std::uint64_t size = 0;
        std::uint32_t crc = 0;
        bool large = false;
    };
    int put(std::string_view bytes);
    int flush();

    OutputSink& sink_;
    bool allLarge_;
    std::vector<Entry> entries_;
    std::string pending_;       // small writes gathered before they go to the sink
    std::uint64_t position_ = 0;  // bytes of the archive so far, pending ones included
};

}  // namespace nv
