#pragma once
// Paths and the engine's own text. The engine holds names and paths as text in
// one form on each system: UTF-8 on Windows, whose file names are UTF-16, and
// the bytes as given elsewhere, where file names are bytes. A path is built
// from such text, and such text read off a path, only through these two: the
// narrow-text forms of std::filesystem::path (path(std::string), "/ name",
// .string()) read and write the system's 8-bit code page on Windows, which
// turns "Übersicht" into "Ã\u009cbersicht" and cannot hold "€" in every code page.

#include <filesystem>
#include <string>
#include <string_view>

namespace nv {

// The path that text names.
inline std::filesystem::path pathFromUtf8(std::string_view text) {
#ifdef _WIN32
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
#else
    return std::filesystem::path(std::string(text));
#endif
}

// The text of a path: back through pathFromUtf8 it names the same path.
inline std::string utf8Of(const std::filesystem::path& p) {
#ifdef _WIN32
    const std::u8string u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
#else
    return p.native();
#endif
}

}  // namespace nv
