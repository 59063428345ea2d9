#pragma once
// Small text helpers shared by every floor. Texts inside the program are
// Windows-1252 bytes unless a comment says UTF-8.

#include <string>
#include <string_view>

namespace nv {

// The closing line of every refusal: nothing the user has has been touched (UTF-8).
inline constexpr std::string_view nothingChanged = "Nichts wurde verändert";

// An ASCII decimal digit; unlike std::isdigit it does not follow the locale.
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Lower case of one Windows-1252 character: ASCII letters, the accented
// capitals À to Þ (without the multiplication sign) and Š, Œ, Ž, Ÿ.
constexpr char lowerCp1252(char c) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDE && b != 0xD7)) return static_cast<char>(b + 0x20);
    if (b == 0x8A || b == 0x8C || b == 0x8E) return static_cast<char>(b + 0x10);
    if (b == 0x9F) return static_cast<char>(0xFF);
    return c;
}

// Lower case of Windows-1252 text, character by character.
inline std::string lowerCp1252(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lowerCp1252(c);
    return out;
}

}  // namespace nv
