/*
 * Matches file names against one table that ties each known name to a member of DataSetFiles. Both
 * the lookup of a single name and the scan of a folder go through roleOf, so they accept the same
 * spellings.
 */
#include "dataset/dataSetFiles.h"

#include <array>
#include <system_error>

namespace nv {

namespace {
struct Role {
    DataSetFile file;
    std::string_view lowerName;  // the name in lower case, as it is compared
    const char* usualName;
};
const std::array<Role, 3> roles = {{{&DataSetFiles::betrDat, "betrdat.txt", "betrDat.txt"},
                                    {&DataSetFiles::diagDat, "diagdat.txt", "diagDat.txt"},
                                    {&DataSetFiles::kernDat, "kerndat.txt", "kernDat.txt"}}};

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

namespace {
const Role* roleOf(std::string_view fileName) {
    for (const Role& role : roles) {
        if (fileName.size() != role.lowerName.size()) continue;
        bool same = true;
        // Only the given name is folded, so the table's names must be in lower case already.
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

DataSetFiles dataSetFilesIn(const std::filesystem::path& folder) {
    DataSetFiles files;
    std::error_code ec;
    // With ec nothing is thrown: a folder that cannot be read, or fails midway, ends the loop, and
    // the files not found by then get their usual names below.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const Role* role = roleOf(name);
        if (!role) continue;
        // A reference to the member for this role; with "BETRDAT.TXT" listed before "betrDat.txt"
        // the second replaces the first, in the other order the first stays.
        std::filesystem::path& file = files.*role->file;
        // The usual spelling wins over any other.
        if (file.empty() || name == role->usualName) file = it->path();
    }
    for (const Role& role : roles)
        if ((files.*role.file).empty()) files.*role.file = folder / role.usualName;
    return files;
}

}  // namespace nv
