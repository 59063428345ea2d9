#pragma once
// Conversion between the Windows-1252 bytes of data-set files and UTF-8.
// Every one of the 256 byte values maps to one character and back; the five
// values that Windows-1252 leaves undefined map to the control characters of
// the same number, as Windows does.

#include <string>
#include <string_view>

namespace nv {

std::string cp1252ToUtf8(std::string_view bytes);

// Characters without a Windows-1252 byte become '?'; malformed UTF-8 bytes too.
std::string utf8ToCp1252(std::string_view utf8);

}  // namespace nv
