/*
 * Translates pseudonyms back into the client or episode they stand for: the key file is read into
 * a table, indexed by pseudonym, and searched once per requested number.
 */
#include "cli/commands.h"

#include <unordered_map>

#include "cli/output.h"
#include "handover/keyFile.h"

namespace nv::cli {

// Each pseudonym on a line of its own: what it stands for, or "unbekannt".
int runKeyLookup(const Request& request) {
    KeyTable key;
    if (auto failure = readKeyFile(*request.key, key)) {
        printLines(stderr, failure->message());
        return Refused;
    }
    // The map points into key.entries, so key must stay unchanged while it is used.
    std::unordered_map<std::int32_t, const KeyEntry*> byPseudonym;
    // emplace keeps the first entry if a pseudonym occurs twice.
    for (const KeyEntry& entry : key.entries) byPseudonym.emplace(entry.pseudonym, &entry);
    bool unknown = false;
    std::string text;
    for (const std::int32_t pseudonym : request.pseudonyms) {
        text += std::to_string(pseudonym) + '\t';
        const auto found = byPseudonym.find(pseudonym);
        if (found == byPseudonym.end()) {
            text += "unbekannt\n";
            // An unknown pseudonym does not stop the others; it only changes the exit status.
            unknown = true;
            continue;
        }
        const KeyEntry& entry = *found->second;
        text += std::string(entry.episode ? "Betreuung" : "Klient") + '\t' + escaped(key.folders[entry.folder]) + '\t' +
                std::to_string(entry.client) + (entry.episode ? '\t' + escaped(entry.episodeId) : "") + '\n';
    }
    put(stdout, text);
    return unknown ? Findings : Success;
}

}  // namespace nv::cli
