/*
 * Builds XML text by appending to one string, without checking that elements nest or that names
 * are valid. begin opens an element, attribute calls may follow, and endStart or endEmpty closes
 * the tag; start and empty run that order in one call. Values and content pass through escaped,
 * while element and attribute names go out as given. The calls return the writer itself, so that
 * they can be chained.
 */
#include "spreadsheet/xmlWriter.h"

namespace nv {

XmlWriter& XmlWriter::declaration() {
    out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    return *this;
}

XmlWriter& XmlWriter::begin(std::string_view name) {
    out_ += '<';
    out_ += name;
    return *this;
}

XmlWriter& XmlWriter::attribute(std::string_view name, std::string_view value) {
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    escaped(value);
    out_ += '"';
    return *this;
}

XmlWriter& XmlWriter::endStart() {
    out_ += '>';
    return *this;
}

XmlWriter& XmlWriter::endEmpty() {
    out_ += "/>";
    return *this;
}

XmlWriter& XmlWriter::start(std::string_view name, Attributes attributes) {
    begin(name);
    for (const auto& [key, value] : attributes) attribute(key, value);
    return endStart();
}

XmlWriter& XmlWriter::empty(std::string_view name, Attributes attributes) {
    begin(name);
    for (const auto& [key, value] : attributes) attribute(key, value);
    return endEmpty();
}

XmlWriter& XmlWriter::end(std::string_view name) {
    out_ += "</";
    out_ += name;
    out_ += '>';
    return *this;
}

XmlWriter& XmlWriter::text(std::string_view utf8) {
    escaped(utf8);
    return *this;
}

XmlWriter& XmlWriter::element(std::string_view name, std::string_view utf8) {
    return start(name).text(utf8).end(name);
}

// Bytes from 0x80 up pass unchanged, so UTF-8 sequences stay whole; the cast keeps them from
// counting as negative where char is signed.
void XmlWriter::escaped(std::string_view utf8) {
    for (const char c : utf8) {
        // A control character that XML cannot hold at all (a folder's name
        // in the document's title may have one) shows as the replacement character.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') out_ += "\xEF\xBF\xBD";
        else if (c == '&') out_ += "&amp;";
        else if (c == '<') out_ += "&lt;";
        else if (c == '>') out_ += "&gt;";
        else if (c == '"') out_ += "&quot;";
        else out_ += c;
    }
}

}  // namespace nv
