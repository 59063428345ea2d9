/*
 * Gives a test its own folder for the lifetime of a TempFolder object, and moves whole files in
 * and out as unchanged bytes. The constructor throws when it finds no free name; the destructor
 * works through error codes, so that cleaning up after a failed test does not throw. readBytes and
 * writeBytes throw on failure instead of returning a status.
 */
#include "support/tempFolder.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "base/codec.h"

namespace nv::test {

TempFolder::TempFolder() {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = std::filesystem::temp_directory_path() / ("nv-test-" + std::to_string(rd()));
        // create_directory returns false for a folder that already exists, so a name in use leads
        // to another try and is never shared.
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("no temporary folder");
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // Give back permissions that a test took away, so that everything can go.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    // The iterator visits only what lies below path_, so the folder itself needs its own call.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::string readBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeBytes(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open shows up here as well, since writing to a failed stream leaves it failed.
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string rec(std::string_view utf8) { return utf8ToCp1252(utf8); }

}  // namespace nv::test
