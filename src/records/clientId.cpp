/*
 * Reads a client number from record text and words the German refusals for text that is none.
 * parseClientId returns either a value or an error; clientIdRefusal turns that error and the text
 * into a message, quoting it through quotedRecordText.
 */
#include "records/clientId.h"

#include <algorithm>
#include <charconv>

#include "base/codec.h"
#include "base/text.h"

namespace nv {

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}
}  // namespace

ClientId parseClientId(std::string_view text) {
    text = trimBlanks(text);
    std::string_view digits = text;
    // std::from_chars takes a minus but no plus, so a plus leaves both views while a minus stays
    // in text: "-12" is checked as "12" and parsed as "-12".
    if (!text.empty() && text.front() == '+') text = digits = text.substr(1);
    else if (!text.empty() && text.front() == '-') digits = text.substr(1);
    // all_of holds for an empty range, so a lone sign needs the check for empty.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isDigit)) return {0, ClientId::Error::NotANumber};
    ClientId id;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), id.value);
    if (ec == std::errc::result_out_of_range) return {0, ClientId::Error::OutOfRange};
    if (ec != std::errc() || ptr != text.data() + text.size()) return {0, ClientId::Error::NotANumber};
    return id;
}

std::string quotedRecordText(std::string_view bytes, std::size_t shown) {
    // Cut before the conversion, while one byte is one character, so no UTF-8 sequence is split.
    std::string text = cp1252ToUtf8(bytes.substr(0, shown));
    if (bytes.size() > shown) text += "…";
    return "„" + text + "“";
}

std::string clientIdRefusal(const ClientId& id, std::string_view text, int field) {
    const std::string where = "Die Klientennummer (Feld " + std::to_string(field) + ") " + quotedRecordText(text);
    if (id.error == ClientId::Error::OutOfRange)
        return where + " liegt außerhalb des Zahlenbereichs von -2147483648 bis 2147483647.";
    return where + " ist keine ganze Zahl.";
}

std::string emptyRecordRefusal(int field) {
    return "Die Zeile ist leer; ihr fehlt die Klientennummer (Feld " + std::to_string(field) + ").";
}

}  // namespace nv
