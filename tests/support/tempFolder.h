#pragma once
// Test helpers: a private temporary folder that is removed afterwards, and
// reading and writing whole files as bytes.

#include <filesystem>
#include <string>
#include <string_view>

namespace nv::test {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::string readBytes(const std::filesystem::path& p);
void writeBytes(const std::filesystem::path& p, std::string_view bytes);

// Turns "a·b" written in UTF-8 into the Windows-1252 bytes of a record.
std::string rec(std::string_view utf8);

}  // namespace nv::test
