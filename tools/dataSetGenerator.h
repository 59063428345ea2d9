#pragma once
// Writes synthetic data sets with the shape of real ones: kernDat records of 11
// fields, betrDat of 192, diagDat of 246, one or two care episodes per client,
// invented names with umlauts, dates as dd.mm.yyyy and one main-diagnosis flag
// per diagnosis record. The same seed always gives the same bytes.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/failure.h"

namespace nv {

struct GeneratorOptions {
    std::size_t clients = 30;
    std::uint64_t seed = 1;
    long firstId = 1;  // client ids run upwards from here, with small gaps
};

// Writes kernDat.txt, betrDat.txt and diagDat.txt into folder (created when
// missing), replacing files of those names.
std::optional<Failure> generateDataSet(const std::filesystem::path& folder, const GeneratorOptions& options);

}  // namespace nv
