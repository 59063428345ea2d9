#pragma once
// The key of a handover: which client and which care episode of which data
// set stands behind each pseudonym. It stays with the centre; the handover
// itself holds only the pseudonyms.
//
// The file is UTF-8 text, lines ending in CR LF (a lone LF is taken too). Its
// first line is keyFileTag. Every further line is one entry, its fields
// separated by TAB:
//   K <pseudonym> <folder> <client id>                 a client
//   B <pseudonym> <folder> <client id> <episode id>    a care episode
// <folder> is the name of the data set's folder (the folder of its kernDat),
// <client id> the client's id in that data set as a plain integer, <episode id>
// the episode's field 2 as it stands there. In <folder> and <episode id> a
// backslash, TAB, LF and CR are written \\, \t, \n and \r. Each pseudonym
// stands once in the file, for a client or an episode, and so does each
// client and each episode of a data set.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/failure.h"

namespace nv {

// The first line of every key file.
inline constexpr std::string_view keyFileTag = "Norvakel_mergeTool Zuordnung 1";

// Pseudonyms are the numbers of eight digits: their length tells nothing,
// and data sets made of them can still be merged with one another.
inline constexpr std::int32_t firstPseudonym = 10'000'000;
inline constexpr std::int32_t lastPseudonym = 99'999'999;

struct KeyEntry {
    std::int32_t pseudonym = 0;
    std::uint32_t folder = 0;  // index into KeyTable::folders
    std::int32_t client = 0;   // the client's own id in its data set
    bool episode = false;      // a care episode: episodeId is its own id (UTF-8)
    std::string episodeId;
};

struct KeyTable {
    std::vector<std::string> folders;  // data-set folder names (UTF-8)
    std::vector<KeyEntry> entries;

    // The index of a folder name, added when it is new.
    std::uint32_t folderIndex(std::string_view name);
    // The pseudonym of a client, or of an episode when episodeId is given;
    // nothing when the table has none for it.
    std::optional<std::int32_t> find(std::string_view folder, std::int32_t client,
                                     const std::string* episodeId = nullptr) const;
    // Adds an entry, so that find() knows it.
    void add(KeyEntry entry);

private:
    std::unordered_map<std::string, std::int32_t> byOriginal_;
};

// Reads a key file. A file that does not begin with keyFileTag, a line that
// is no entry, a pseudonym that stands twice or a client or episode that
// stands twice is refused, naming the file and the line.
std::optional<Failure> readKeyFile(const std::filesystem::path& file, KeyTable& table);

// The line of an entry, without its line end, into line.
void keyFileLine(const KeyTable& table, const KeyEntry& entry, std::string& line);

}  // namespace nv
