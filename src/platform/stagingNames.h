#pragma once
// The names of staging folders, the same on every system: "." + stem + "-" +
// token + ".partial", the token made of letters and digits from the system's
// source of randomness. The marker inside a staging folder holds the same
// token, which tells a folder that this program made for its work from
// anything else that merely carries such a name.

#include <initializer_list>
#include <string>
#include <string_view>

namespace nv {

// A new token of StagingFolder::tokenLength letters and digits, too many to be
// guessed or met again by chance.
std::string randomToken();

// The staging folder's name for stem and token.
std::string stagingName(std::string_view stem, std::string_view token);

// The token that a staging folder's name holds, for one of stems; empty when
// the name is no such name.
std::string_view tokenOfName(std::string_view name, std::initializer_list<std::string_view> stems);

}  // namespace nv
