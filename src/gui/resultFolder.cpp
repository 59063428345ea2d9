/*
 * Picks the folder for results and, in a separate step, creates it. An empty path carries the lack
 * of a documents folder from the first step to the second, which refuses it.
 */
#include "gui/resultFolder.h"

#include <QStandardPaths>
#include <cerrno>
#include <system_error>

#include "platform/platformFiles.h"
#include "gui/programContext.h"

namespace nv {

namespace {
// The name of the program's own folder among the user's documents.
constexpr const char* documentsFolderName = "Norvakel_mergeTool";
}  // namespace

ResultFolder resultFolder() {
    const std::filesystem::path program = programFolder();
    if (mayCreateIn(program)) return {program, true};
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty()) return {{}, false};
    return {toPath(documents) / documentsFolderName, false};
}

std::optional<Failure> makeResultFolder(const ResultFolder& folder) {
    const auto refuse = [&](int err) {
        return Failure{{},
                       0,
                       "Der Ordner für die Ergebnisse kann nicht angelegt werden. " + describeErrno(err) +
                           "\rOrdner: " + displayPath(folder.path),
                       Failure::Kind::NotStarted};
    };
    if (folder.besideProgram) return std::nullopt;
    if (folder.path.empty()) return refuse(ENOENT);
    std::error_code ec;
    // An error here counts as "no folder"; the creation below then reports the cause.
    if (std::filesystem::is_directory(folder.path, ec)) return std::nullopt;
    // Only the parents are made here; the last folder is left to createPrivateFolder, which makes
    // it owner-only.
    std::filesystem::create_directories(folder.path.parent_path(), ec);
    if (ec) return refuse(ec.value());
    // EEXIST may mean a folder made since the check above or a plain file of that name; the next
    // check tells them apart.
    if (const int err = createPrivateFolder(folder.path); err != 0 && err != EEXIST) return refuse(err);
    if (!std::filesystem::is_directory(folder.path, ec)) return refuse(ENOTDIR);
    return std::nullopt;
}

}  // namespace nv
