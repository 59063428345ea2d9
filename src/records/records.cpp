/*
 * Finds, counts and splits the fields of a record, shortens paths for display and looks up
 * numbered texts. The field functions work on the record's bytes and hand out views into them,
 * while shortenPath counts UTF-8 characters. loadResText serves its texts from a map that
 * parseTable builds out of the embedded bytes.
 */
#include "records/records.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <vector>

#include "base/codec.h"
#include "records/fieldSplit.h"

namespace nv {

extern const unsigned char labelTableData[];
extern const std::size_t labelTableData_size;

std::string_view getField(std::string_view record, long n) {
    if (n < 1) return {};
    std::size_t start = 0;
    for (long field = 1; field < n; ++field) {
        const std::size_t sep = record.find(fieldSep, start);
        if (sep == std::string_view::npos) return {};
        start = sep + 1;
    }
    // A separator at the record's end leaves start at its size, which substr accepts, giving an
    // empty last field.
    const std::size_t end = record.find(fieldSep, start);
    return record.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

std::size_t countFields(std::string_view record) {
    if (record.empty()) return 0;
    return static_cast<std::size_t>(std::count(record.begin(), record.end(), fieldSep)) + 1;
}

void splitFields(std::string_view record, std::vector<std::string_view>& out) {
    out.clear();
    // forEachField would hand on one empty field here, but countFields says 0.
    if (record.empty()) return;
    forEachField(record, fieldSep, [&out](std::string_view field) { out.push_back(field); });
}

namespace {

// Byte offsets of the characters of a UTF-8 text, plus one past the end.
std::vector<std::size_t> characterOffsets(std::string_view text) {
    std::vector<std::size_t> offsets;
    // Bytes of the form 10xxxxxx continue a character: "äb" gives 0, 2 and, with the end, 3.
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) offsets.push_back(i);
    offsets.push_back(text.size());
    return offsets;
}

bool isPathSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string shortenPath(std::string_view path, int& width) {
    if (width == 0) width = 70;
    const auto offsets = characterOffsets(path);
    const std::size_t length = offsets.size() - 1;
    // A negative width must not reach the cast, which would make it huge.
    if (width > 0 && length <= static_cast<std::size_t>(width)) return std::string(path);
    if (width < 8) throw std::invalid_argument("shortenPath: width must be at least 8");

    // Three characters and the five of " ... " leave width - 8 for the tail: at width 70, a path
    // of 100 characters keeps its last 62, from which the cut at a separator only takes away.
    std::string_view tail = path.substr(offsets[length - static_cast<std::size_t>(width - 8)]);
    const auto sep = std::find_if(tail.begin(), tail.end(), isPathSeparator);
    if (sep != tail.end()) tail = tail.substr(static_cast<std::size_t>(sep - tail.begin()));
    return std::string(path.substr(0, offsets[std::min<std::size_t>(3, length)])) + " ... " + std::string(tail);
}

namespace {

// The embedded table: one entry a line, "number TAB text"; lines starting with # are comments.
std::map<long, std::string> parseTable() {
    std::map<long, std::string> table;
    const std::string_view data(reinterpret_cast<const char*>(labelTableData), labelTableData_size);
    std::size_t pos = 0;
    while (pos < data.size()) {
        std::size_t end = data.find('\n', pos);
        // The last line may lack its line break; pos then passes the size and ends the loop.
        if (end == std::string_view::npos) end = data.size();
        const std::string_view line = data.substr(pos, end - pos);
        pos = end + 1;
        const std::size_t tab = line.find('\t');
        if (line.empty() || line.front() == '#' || tab == std::string_view::npos) continue;
        // For a number that occurs twice the first line stays, since emplace keeps an existing
        // entry.
        table.emplace(std::stol(std::string(line.substr(0, tab))), utf8ToCp1252(line.substr(tab + 1)));
    }
    return table;
}

}  // namespace

std::string loadResText(long id) {
    // Built once, on the first call, even with several threads calling; afterwards it is only
    // read.
    static const std::map<long, std::string> table = parseTable();
    const auto it = table.find(id);
    return it == table.end() ? std::string("<leer>") : it->second;
}

}  // namespace nv
