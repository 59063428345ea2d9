/*
 * Matches file names to the three roles of a data set and checks that the chosen paths are
 * different files. One table of roles drives both the lookup of a single name and the search of a
 * folder, which fills in a path for every role and records a refusal when a role has several
 * candidates. The check for one file in two roles is separate and works on any three paths,
 * comparing identities instead of names.
 */
#include "dataset/dataSetFiles.h"

#include <algorithm>
#include <array>
#include <system_error>
#include <vector>

#include "base/pathText.h"
#include "platform/platformFiles.h"

namespace nv {

namespace {
struct Role {
    DataSetFile file;
    std::string_view lowerName;  // the name in lower case, as it is compared
    const char* usualName;
};
// An entry's position here is also its index into names in dataSetFilesIn.
const std::array<Role, 3> roles = {{{&DataSetFiles::betrDat, "betrdat.txt", "betrDat.txt"},
                                    {&DataSetFiles::diagDat, "diagdat.txt", "diagDat.txt"},
                                    {&DataSetFiles::kernDat, "kerndat.txt", "kernDat.txt"}}};

// Changes only A to Z, whatever the locale; bytes of other UTF-8 characters stay as they are.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

namespace {
// Returns a pointer into roles, from which the caller can work out the position. Comparing the
// lengths first keeps the index within both names.
const Role* roleOf(std::string_view fileName) {
    for (const Role& role : roles) {
        if (fileName.size() != role.lowerName.size()) continue;
        bool same = true;
        for (std::size_t i = 0; same && i < fileName.size(); ++i) same = lowerAscii(fileName[i]) == role.lowerName[i];
        if (same) return &role;
    }
    return nullptr;
}
}  // namespace

std::optional<DataSetFile> dataSetRole(std::string_view fileName) {
    if (const Role* role = roleOf(fileName)) return role->file;
    return std::nullopt;
}

FolderDataSet dataSetFilesIn(const std::filesystem::path& folder) {
    FolderDataSet files;
    std::array<std::vector<std::string>, roles.size()> names;  // the entries of each role
    std::error_code ec;
    // Errors end the loop instead of throwing; a folder that cannot be listed leaves all paths to
    // the fallback below.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = utf8Of(it->path().filename());
        const Role* role = roleOf(name);
        if (!role) continue;
        names[static_cast<std::size_t>(role - roles.data())].push_back(name);
        std::filesystem::path& file = files.*role->file;
        // The order of entries is not fixed. The first match is taken, but the usual spelling
        // replaces it whenever it turns up.
        if (file.empty() || name == role->usualName) file = it->path();
    }
    for (const Role& role : roles)
        if ((files.*role.file).empty()) files.*role.file = folder / role.usualName;
    for (std::vector<std::string>& spellings : names) {
        // Only the first role with several spellings is reported, in the order of the table.
        if (spellings.size() < 2 || files.refusal) continue;
        // Sorting makes the message independent of the order in which the folder lists its
        // entries.
        std::sort(spellings.begin(), spellings.end());
        std::string list;
        for (std::size_t i = 0; i < spellings.size(); ++i)
            list += (i == 0 ? "" : i + 1 == spellings.size() ? " und " : ", ") + displayPath(spellings[i]);
        files.refusal = Failure{{}, 0,
                                "Der Ordner „" + displayPath(folder) + "“ enthält " + list +
                                    "; welche Datei gemeint ist, bleibt offen. Bitte eine davon entfernen oder die "
                                    "drei Dateien einzeln wählen."};
    }
    return files;
}

std::optional<Failure> sameFileInTwoRoles(const DataSetFiles& files) {
    struct Named {
        const std::filesystem::path& path;
        const char* role;
    };
    const std::array<Named, 3> named = {{{files.kernDat, "kernDat"}, {files.betrDat, "betrDat"}, {files.diagDat, "diagDat"}}};
    std::array<std::optional<FileIdentity>, 3> ids;
    for (std::size_t i = 0; i < named.size(); ++i) ids[i] = fileIdentity(named[i].path);
    for (std::size_t later = 1; later < named.size(); ++later)
        for (std::size_t earlier = 0; earlier < later; ++earlier)
            if (ids[later] && ids[earlier] == ids[later])
                return Failure{displayPath(named[later].path), 0,
                               std::string("Die als ") + named[later].role + " gewählte Datei ist dieselbe wie die als " +
                                   named[earlier].role + " gewählte („" + displayPath(named[earlier].path) +
                                   "“). Eine Datenmenge besteht aus drei verschiedenen Dateien: kernDat, betrDat "
                                   "und diagDat."};
    return std::nullopt;
}

}  // namespace nv
