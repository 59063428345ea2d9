#pragma once
// The command line's arguments turned into a request, or into what is wrong with them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/failure.h"
#include "dataset/dataSetFiles.h"

namespace nv::cli {

namespace fs = std::filesystem;

struct Request {
    enum class Kind { Help, Version, Merge, Export, Check, Handover, KeyLookup } kind;
    std::vector<DataSetFiles> sets;
    std::optional<fs::path> place;  // --into or --output
    bool open = false;
    std::optional<fs::path> key = {};  // weitergabe --zuordnung, the file of zuordnung
    std::vector<std::int32_t> pseudonyms = {};  // those zuordnung looks up
    // Why a folder named as a data set cannot be taken as one; the command
    // refuses it before anything is read.
    std::optional<Failure> refusal = {};
};

struct UsageError {
    std::string text;
};

// The request the arguments after the program's name make, or why they make none.
std::variant<Request, UsageError> parseArguments(std::vector<std::string> args);

}  // namespace nv::cli
