#pragma once
// A small writer of XML text for the package's parts around the sheets:
// elements, attributes and text in order, every value escaped in one place.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace nv {

class XmlWriter {
public:
    using Attributes = std::initializer_list<std::pair<std::string_view, std::string_view>>;

    // The XML declaration that opens a part, with its line end.
    XmlWriter& declaration();
    // "<name", to be followed by attributes and then endStart or endEmpty.
    XmlWriter& begin(std::string_view name);
    // ' name="value"', the value (UTF-8) escaped.
    XmlWriter& attribute(std::string_view name, std::string_view value);
    // ">" after a begun element's attributes; "/>" for one without content.
    XmlWriter& endStart();
    XmlWriter& endEmpty();

    // "<name a="v">" and "<name a="v"/>" in one step.
    XmlWriter& start(std::string_view name, Attributes attributes = {});
    XmlWriter& empty(std::string_view name, Attributes attributes = {});
    // "</name>".
    XmlWriter& end(std::string_view name);
    // Element content (UTF-8), escaped.
    XmlWriter& text(std::string_view utf8);
    // "<name>text</name>".
    XmlWriter& element(std::string_view name, std::string_view utf8);

    // The text written so far; the writer is empty afterwards.
    std::string take() { return std::exchange(out_, {}); }

private:
    void escaped(std::string_view utf8);

    std::string out_;
};

}  // namespace nv
