/*
 * Builds staging folder names and takes them apart again. What randomToken draws and stagingName
 * embeds, tokenOfName accepts and returns, so the alphabet, token length and ending must stay in
 * step between them.
 */
#include "platform/stagingNames.h"

#include <algorithm>
#include <random>

#include "platform/platformFiles.h"

namespace nv {

namespace {
constexpr std::string_view ending = ".partial";

bool isTokenLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
}  // namespace

std::string randomToken() {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    // Both bounds are inclusive and sizeof counts the terminating null: 62 characters give sizeof
    // 63, so the last index is 61.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    std::string text(StagingFolder::tokenLength, ' ');
    for (char& c : text) c = letters[pick(random)];
    return text;
}

std::string stagingName(std::string_view stem, std::string_view token) {
    return "." + std::string(stem) + "-" + std::string(token) + std::string(ending);
}

std::string_view tokenOfName(std::string_view name, std::initializer_list<std::string_view> stems) {
    const bool ours = std::any_of(stems.begin(), stems.end(), [name](std::string_view stem) {
        return name.size() > stem.size() + 1 && name.front() == '.' && name.substr(1, stem.size()) == stem;
    });
    if (!ours || !name.ends_with(ending)) return {};
    const std::string_view body = name.substr(0, name.size() - ending.size());
    // The last dash is the separator even when the stem has dashes, since a token contains none.
    const std::size_t dash = body.rfind('-');
    if (dash == std::string_view::npos) return {};
    const std::string_view token = body.substr(dash + 1);
    if (token.size() != StagingFolder::tokenLength || !std::all_of(token.begin(), token.end(), isTokenLetter))
        return {};
    // Points into the caller's characters, so it must not outlive them.
    return token;
}

}  // namespace nv
