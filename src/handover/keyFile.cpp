/*
 * Translates between entries that tie a client or episode to its pseudonym and the tab-separated
 * lines that store them. Reading splits the text into lines, checks each one in full and only then
 * hands it to the table, which keeps the entries in order together with an index from original to
 * pseudonym for lookups. Writing goes the other way, one entry at a time, and its escaping must
 * stay the exact inverse of the unescaping. Reading stops at the first bad line, and the entries
 * before it are then already in the table.
 */
#include "handover/keyFile.h"

#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>

namespace nv {

namespace {

// The key of a client or an episode among all entries: NUL stands in no
// folder name and in no data-set record.
std::string originalKey(std::string_view folder, std::int32_t client, const std::string* episodeId) {
    std::string key(folder);
    key += '\0';
    key += std::to_string(client);
    // Without an episode the key ends after the number, so client 7 and episode 12 of client 7 in
    // the same folder get different keys.
    if (episodeId) {
        key += '\0';
        key += *episodeId;
    }
    return key;
}

// The backslash is escaped too, so a name that really holds a backslash followed by t is not read
// back as a TAB.
void appendEscaped(std::string_view text, std::string& out) {
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
}

// Undoes appendEscaped. Gives nothing for a backslash at the very end or before any character the
// writer does not produce.
std::optional<std::string> unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) return std::nullopt;
        switch (text[i]) {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: return std::nullopt;
        }
    }
    return out;
}

// A plain integer: digits after an optional minus, no leading zero, in 32 bits.
std::optional<std::int32_t> plainInteger(std::string_view text) {
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Printing the value again refuses spellings that from_chars accepts: "007" gives 7, which
    // prints as "7", and "-0" prints as "0". The test of end catches trailing characters such as
    // "12a", ec an overflow or missing digits.
    if (ec != std::errc() || end != text.data() + text.size() || std::to_string(value) != text) return std::nullopt;
    return value;
}

// Empty fields are kept, so an empty line gives one empty field and two TABs in a row give an
// empty one between them. The views point into the caller's text, which must outlive them.
std::vector<std::string_view> splitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    for (std::size_t from = 0;;) {
        const std::size_t tab = line.find('\t', from);
        fields.push_back(line.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from));
        if (tab == std::string_view::npos) return fields;
        from = tab + 1;
    }
}

constexpr const char* damagedLine =
    "Die Zeile ist beschädigt: eine Zeile der Zuordnung besteht aus „K“, Pseudonym, Ordner und Klientennummer "
    "oder aus „B“, Pseudonym, Ordner, Klientennummer und Betreuungsnummer, durch Tabulatoren getrennt; ein "
    "Pseudonym hat acht Ziffern.";

}  // namespace

// New names go at the end, so the indexes already stored in entries stay valid.
std::uint32_t KeyTable::folderIndex(std::string_view name) {
    for (std::size_t i = 0; i < folders.size(); ++i)
        if (folders[i] == name) return static_cast<std::uint32_t>(i);
    folders.emplace_back(name);
    return static_cast<std::uint32_t>(folders.size() - 1);
}

std::optional<std::int32_t> KeyTable::find(std::string_view folder, std::int32_t client,
                                           const std::string* episodeId) const {
    if (byOriginal_.empty()) return std::nullopt;
    const auto found = byOriginal_.find(originalKey(folder, client, episodeId));
    if (found == byOriginal_.end()) return std::nullopt;
    return found->second;
}

// entry.folder must already be an index into folders. If the same original is added twice, find()
// keeps answering with the first pseudonym, though entries holds both.
void KeyTable::add(KeyEntry entry) {
    // The index takes its key before the entry is moved away below.
    byOriginal_.emplace(originalKey(folders[entry.folder], entry.client, entry.episode ? &entry.episodeId : nullptr),
                        entry.pseudonym);
    entries.push_back(std::move(entry));
}

