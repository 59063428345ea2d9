#pragma once
// Where the program writes its results (merged data sets, workbooks): beside
// the program while its folder is one of the user's own that the user may
// write, as a copy started from a folder of its own or a build folder;
// otherwise in a folder named after the program in the user's documents
// folder, made readable by the user only when it is first needed. An installed
// program (its folder named bin or sbin, or on Windows inside the Program Files
// folders) always uses the documents folder, whoever runs it.

#include <filesystem>
#include <optional>
#include <string>

#include "base/failure.h"
#include "jobs/runContext.h"

namespace nv {

struct ResultFolder {
    // Why the results go where they go.
    enum class Why {
        BesideProgram,     // the program's folder is the user's own and writable
        Installed,         // the program is an installed one
        NotWritable,       // the user may not create entries in the program's folder
        NotUsersOwn,       // other accounts may rename or remove entries in the program's folder
    };
    std::filesystem::path path;
    bool besideProgram = true;  // false: the folder in the user's documents folder
    Why why = Why::BesideProgram;
    std::filesystem::path programFolder;
};

// The folder results go to for the program and documents folders of context;
// nothing is created.
ResultFolder resultFolder(const RunContext& context);

// Makes the folder in the documents folder when it is missing, and the
// documents folder itself when that is missing too, each readable by the user
// only whatever the file-creation mask. An existing one is used only when it
// belongs to the user and no other account may write in it. Says why when it
// cannot.
std::optional<Failure> makeResultFolder(const ResultFolder& folder);

// Why folder is no place for results, in one sentence that names it: other
// accounts may rename or remove the user's entries there.
std::string notUsersOwnText(const std::filesystem::path& folder);

}  // namespace nv
