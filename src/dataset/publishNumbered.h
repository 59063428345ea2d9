#pragma once
// Publishing a finished result under the next numbered name of the day.

#include <filesystem>
#include <functional>
#include <string>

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

}  // namespace nv
