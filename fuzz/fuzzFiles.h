#pragma once
// A private scratch folder for one fuzzing process, writing an input into it,
// and counting the records of a file.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "dataset/recordReader.h"

namespace nv::fuzz {

inline const std::filesystem::path& scratch() {
    static const std::filesystem::path folder = [] {
        auto p = std::filesystem::temp_directory_path() / ("nv-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        return p;
    }();
    return folder;
}

inline std::filesystem::path writeInput(const std::string& name, std::string_view bytes) {
    const auto p = scratch() / name;
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) std::abort();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
    return p;
}

// The number of records that the reader takes from a file.
inline std::size_t recordsIn(const std::filesystem::path& file) {
    RecordReader reader(file);
    std::size_t records = 0;
    std::string_view record;
    while (reader.next(record)) ++records;
    return records;
}

}  // namespace nv::fuzz