void keyFileLine(const KeyTable& table, const KeyEntry& entry, std::string& line) {
    // Ample for any 32-bit number: the longest, -2147483648, has 11 characters.
    char digits[16];
    const auto number = [&](std::int32_t n) {
        line.append(digits, static_cast<std::size_t>(std::to_chars(digits, std::end(digits), n).ptr - digits));
    };
    // Replaces what line held, so a caller can reuse one string for many entries.
    line.assign(entry.episode ? "B\t" : "K\t");
    number(entry.pseudonym);
    line += '\t';
    appendEscaped(table.folders[entry.folder], line);
    line += '\t';
    number(entry.client);
    if (entry.episode) {
        line += '\t';
        appendEscaped(entry.episodeId, line);
    }
}

std::optional<Failure> readKeyFile(const std::filesystem::path& file, KeyTable& table) {
    const std::string shown = displayPath(file);
    std::ifstream in(file, std::ios::binary);
    if (!in) return Failure{shown, 0, "Die Zuordnung kann nicht gelesen werden. " + describeErrno(errno ? errno : EIO)};
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return Failure{shown, 0, "Die Zuordnung kann nicht gelesen werden. " + describeErrno(EIO)};

    // These map what was already seen to its line number, so that the message about a duplicate
    // can name the first place. They cover this file only, not entries the table held before.
    std::unordered_map<std::int32_t, std::size_t> pseudonymLine;
    std::unordered_map<std::string, std::size_t> originalLine;
    std::size_t lineNumber = 0;
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t end = text.find('\n', from);
        std::string_view line(text.data() + from, (end == std::string::npos ? text.size() : end) - from);
        // Moved on before the line is judged, so the continue below cannot loop forever. A line
        // end at the end of the text starts no further, empty line.
        from = end == std::string::npos ? text.size() : end + 1;
        // Cannot cut into a field that was written here, since a CR inside a field is escaped.
        if (line.ends_with('\r')) line.remove_suffix(1);
        ++lineNumber;
        if (lineNumber == 1) {
            if (line != keyFileTag)
                return Failure{shown, 1, "Die Datei ist keine Zuordnung dieses Programms: ihre erste Zeile lautet nicht „" +
                                             std::string(keyFileTag) + "“."};
            continue;
        }
        const auto fields = splitTabs(line);
        const bool episode = !fields.empty() && fields[0] == "B";
        if (fields.empty() || (fields[0] != "K" && !episode) || fields.size() != (episode ? 5u : 4u))
            return Failure{shown, lineNumber, damagedLine};
        const auto pseudonym = plainInteger(fields[1]);
        const auto client = plainInteger(fields[3]);
        auto folder = unescaped(fields[2]);
        // A client gets an empty id in place of the missing field, so that a missing value below
        // can only mean a bad escape.
        auto episodeId = episode ? unescaped(fields[4]) : std::optional<std::string>(std::string());
        if (!pseudonym || *pseudonym < firstPseudonym || *pseudonym > lastPseudonym || !client || !folder ||
            folder->empty() || !episodeId)
            return Failure{shown, lineNumber, damagedLine};
        if (const auto [at, isNew] = pseudonymLine.emplace(*pseudonym, lineNumber); !isNew)
            return Failure{shown, lineNumber,
                           "Das Pseudonym " + std::string(fields[1]) + " steht schon in Zeile " +
                               std::to_string(at->second) + "; jedes Pseudonym darf nur einmal vorkommen."};
        // Built from the unescaped values, and before episodeId is moved into the entry.
        const std::string original = originalKey(*folder, *client, episode ? &*episodeId : nullptr);
        if (const auto [at, isNew] = originalLine.emplace(original, lineNumber); !isNew)
            return Failure{shown, lineNumber,
                           std::string(episode ? "Diese Betreuung" : "Dieser Klient") + " der Datenmenge „" + *folder +
                               "“ steht schon in Zeile " + std::to_string(at->second) + "."};
        KeyEntry entry{*pseudonym, table.folderIndex(*folder), *client, episode, std::move(*episodeId)};
        table.add(std::move(entry));
    }
    // Only an empty file gets here with no line counted, as the loop that tests the first line
    // never ran.
    if (lineNumber == 0)
        return Failure{shown, 1, "Die Datei ist keine Zuordnung dieses Programms: ihre erste Zeile lautet nicht „" +
                                     std::string(keyFileTag) + "“."};
    return std::nullopt;
}

}  // namespace nv
