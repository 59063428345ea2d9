/*
 * Checks that a path is closed to other accounts, with one implementation per platform chosen at
 * build time. On Windows it reads the access list and compares the account of each allowing entry
 * with the current user and the system account; elsewhere it compares the permission bits with the
 * one mode expected for a file or a folder. Both give an AssertionResult whose failure text names
 * the path or account concerned.
 */
#include "support/platformChecks.h"

#ifdef _WIN32
#include <windows.h>

#include <aclapi.h>

#include <memory>
#include <vector>
#else
#include <sys/stat.h>

#include <string>
#endif

namespace nv::test {

#ifdef _WIN32

namespace {
// The current user's SID, held in its TOKEN_USER.
std::vector<unsigned char> currentUser() {
    HANDLE token = nullptr;
    std::vector<unsigned char> user;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return user;
    DWORD size = 0;
    // Asked with no buffer, the call only reports the size needed, because the SID's length
    // varies; the second call fills the buffer.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user.resize(size);
    // An empty vector is the sign of failure that isOwnerOnly tests for.
    if (!GetTokenInformation(token, TokenUser, user.data(), size, &size)) user.clear();
    CloseHandle(token);
    return user;
}
}  // namespace

testing::AssertionResult isOwnerOnly(const std::filesystem::path& p) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD read = GetNamedSecurityInfoW(p.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                             &dacl, nullptr, &descriptor);
    if (read != ERROR_SUCCESS) return testing::AssertionFailure() << "access list of " << p << " unreadable: " << read;
    // dacl points into this descriptor, so it must live until the loop below is done; the owner
    // also frees it on each early return.
    std::unique_ptr<void, decltype(&LocalFree)> owned(descriptor, &LocalFree);

    // A missing list differs from an empty one: without a list everyone has access, while an empty
    // list grants nothing and fails at the ownerHasAll check at the end.
    if (!dacl) return testing::AssertionFailure() << p << " has no access list: everyone may use it";
    const auto user = currentUser();
    if (user.empty()) return testing::AssertionFailure() << "the current user is unknown";
    // This SID lies inside the user buffer, which must outlive the loop.
    PSID me = reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
    unsigned char systemSid[SECURITY_MAX_SID_SIZE];
    DWORD systemSize = sizeof systemSid;
    if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, systemSid, &systemSize))
        return testing::AssertionFailure() << "the system account is unknown";

    bool ownerHasAll = false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry)) return testing::AssertionFailure() << "entry " << i << " of " << p << " unreadable";
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;  // denying entries take nothing away from the owner here
        PSID sid = const_cast<DWORD*>(&ace->SidStart);
        // One single entry must carry all the bits of FILE_ALL_ACCESS; rights spread over two
        // entries are not added up.
        if (EqualSid(sid, me)) ownerHasAll = ownerHasAll || (ace->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS;
        else if (!EqualSid(sid, systemSid))
            return testing::AssertionFailure() << "entry " << i << " of " << p << " grants another account the rights "
                                               << testing::PrintToString(ace->Mask);
    }
    if (!ownerHasAll) return testing::AssertionFailure() << p << " does not grant its owner full access";
    return testing::AssertionSuccess();
}

#else

testing::AssertionResult isOwnerOnly(const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return testing::AssertionFailure() << p << " cannot be examined";
    const unsigned expected = S_ISDIR(st.st_mode) ? 0700 : 0600;
    // The mask drops the file type and the set-id and sticky bits, so those do not affect the
    // result.
    const unsigned mode = st.st_mode & 0777;
    if (mode == expected) return testing::AssertionSuccess();
    // One digit per group of three bits: 0640 gives 6, 4 and 0, hence "640".
    const auto octal = [](unsigned m) { return std::to_string(m >> 6) + std::to_string((m >> 3) & 7) + std::to_string(m & 7); };
    return testing::AssertionFailure() << p << " has mode " << octal(mode) << ", not " << octal(expected);
}

#endif

}  // namespace nv::test
