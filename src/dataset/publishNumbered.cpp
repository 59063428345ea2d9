#include "dataset/publishNumbered.h"

#include <cerrno>

#include "dataset/numberedNames.h"

namespace nv {

PublishedName publishUnderNextNumber(const std::filesystem::path& folder, const std::string& prefix,
                                     const std::string& suffix, const std::function<int(const std::string&)>& publish) {
    // Each taken name raises the day's highest number, so every attempt asks
    // for a new name; the bound only stops a folder that fills faster than we look.
    constexpr int attempts = 1000;
    int err = EEXIST;
    for (int i = 0; i < attempts && err == EEXIST; ++i) {
        const std::string name = nextNumberedName(folder, prefix) + suffix;
        err = publish(name);
        if (err == 0) return {name, 0};
    }
    return {{}, err};
}

PublishedName publishExactly(const std::string& name, const std::function<int(const std::string&)>& publish) {
    const int err = publish(name);
    return {err == 0 ? name : std::string{}, err};
}

}  // namespace nv
