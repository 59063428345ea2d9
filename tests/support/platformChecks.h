#pragma once
// Checks whose form differs between systems.

#include <gtest/gtest.h>

#include <filesystem>

namespace nv::test {

// Whether only the file's or folder's owner may use it: mode 0600 for a file,
// 0700 for a folder on POSIX systems. On Windows its access list, read back:
// it grants the current user full access and no other account anything but
// the system itself. Wine keeps no access lists: it turns the one given at
// creation into the Unix mode and reads back the owner's and everyone's
// bits, with the system beside the owner; so a file that others may read
// shows there as an entry for everyone.
testing::AssertionResult isOwnerOnly(const std::filesystem::path& p);

}  // namespace nv::test
