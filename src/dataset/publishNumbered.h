#pragma once
// Publishing a finished result under the next numbered name of the day.

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "base/pathText.h"
#include "platform/platformFiles.h"

namespace nv {

struct PublishedName {
    std::string name;  // the name taken; empty on failure
    int error = 0;     // 0, or the system error number of the last attempt
};

// Publishes under prefix + n + suffix in folder, n being the next number of
// the day at that moment (nextNumberedName). When another run or anyone else
// took that name meanwhile, numbers on. publish(name) does the never-replacing
// rename and returns 0, EEXIST when the name is taken, or another error number.
PublishedName publishUnderNextNumber(const std::filesystem::path& folder, const std::string& prefix,
                                     const std::string& suffix, const std::function<int(const std::string&)>& publish);

// Publishes under exactly name, never under another: publish(name) once.
PublishedName publishExactly(const std::string& name, const std::function<int(const std::string&)>& publish);

// One result on its way into folder: written in a staging folder of its own
// beside the results, and published whole under stem + "_" + the day's next
// number + suffix, or under exactly exactName when one is given. Before the
// staging folder is made, the staging folders of staleStems that earlier runs
// left behind in folder go.
class StagedResult {
public:
    StagedResult(const std::filesystem::path& folder, const std::string& stem, std::string suffix,
                 std::string exactName, std::initializer_list<std::string_view> staleStems);

    // The result's path under the name it would take now, for messages.
    const std::filesystem::path& planned() const { return planned_; }
    StagingFolder& staging() { return *staging_; }
    // 0, or the system error number that kept the staging folder from being made.
    int error() const { return staging_->error(); }

    // Publishes the staging folder itself, or with file the one file of it,
    // under the result's name: the day's next free number, or exactName.
    PublishedName publish(std::string_view file = {});
    // Where a name that publish took stands.
    std::filesystem::path pathOf(const std::string& name) const { return folder_ / pathFromUtf8(name); }

private:
    std::filesystem::path folder_;
    std::string prefix_, suffix_, exactName_;
    std::filesystem::path planned_;
    std::optional<StagingFolder> staging_;
};

}  // namespace nv
