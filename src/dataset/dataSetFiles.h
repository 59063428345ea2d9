#pragma once
// The three files of a data set found by their names: "betrDat.txt",
// "diagDat.txt" and "kernDat.txt", in any letter case, as systems that do not
// tell case apart may have written them.

#include <array>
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

// A file's place in a data set: 0 betrDat, 1 diagDat, 2 kernDat, the order in
// which the program passes a data set around; nothing for any other name.
std::optional<int> dataSetRole(std::string_view fileName);

// The three files of the data set in folder, in the order betrDat, diagDat,
// kernDat. A file that is not there keeps its usual name, so that reading it
// fails with a message that names it.
std::array<std::filesystem::path, 3> dataSetFilesIn(const std::filesystem::path& folder);

}  // namespace nv
