#pragma once
// Where the program writes its results (merged data sets, workbooks): beside
// the program while the user may create entries in its folder, as a portable
// copy always did; otherwise, as for an installed program, in a folder named
// after the program in the user's documents folder, made readable by the user
// only when it is first needed.

#include <filesystem>
#include <optional>

#include "base/failure.h"

namespace nv {

struct ResultFolder {
    std::filesystem::path path;
    bool besideProgram = true;  // false: the folder in the user's documents folder
};

// The folder results go to now; nothing is created.
ResultFolder resultFolder();

// Makes the folder in the documents folder when it is missing (owner-only;
// a missing documents folder itself is made as well). Says why when it cannot.
std::optional<Failure> makeResultFolder(const ResultFolder& folder);

}  // namespace nv
