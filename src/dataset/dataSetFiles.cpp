#include "dataset/dataSetFiles.h"

#include <system_error>

namespace nv {

namespace {
constexpr std::array<std::string_view, 3> names = {"betrdat.txt", "diagdat.txt", "kerndat.txt"};
constexpr std::array<const char*, 3> usualNames = {"betrDat.txt", "diagDat.txt", "kernDat.txt"};

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

std::optional<int> dataSetRole(std::string_view fileName) {
    for (int role = 0; role < 3; ++role) {
        const std::string_view name = names[static_cast<std::size_t>(role)];
        if (fileName.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; same && i < name.size(); ++i) same = lowerAscii(fileName[i]) == name[i];
        if (same) return role;
    }
    return std::nullopt;
}

std::array<std::filesystem::path, 3> dataSetFilesIn(const std::filesystem::path& folder) {
    std::array<std::filesystem::path, 3> files;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const auto role = dataSetRole(name);
        if (!role) continue;
        auto& file = files[static_cast<std::size_t>(*role)];
        // The usual spelling wins over any other.
        if (file.empty() || name == usualNames[static_cast<std::size_t>(*role)]) file = it->path();
    }
    for (std::size_t role = 0; role < 3; ++role)
        if (files[role].empty()) files[role] = folder / usualNames[role];
    return files;
}

}  // namespace nv
