#pragma once
// The three files of a data set found by their names: "betrDat.txt",
// "diagDat.txt" and "kernDat.txt", in any letter case, as systems that do not
// tell case apart may have written them.

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/failure.h"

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

// The files of a data set found in a folder, and why they cannot be taken as
// its data set: two entries name one file in different letter case (as
// "kernDat.txt" and "KERNDAT.TXT"), and which one is meant is not told.
struct FolderDataSet : DataSetFiles {
    std::optional<Failure> refusal;
};

// The three files of the data set in folder. A file that is not there keeps
// its usual name, so that reading it fails with a message that names it.
FolderDataSet dataSetFilesIn(const std::filesystem::path& folder);

// Why the three paths of files do not name three different files (compared as
// files, not as names: a hard link or another spelling of the path is the
// same file); nothing when they do. A file that cannot be looked at is left
// to the reading, which says why.
std::optional<Failure> sameFileInTwoRoles(const DataSetFiles& files);

}  // namespace nv
