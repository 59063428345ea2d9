// The platform file on Windows: new files and folders get a security
// descriptor of their own whose access list grants the current user, and no one
// else, full access and takes nothing over from the folder around them. Paths
// go to the system as UTF-16; the handles become C streams for the callers.
#include "dataset/platformFiles.h"

#include <cerrno>
#include <string>
#include <vector>

#include <windows.h>

#include <fcntl.h>
#include <io.h>

namespace nv {

namespace {

// The errno value whose German text (describeErrno) fits a Windows error.
int errnoFor(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    default: return EIO;
    }
}

int lastErrno() { return errnoFor(GetLastError()); }

// Security attributes that make a new file or folder its creator's alone: one
// entry granting the current user full access, protected from the entries of
// the folder around it. A folder passes its entry on to what is made inside.
class OwnerOnly {
public:
    explicit OwnerOnly(bool folder) {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        user_.resize(size);
        const bool known = size > 0 && GetTokenInformation(token, TokenUser, user_.data(), size, &size);
        CloseHandle(token);
        if (!known) return;
        PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;

        const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid);
        acl_.resize(aclSize);
        auto* acl = reinterpret_cast<ACL*>(acl_.data());
        const DWORD inherit = folder ? OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE : 0;
        if (!InitializeAcl(acl, aclSize, ACL_REVISION) ||
            !AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, FILE_ALL_ACCESS, sid) ||
            !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
            !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
            !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
            return;
        attributes_.nLength = sizeof attributes_;
        attributes_.lpSecurityDescriptor = &descriptor_;
        attributes_.bInheritHandle = FALSE;
        ready_ = true;
    }

    // Null when the descriptor could not be built; GetLastError tells why.
    SECURITY_ATTRIBUTES* attributes() { return ready_ ? &attributes_ : nullptr; }

private:
    std::vector<unsigned char> user_;  // TOKEN_USER, holding the user's SID
    std::vector<unsigned char> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
    bool ready_ = false;
};

// A C stream over an open handle; the stream owns the handle from then on.
std::FILE* streamOf(HANDLE handle, int flags, const char* mode) {
    if (handle == INVALID_HANDLE_VALUE) {
        errno = lastErrno();
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (fd < 0) {
        const int err = errno;
        CloseHandle(handle);
        errno = err;
        return nullptr;
    }
    std::FILE* f = _fdopen(fd, mode);
    if (!f) {
        const int err = errno;
        _close(fd);
        errno = err;
    }
    return f;
}

// Opens a file for writing; made new, it gets the owner-only access list, while
// an existing file keeps its own.
std::FILE* openForWriting(const std::filesystem::path& p, DWORD disposition, DWORD flags, int streamFlags,
                          const char* mode) {
    OwnerOnly access(false);
    if (!access.attributes()) {
        errno = lastErrno();
        return nullptr;
    }
    const HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, access.attributes(),
                                 disposition, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
    return streamOf(h, _O_WRONLY | streamFlags, mode);
}

}  // namespace

std::FILE* openPrivateForAppend(const std::filesystem::path& p) {
    return openForWriting(p, OPEN_ALWAYS, 0, _O_APPEND, "ab");
}

std::FILE* createPrivateFile(const std::filesystem::path& p) {
    // CREATE_NEW fails on any existing name, a link included; no link is followed.
    return openForWriting(p, CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT, 0, "wb");
}

std::FILE* openForReading(const std::filesystem::path& p) {
    const HANDLE h = CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
        // Opening a folder as a file is refused as access denied; say what it is.
        const DWORD attributes = GetFileAttributesW(p.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            errno = EISDIR;
            return nullptr;
        }
        SetLastError(ERROR_ACCESS_DENIED);
    }
    return streamOf(h, _O_RDONLY, "rb");
}

int createPrivateFolder(const std::filesystem::path& p) {
    OwnerOnly access(true);
    if (!access.attributes()) return lastErrno();
    return CreateDirectoryW(p.c_str(), access.attributes()) ? 0 : lastErrno();
}

std::uintmax_t roomBeside(std::FILE* file) {
    if (!file) return UINTMAX_MAX;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (handle == INVALID_HANDLE_VALUE) return UINTMAX_MAX;
    const DWORD length = GetFinalPathNameByHandleW(handle, nullptr, 0, FILE_NAME_NORMALIZED);
    if (length == 0) return UINTMAX_MAX;
    std::wstring name(length, L'\0');
    const DWORD written = GetFinalPathNameByHandleW(handle, name.data(), length, FILE_NAME_NORMALIZED);
    if (written == 0 || written >= length) return UINTMAX_MAX;
    name.resize(written);
    // The folder, ending in a separator as network folders must.
    const std::filesystem::path folder = std::filesystem::path(name).parent_path() / L"";
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return UINTMAX_MAX;
    return available.QuadPart;
}

}  // namespace nv
