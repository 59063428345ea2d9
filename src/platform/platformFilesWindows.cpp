// The platform file on Windows: new files and folders get a security
// descriptor of their own whose access list grants the current user, and no one
// else, full access and takes nothing over from the folder around them. Paths
// go to the system as UTF-16; the handles become C streams for the callers.
#include "platform/platformFiles.h"
#include "base/pathText.h"
#include "platform/blockWrites.h"
#include "platform/stagingNames.h"

#include <algorithm>
#include <cerrno>
#include <cwctype>
#include <string>
#include <vector>

#include <windows.h>

#include <aclapi.h>
#include <knownfolders.h>
#include <objbase.h>
#include <sddl.h>
#include <shlobj.h>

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

// A path as the system's calls take it. One long enough to meet the old limit
// of 260 characters (248 for a folder, which leaves room for a file name of
// 8.3) is made absolute and given the prefix "\\?\", with which every call
// here takes paths of up to 32,767 characters; the prefix turns off the
// system's own clean-up of a path, so "." and ".." are resolved and every
// separator made a backslash first. Device paths ("\\.\") stay as they are.
std::wstring systemPath(const std::filesystem::path& p) {
    const std::wstring& given = p.native();
    if (given.size() < 248 || given.starts_with(L"\\\\?\\") || given.starts_with(L"\\\\.\\")) return given;
    std::error_code ec;
    const std::filesystem::path full = p.is_absolute() ? p : std::filesystem::absolute(p, ec);
    if (ec) return given;
    const std::wstring normal = full.lexically_normal().make_preferred().native();
    if (normal.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + normal.substr(2);
    if (normal.size() >= 3 && normal[1] == L':') return L"\\\\?\\" + normal;
    return given;
}

HANDLE handleOf(std::FILE* file) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))); }

// The path the system has for an open file or folder; empty when it cannot tell.
std::filesystem::path pathOf(HANDLE h) {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD written = GetFinalPathNameByHandleW(h, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
        if (written == 0) return {};
        if (written < name.size()) {
            name.resize(written);
            return name;
        }
        name.resize(written + 1);  // the length it needs, with the closing null
    }
}

// The path the system has for an open file or folder, or, where it cannot
// tell (wine, for a path of more than 260 characters), the path it was opened
// by: a held folder cannot be moved, so that path still leads to it.
std::filesystem::path pathOf(HANDLE h, const std::filesystem::path& openedAs) {
    std::filesystem::path known = pathOf(h);
    return known.empty() ? std::filesystem::path(systemPath(openedAs)) : known;
}

// The current user, as the TOKEN_USER that holds the SID; empty when unknown.
std::vector<unsigned char> currentUser() {
    std::vector<unsigned char> user;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return user;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user.resize(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, user.data(), size, &size)) user.clear();
    CloseHandle(token);
    return user;
}

PSID sidOf(std::vector<unsigned char>& user) { return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid; }

