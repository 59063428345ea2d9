#include "dataset/publishNumbered.h"

#include <cerrno>
#include <utility>

#include "dataset/numberedNames.h"

namespace nv {

PublishedName publishUnderNextNumber(const std::filesystem::path& folder, const std::string& prefix,
                                     const std::string& suffix, const std::function<int(const std::string&)>& publish) {
    // A number found taken is never tried again, even when the folder's
    // listing does not show what took it, so every attempt asks for a new
    // name; the bound only stops a folder that fills faster than we look.
    constexpr int attempts = 1000;
    std::set<std::int64_t> tried;
    int err = EEXIST;
    for (int i = 0; i < attempts && err == EEXIST; ++i) {
        const std::int64_t number = nextNumber(folder, prefix, tried);
        if (number == 0) break;
        const std::string name = prefix + std::to_string(number) + suffix;
        err = publish(name);
        if (err == 0) return {name, 0};
        tried.insert(number);
    }
    return {{}, err};
}

PublishedName publishExactly(const std::string& name, const std::function<int(const std::string&)>& publish) {
    const int err = publish(name);
    return {err == 0 ? name : std::string{}, err};
}

StagedResult::StagedResult(const std::filesystem::path& folder, const std::string& stem, std::string suffix,
                           std::string exactName, std::initializer_list<std::string_view> staleStems)
    : folder_(folder), prefix_(stem + "_"), suffix_(std::move(suffix)), exactName_(std::move(exactName)),
      planned_(folder / pathFromUtf8(exactName_.empty() ? nextNumberedName(folder, prefix_) + suffix_ : exactName_)) {
    StagingFolder::removeStale(folder, staleStems);
    staging_.emplace(folder, stem);
}

PublishedName StagedResult::publish(std::string_view file) {
    const auto rename = [&](const std::string& name) {
        return file.empty() ? staging_->publishAs(name) : staging_->publishFileAs(file, name);
    };
    return exactName_.empty() ? publishUnderNextNumber(folder_, prefix_, suffix_, rename)
                              : publishExactly(exactName_, rename);
}

}  // namespace nv
