#pragma once
// Client ids as the data-set files write them: blanks around them, an
// optional sign, decimal digits, within the signed 32-bit range. The merge
// reads them as numbers and writes them plainly; the data check tells first
// what the merge would refuse or write otherwise.

#include <cstdint>
#include <string>
#include <string_view>

namespace nv {

struct ClientId {
    enum class Error { None, NotANumber, OutOfRange };
    std::int32_t value{};
    Error error = Error::None;
};
ClientId parseClientId(std::string_view text);

// Why a client id cannot be read as a number; field is its field number.
// A record that is empty has no id at all.
std::string clientIdRefusal(const ClientId& id, std::string_view text, int field);
std::string emptyRecordRefusal(int field);

// A text of a record for a message: UTF-8, in German quotes, cut short after
// shown bytes.
std::string quotedRecordText(std::string_view bytes, std::size_t shown = 60);

}  // namespace nv
