#include "jobs/resultFolder.h"

#include <cerrno>
#include <system_error>
#include <vector>

#include "platform/platformFiles.h"

namespace nv {

namespace {
// The name of the program's own folder among the user's documents.
constexpr const char* documentsFolderName = "Norvakel_mergeTool";

ResultFolder::Why whyFor(const std::filesystem::path& program) {
    using Why = ResultFolder::Why;
    if (isInstallationFolder(program)) return Why::Installed;
    if (!mayCreateIn(program)) return Why::NotWritable;
    if (!isUsersOwnFolder(program)) return Why::NotUsersOwn;
    return Why::BesideProgram;
}
}  // namespace

ResultFolder resultFolder(const RunContext& context) {
    const std::filesystem::path& program = context.programFolder;
    const ResultFolder::Why why = whyFor(program);
    if (why == ResultFolder::Why::BesideProgram) return {program, true, why, program};
    if (context.documentsFolder.empty()) return {{}, false, why, program};
    return {context.documentsFolder / documentsFolderName, false, why, program};
}

std::string notUsersOwnText(const std::filesystem::path& folder) {
    return "Der Ordner „" + displayPath(folder) +
           "“ gehört nicht Ihnen allein: andere Benutzer dürfen dort Ihre Einträge umbenennen oder löschen.";
}

std::optional<Failure> makeResultFolder(const ResultFolder& folder) {
    const auto refuse = [&](const std::string& why) {
        return Failure{{}, 0, why + "\rOrdner: " + displayPath(folder.path), Failure::Kind::NotStarted};
    };
    const auto cannotMake = [&](int err) {
        return refuse("Der Ordner für die Ergebnisse kann nicht angelegt werden. " + describeErrno(err));
    };
    if (folder.besideProgram) return std::nullopt;
    if (folder.path.empty()) return cannotMake(ENOENT);
    // The folders that are missing, from the outermost in; each is made
    // owner-only on its own, whatever the file-creation mask.
    std::vector<std::filesystem::path> missing;
    std::error_code ec;
    for (std::filesystem::path p = folder.path; !p.empty() && !std::filesystem::exists(std::filesystem::symlink_status(p, ec));
         p = p.parent_path()) {
        missing.insert(missing.begin(), p);
        if (p == p.parent_path()) break;
    }
    for (const std::filesystem::path& p : missing)
        if (const int err = createPrivateFolder(p); err != 0 && err != EEXIST) return cannotMake(err);
    if (!std::filesystem::is_directory(folder.path, ec)) return cannotMake(ENOTDIR);
    // Made now or long ago, by this program or someone else: the documents
    // folder and the program's folder in it must be the user's alone.
    for (const std::filesystem::path& p : {folder.path.parent_path(), folder.path})
        if (!isPrivateFolder(p))
            return refuse("Der Ordner für die Ergebnisse kann nicht verwendet werden. Der Ordner „" + displayPath(p) +
                          "“ gehört nicht Ihnen allein: er gehört einem anderen Benutzer, oder andere Benutzer dürfen "
                          "darin schreiben.");
    return std::nullopt;
}

}  // namespace nv
