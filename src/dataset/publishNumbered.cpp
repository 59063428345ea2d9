#include "dataset/publishNumbered.h"

#include <cerrno>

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

}  // namespace nv