// Security attributes that make a new file or folder its creator's alone: one
// entry granting the current user full access, protected from the entries of
// the folder around it. A folder passes its entry on to what is made inside.
class OwnerOnly {
public:
    explicit OwnerOnly(bool folder) : user_(currentUser()) {
        if (user_.empty()) return;
        PSID sid = sidOf(user_);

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
    const HANDLE h = CreateFileW(systemPath(p).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, access.attributes(),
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

namespace {

// Nanoseconds since 1970 of a FILETIME (100 ns steps since 1601).
std::int64_t sinceEpoch(FILETIME t) {
    const std::int64_t ticks = (static_cast<std::int64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    return (ticks - 116444736000000000LL) * 100;
}

bool stampOf(HANDLE h, FileStamp& stamp) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return false;
    stamp = {(static_cast<std::uintmax_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow, sinceEpoch(info.ftLastWriteTime)};
    return true;
}

}  // namespace

std::FILE* openForReading(const std::filesystem::path& p, FileStamp& stamp, const char*& notRegular) {
    notRegular = nullptr;
    const HANDLE h = CreateFileW(systemPath(p).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // Opening a folder as a file is refused as access denied; say what it is.
        const DWORD error = GetLastError();
        const DWORD attributes = GetFileAttributesW(systemPath(p).c_str());
        if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            notRegular = "ein Ordner";
            errno = EISDIR;
        } else {
            errno = errnoFor(error);
        }
        return nullptr;
    }
    // A name such as "NUL" or "COM1" opens a device, "\\.\pipe\..." a pipe.
    const DWORD type = GetFileType(h);
    if (type != FILE_TYPE_DISK || !stampOf(h, stamp)) {
        CloseHandle(h);
        notRegular = type == FILE_TYPE_CHAR ? "ein Gerät" : type == FILE_TYPE_PIPE ? "eine benannte Pipe" : "keine gewöhnliche Datei";
        errno = EINVAL;
        return nullptr;
    }
    return streamOf(h, _O_RDONLY, "rb");
}

bool currentStamp(std::FILE* file, FileStamp& stamp) { return file && stampOf(handleOf(file), stamp); }

std::optional<FileIdentity> fileIdentity(const std::filesystem::path& p) {
    // No rights on the contents are asked for: only the file's information is read.
    const HANDLE h = CreateFileW(systemPath(p).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!known) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

std::filesystem::path executableFolder() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return {};
        if (length < name.size()) {
            name.resize(length);
            return std::filesystem::path(name).parent_path();
        }
        name.resize(name.size() * 2);  // cut short: try again with more room
    }
}

int createPrivateFolder(const std::filesystem::path& p) {
    OwnerOnly access(true);
    if (!access.attributes()) return lastErrno();
    return CreateDirectoryW(systemPath(p).c_str(), access.attributes()) ? 0 : lastErrno();
}

std::optional<std::uint64_t> fileSizeOf(std::FILE* file) {
    LARGE_INTEGER size{};
    if (std::fflush(file) != 0 || !GetFileSizeEx(handleOf(file), &size)) return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
}

bool readFileAt(std::FILE* file, std::uint64_t offset, char* into, std::size_t size) {
    return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0 && std::fread(into, 1, size, file) == size;
}

bool seekTo(std::FILE* file, std::uint64_t offset) {
    return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

int truncateAt(int fd, std::uint64_t size) {
    const auto at = static_cast<__int64>(size);
    if (const errno_t err = ::_chsize_s(fd, at)) return err;
    return ::_lseeki64(fd, at, SEEK_SET) == at ? 0 : errno;
}

int flushToDisk(std::FILE* file) {
    if (std::fflush(file) != 0) return errno;
    return FlushFileBuffers(handleOf(file)) ? 0 : lastErrno();
}

// The staging folder on Windows. Its handle is held without FILE_SHARE_DELETE,
// so while the run lives no one can rename, replace or remove the folder, and
// a folder that a crashed run left behind is one that can be opened
// exclusively. Being owner-only, no other account can put anything into it;
// files in it are therefore opened by their path inside it, created new and
// without following a link. Publishing renames through the open handle and
// never replaces.
namespace {

HANDLE asHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

constexpr DWORD folderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL | DELETE | SYNCHRONIZE;
constexpr DWORD folderFlags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

// Whether an open folder is a real folder (no link or junction) owned by the current user.
bool isOwnFolder(HANDLE h) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) ||
        !(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return false;
    std::vector<unsigned char> user = currentUser();
    const bool mine = !user.empty() && EqualSid(owner, sidOf(user));
    LocalFree(descriptor);
    return mine;
}

// Gives an open file or folder the name `target` (a full path), never
// replacing an entry of that name. 0, EEXIST or another errno value.
int renameNoReplace(HANDLE h, const std::filesystem::path& target) {
    const std::wstring& name = target.native();
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::copy(name.begin(), name.end(), info->FileName);
    if (SetFileInformationByHandle(h, FileRenameInfo, info, static_cast<DWORD>(buffer.size()))) return 0;
    return lastErrno();
}

// The entries of an open folder with their attributes, "." and ".." left
// out, read through the handle itself.
std::vector<std::pair<std::wstring, DWORD>> entriesIn(HANDLE folder) {
    std::vector<std::pair<std::wstring, DWORD>> entries;
    std::vector<std::uint64_t> buffer(8192);  // 64 KiB, aligned for the records
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    while (GetFileInformationByHandleEx(folder, kind, buffer.data(), static_cast<DWORD>(buffer.size() * 8))) {
        kind = FileIdBothDirectoryInfo;
        auto* at = reinterpret_cast<const unsigned char*>(buffer.data());
        for (;;) {
            const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
            const std::wstring name(e->FileName, e->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") entries.emplace_back(name, e->FileAttributes);
            if (e->NextEntryOffset == 0) break;
            at += e->NextEntryOffset;
        }
    }
    return entries;
}

void removeHeldFolder(HANDLE folder, const std::filesystem::path& openedAs);

// Removes everything inside an open folder, not following links: a link or
// junction is removed itself, never what it leads to.
void removeContents(HANDLE folder, const std::filesystem::path& openedAs) {
    const std::filesystem::path path = pathOf(folder, openedAs);
    if (path.empty()) return;
    const std::filesystem::path marker = path / StagingFolder::stagingMarker;
    for (const auto& [name, attributes] : entriesIn(folder)) {
        const std::filesystem::path entry = path / name;
        if (entry == marker) continue;  // last, see below
        const bool isFolder = attributes & FILE_ATTRIBUTE_DIRECTORY;
        if (isFolder && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            const HANDLE sub = CreateFileW(systemPath(entry).c_str(), folderAccess, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, folderFlags, nullptr);
            if (sub != INVALID_HANDLE_VALUE) removeHeldFolder(sub, entry);
        } else if (isFolder) {
            RemoveDirectoryW(systemPath(entry).c_str());
        } else {
            DeleteFileW(systemPath(entry).c_str());
        }
    }
    // A staging folder's marker goes last: a run killed while it empties the
    // folder leaves it marked, and the next run finishes the work.
    DeleteFileW(systemPath(marker).c_str());
}

// Empties an open folder and removes it through its handle, which it closes.
void removeHeldFolder(HANDLE folder, const std::filesystem::path& openedAs) {
    removeContents(folder, openedAs);
    FILE_DISPOSITION_INFO gone{TRUE};
    SetFileInformationByHandle(folder, FileDispositionInfo, &gone, sizeof gone);
    CloseHandle(folder);
}

// The marker's path inside a staging folder whose path is folder.
std::filesystem::path markerIn(const std::filesystem::path& folder) {
    const std::string_view marker = StagingFolder::stagingMarker;
    return folder / pathFromUtf8(marker);
}

// Puts the marker holding token into the staging folder at path folder. 0 or an errno value.
int writeMarker(const std::filesystem::path& folder, const std::string& token) {
    std::FILE* f = createPrivateFile(markerIn(folder));
    if (!f) return errno;
    const bool written = std::fwrite(token.data(), 1, token.size(), f) == token.size();
    const bool closed = std::fclose(f) == 0;
    if (written && closed) return 0;
    DeleteFileW(systemPath(markerIn(folder)).c_str());
    return EIO;
}

// Whether the staging folder at path folder holds the marker with exactly token.
bool holdsMarker(const std::filesystem::path& folder, std::string_view token) {
    const HANDLE h = CreateFileW(systemPath(markerIn(folder)).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    std::string held(token.size() + 1, '\0');
    DWORD read = 0;
    LARGE_INTEGER size{};
    const bool same = GetFileType(h) == FILE_TYPE_DISK && GetFileSizeEx(h, &size) &&
                      size.QuadPart == static_cast<LONGLONG>(token.size()) &&
                      ReadFile(h, held.data(), static_cast<DWORD>(held.size()), &read, nullptr) &&
                      read == token.size() && std::string_view(held.data(), token.size()) == token;
    CloseHandle(h);
    return same;
}

// The path of the file `name` in the held folder `folder`: a held folder
// cannot be moved, so its path leads to it and nowhere else. Empty when the
// system cannot tell the folder's path.
std::filesystem::path pathInHeld(std::intptr_t folder, const std::filesystem::path& openedAs, std::string_view name) {
    const std::filesystem::path path = folder == -1 ? std::filesystem::path() : pathOf(asHandle(folder), openedAs);
    return path.empty() ? path : path / pathFromUtf8(name);
}

}  // namespace

StagingFolder::StagingFolder(const std::filesystem::path& parent, std::string_view stem) {
    const HANDLE parentHandle = CreateFileW(systemPath(parent).c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (parentHandle == INVALID_HANDLE_VALUE) {
        error_ = lastErrno();
        return;
    }
    parent_ = reinterpret_cast<std::intptr_t>(parentHandle);
    parentPath_ = pathOf(parentHandle, parent);
    const std::filesystem::path& parentPath = parentPath_;
    OwnerOnly access(true);
    if (parentPath.empty() || !access.attributes()) {
        error_ = lastErrno();
        return;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string token = randomToken();
        const std::string name = stagingName(stem, token);
        const std::filesystem::path path = parentPath / pathFromUtf8(name);
        if (!CreateDirectoryW(systemPath(path).c_str(), access.attributes())) {
            if (GetLastError() == ERROR_ALREADY_EXISTS) continue;
            error_ = lastErrno();
            return;
        }
        // Held from now on; replaced before it was opened, it is left alone and another name taken.
        const HANDLE h = CreateFileW(systemPath(path).c_str(), folderAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, folderFlags, nullptr);
        if (h == INVALID_HANDLE_VALUE) continue;
        if (!isOwnFolder(h)) {
            CloseHandle(h);
            continue;
        }
        SetFileAttributesW(systemPath(path).c_str(), FILE_ATTRIBUTE_HIDDEN);
        if (const int err = writeMarker(path, token)) {
            removeHeldFolder(h, path);
            error_ = err;
            return;
        }
        folder_ = reinterpret_cast<std::intptr_t>(h);
        name_ = name;
        error_ = 0;
        return;
    }
    error_ = EEXIST;
}

StagingFolder::~StagingFolder() {
    if (folder_ != -1) {
        if (published_) CloseHandle(asHandle(folder_));
        else removeHeldFolder(asHandle(folder_), parentPath_ / pathFromUtf8(name_));
    }
    if (parent_ != -1) CloseHandle(asHandle(parent_));
}

std::FILE* StagingFolder::createFile(std::string_view name) {
    if (folder_ == -1) {
        errno = error_ ? error_ : EBADF;
        return nullptr;
    }
    return createPrivateFile(pathInHeld(folder_, parentPath_ / pathFromUtf8(name_), name));
}

std::FILE* StagingFolder::openForReading(std::string_view name) {
    if (folder_ == -1) {
        errno = EBADF;
        return nullptr;
    }
    const HANDLE h = CreateFileW(systemPath(pathInHeld(folder_, parentPath_ / pathFromUtf8(name_), name)).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    return streamOf(h, _O_RDONLY, "rb");
}

int StagingFolder::syncFile(std::string_view name) {
    const HANDLE h = CreateFileW(systemPath(pathInHeld(folder_, parentPath_ / pathFromUtf8(name_), name)).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return lastErrno();
    const int err = FlushFileBuffers(h) ? 0 : lastErrno();
    CloseHandle(h);
    return err;
}

// A folder's entries reach the disk with the files' own metadata on Windows.
int StagingFolder::syncFolder() { return folder_ == -1 ? EBADF : 0; }

int StagingFolder::publishAs(std::string_view target) {
    if (folder_ == -1) return EBADF;
    const std::filesystem::path to = pathOf(asHandle(parent_), parentPath_) / pathFromUtf8(target);
    if (const int err = renameNoReplace(asHandle(folder_), to)) return err;
    SetFileAttributesW(systemPath(to).c_str(), FILE_ATTRIBUTE_NORMAL);
    published_ = true;
    // The marker stays until the folder stands under its new name, so that a
    // run killed at any moment before leaves a folder that the next run
    // recognises as its own; then the result sheds it.
    DeleteFileW(systemPath(markerIn(to)).c_str());
    return 0;
}

int StagingFolder::publishFileAs(std::string_view name, std::string_view target) {
    if (folder_ == -1) return EBADF;
    const HANDLE h = CreateFileW(systemPath(pathInHeld(folder_, parentPath_ / pathFromUtf8(name_), name)).c_str(), DELETE | SYNCHRONIZE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return lastErrno();
    const int err = renameNoReplace(h, pathOf(asHandle(parent_), parentPath_) / pathFromUtf8(target));
    CloseHandle(h);
    return err;
}

void StagingFolder::removeStale(const std::filesystem::path& parent, std::initializer_list<std::string_view> stems) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(systemPath((parent / L"*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    std::vector<std::pair<std::filesystem::path, std::string>> candidates;  // with their tokens
    do {
        const std::filesystem::path entry = parent / found.cFileName;
        const std::string n = utf8Of(entry.filename());
        const std::string_view token = tokenOfName(n, stems);
        if (!token.empty()) candidates.emplace_back(entry, std::string(token));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    for (const auto& [entry, token] : candidates) {
        // Exclusive: a live run holds its folder, and then this open fails.
        const HANDLE h = CreateFileW(systemPath(entry).c_str(), folderAccess, 0, nullptr, OPEN_EXISTING, folderFlags, nullptr);
        if (h == INVALID_HANDLE_VALUE) continue;
        const std::filesystem::path held = pathOf(h, entry);
        std::error_code ec;
        // Marked with the name's token; or left by a run that ended between
        // making the folder and writing its marker, holding nothing then, or
        // an empty marker alone, so that taking it away loses nothing.
        const auto entries = entriesIn(h);
        const bool unmarkedYet =
            entries.empty() || (entries.size() == 1 && entries.front().first == markerIn(held).filename().native() &&
                                !(entries.front().second & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
                                std::filesystem::file_size(markerIn(held), ec) == 0 && !ec);
        if (isOwnFolder(h) && !held.empty() && (holdsMarker(held, token) || unmarkedYet)) removeHeldFolder(h, entry);
        else CloseHandle(h);
    }
}

// Asks the folder's access list, for this process's token, whether entries may
// be added; the read-only attribute of a folder keeps nothing out of it.
bool mayCreateIn(const std::filesystem::path& folder) {
    const DWORD attributes = GetFileAttributesW(systemPath(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(systemPath(folder).c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    HANDLE token = nullptr, asUser = nullptr;
    BOOL allowed = FALSE;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &token) &&
        DuplicateToken(token, SecurityImpersonation, &asUser)) {
        GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
        DWORD wanted = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_TRAVERSE;
        MapGenericMask(&wanted, &mapping);
        PRIVILEGE_SET privileges{};
        DWORD privilegesSize = sizeof privileges, granted = 0;
        if (!AccessCheck(descriptor, asUser, wanted, &mapping, &privileges, &privilegesSize, &granted, &allowed))
            allowed = FALSE;
    }
    if (asUser) CloseHandle(asUser);
    if (token) CloseHandle(token);
    LocalFree(descriptor);
    return allowed;
}

namespace {

// Whether sid is the account or group that the text form names.
bool isSid(PSID sid, const wchar_t* text) {
    PSID named = nullptr;
    if (!ConvertStringSidToSidW(text, &named)) return false;
    const bool same = EqualSid(sid, named);
    LocalFree(named);
    return same;
}

// The system's own accounts, which hold rights on every user's folders and
// therefore do not make a folder shared: SYSTEM, the Administrators group and
// TrustedInstaller; and CREATOR OWNER, which only stands for the creator of
// what is made inside.
bool isSystemAccount(PSID sid) {
    return isSid(sid, L"S-1-5-18") || isSid(sid, L"S-1-5-32-544") ||
           isSid(sid, L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464") || isSid(sid, L"S-1-3-0");
}

// Rights on a folder with which an account may add, rename or remove entries
// in it, move the folder itself, or give itself any of these.
constexpr ACCESS_MASK changingRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | DELETE |
                                       WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

}  // namespace

bool isUsersOwnFolder(const std::filesystem::path& folder) {
    const DWORD attributes = GetFileAttributesW(systemPath(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(systemPath(folder).c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    std::vector<unsigned char> user = currentUser();
    const auto isAnother = [&](PSID sid) { return !EqualSid(sid, sidOf(user)) && !isSystemAccount(sid); };
    // No access list at all grants everyone everything; an owner may always
    // change the list.
    bool own = !user.empty() && owner && dacl && !isAnother(owner);
    for (DWORD i = 0; own && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) {
            own = false;
            break;
        }
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        // Entries only passed on to what is made inside grant nothing here.
        if (header->AceFlags & INHERIT_ONLY_ACE) continue;
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE) continue;
        // The callback entry begins as the plain one: header, rights, account.
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        PSID sid = &allowed->SidStart;
        if (isSid(sid, L"S-1-3-4")) sid = owner;  // OWNER RIGHTS: whoever owns the folder
        if ((allowed->Mask & changingRights) && isAnother(sid)) own = false;
    }
    LocalFree(descriptor);
    return own;
}

bool isPrivateFolder(const std::filesystem::path& folder) { return isUsersOwnFolder(folder); }

namespace {

// A path in one form for comparing: separators as the system writes them, no
// trailing one, letters in lower case.
std::wstring comparable(const std::filesystem::path& p) {
    std::wstring text = p.lexically_normal().make_preferred().native();
    while (text.size() > 3 && text.back() == L'\\') text.pop_back();
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c)));
    return text;
}

bool isInside(const std::filesystem::path& folder, const std::filesystem::path& root) {
    const std::wstring f = comparable(folder), r = comparable(root);
    if (r.empty() || f.size() < r.size() || f.compare(0, r.size(), r) != 0) return false;
    return f.size() == r.size() || f[r.size()] == L'\\' || r.back() == L'\\';
}

}  // namespace

bool isInstallationFolder(const std::filesystem::path& folder) {
    const std::filesystem::path name = folder.has_filename() ? folder.filename() : folder.parent_path().filename();
    if (comparable(name) == L"bin" || comparable(name) == L"sbin") return true;
    for (const KNOWNFOLDERID* id : {&FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86}) {
        PWSTR found = nullptr;
        const bool known = SUCCEEDED(SHGetKnownFolderPath(*id, 0, nullptr, &found));
        const std::filesystem::path programFiles = known ? std::filesystem::path(found) : std::filesystem::path();
        CoTaskMemFree(found);
        if (!programFiles.empty() && isInside(folder, programFiles)) return true;
    }
    return false;
}

// _write takes an unsigned count and returns an int: at most 1 GiB a call.
long long writeSome(int fd, std::string_view bytes) {
    const unsigned part = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<unsigned>(bytes.size());
    return ::_write(fd, bytes.data(), part);
}

std::optional<std::size_t> pathLengthLimit() {
    constexpr std::size_t oldLimit = MAX_PATH - 1;  // without the closing null
    // Windows 10 and later answer for the system and the program at once.
    using Query = BOOLEAN(WINAPI*)();
    if (const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll"))
        if (const auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlAreLongPathsEnabled"))))
            return query() ? std::nullopt : std::optional(oldLimit);
    DWORD enabled = 0, size = sizeof enabled;
    const bool on = RegGetValueW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\FileSystem", L"LongPathsEnabled",
                                 RRF_RT_REG_DWORD, nullptr, &enabled, &size) == ERROR_SUCCESS && enabled == 1;
    return on ? std::nullopt : std::optional(oldLimit);
}

// Windows writes back on its own; there is no call to hurry it without waiting.
void startWriteBack(int) {}

int descriptorOf(std::FILE* file) { return ::_fileno(file); }

}  // namespace nv
