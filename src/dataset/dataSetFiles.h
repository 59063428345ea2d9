#pragma once
// The three files of a data set found by their names: "betrDat.txt",
// "diagDat.txt" and "kernDat.txt", in any letter case, as systems that do not
// tell case apart may have written them.

#include <filesystem>
#include <optional>
#include <string_view>

namespace nv {

// The three files of one data set, by name.
struct DataSetFiles {
    std::filesystem::path kernDat;
    std::filesystem::path betrDat;
    std::filesystem::path diagDat;
    bool operator==(const DataSetFiles&) const = default;
};

// One of the three files of a data set: &DataSetFiles::kernDat and so on.
using DataSetFile = std::filesystem::path DataSetFiles::*;

// The file of a data set that fileName names; nothing for any other name.
std::optional<DataSetFile> dataSetRole(std::string_view fileName);

// The three files of the data set in folder. A file that is not there keeps
// its usual name, so that reading it fails with a message that names it.
DataSetFiles dataSetFilesIn(const std::filesystem::path& folder);

}  // namespace nv
