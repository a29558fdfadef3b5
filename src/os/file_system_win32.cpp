#include "os/file_system.h"
#include "os/temp_name.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "os/win32_support.h"

namespace vk::os {

namespace win32 {

int errnoFrom(DWORD error) {
    switch (error) {
    case ERROR_SUCCESS: return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD: return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_INVALID_PARAMETER: return EINVAL;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return EPIPE;
    case ERROR_INVALID_HANDLE: return EBADF;
    // Errors Linux has under another name: its words read better than
    // Windows' own ("general failure").
    case ERROR_GEN_FAILURE:
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_FILE_CORRUPT:
    case ERROR_DISK_CORRUPT:
    case ERROR_IO_DEVICE: return EIO;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_BUSY:
    case ERROR_PATH_BUSY:
    case ERROR_BUSY_DRIVE: return EBUSY;
    case ERROR_NEGATIVE_SEEK: return EINVAL;
    case ERROR_SEEK_ON_DEVICE: return ESPIPE;
    case ERROR_TOO_MANY_LINKS: return EMLINK;
    case ERROR_FILE_TOO_LARGE: return EFBIG;
    case ERROR_NOT_SUPPORTED: return EOPNOTSUPP;
    case ERROR_DEV_NOT_EXIST: return ENODEV;
    case ERROR_NETWORK_ACCESS_DENIED: return EACCES;
    case ERROR_SEM_TIMEOUT: return ETIMEDOUT;
    default: return -static_cast<int>(error);
    }
}

}  // namespace win32

using win32::Handle;
using win32::lastErrno;
using win32::wide;

std::string errorText(int code) {
    // The texts of the POSIX systems, so that messages read the same.
    switch (code) {
    case ENOENT: return "No such file or directory";
    case EACCES: return "Permission denied";
    case EEXIST: return "File exists";
    case ENOTDIR: return "Not a directory";
    case EISDIR: return "Is a directory";
    case ELOOP: return "Too many levels of symbolic links";
    case ENOSPC: return "No space left on device";
    case ENOMEM: return "Cannot allocate memory";
    case EINVAL: return "Invalid argument";
    case ENOTEMPTY: return "Directory not empty";
    case EXDEV: return "Invalid cross-device link";
    case ENAMETOOLONG: return "File name too long";
    case EROFS: return "Read-only file system";
    case EPIPE: return "Broken pipe";
    case EIO: return "Input/output error";
    case EBADF: return "Bad file descriptor";
    case EMFILE: return "Too many open files";
    case EBUSY: return "Device or resource busy";
    case ESPIPE: return "Illegal seek";
    case EMLINK: return "Too many links";
    case EFBIG: return "File too large";
    case EOPNOTSUPP: return "Operation not supported";
    case ENODEV: return "No such device";
    case ETIMEDOUT: return "Connection timed out";
    default: break;
    }
    if (code < 0) {
        wchar_t* text = nullptr;
        const DWORD n = FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
            static_cast<DWORD>(-code), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&text),
            0, nullptr);
        if (n > 0 && text != nullptr) {
            std::wstring_view w(text, n);
            // Messages end without a full stop, as the POSIX texts do.
            while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L' ' || w.back() == L'.'))
                w.remove_suffix(1);
            std::string out = win32::narrow(w);
            LocalFree(text);
            return out;
        }
        return "Windows error " + std::to_string(-code);
    }
    return std::strerror(code);
}

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Symbolic links and junctions (mount points) are what "a link" means here;
// other reparse points (cloud placeholders, deduplicated files) are files.
bool isLinkTag(DWORD tag) { return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT; }

bool handleIsLink(HANDLE h) {
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info)) return false;
    return (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && isLinkTag(info.ReparseTag);
}

bool isMissing(int code) { return code == ENOENT; }

// Whether a path is beyond what Windows takes: 32,767 UTF-16 units in all,
// 255 in one name.
bool beyondWindowsLimits(const std::wstring& path) {
    if (path.size() > 32767) return true;
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != L'\\' && path[i] != L'/') continue;
        if (i - start > 255) return true;
        start = i + 1;
    }
    return false;
}

// The errno value of a call on path that failed with error. Linux refuses
// a name or path too long with ENAMETOOLONG; Windows reports its own
// limits as a missing file or folder, an invalid name or a general
// failure, so a path beyond them is told apart here.
int pathErrnoFrom(DWORD error, const std::string& path) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_GEN_FAILURE:
        if (beyondWindowsLimits(wide(path))) return ENAMETOOLONG;
        break;
    default: break;
    }
    return win32::errnoFrom(error);
}

int pathErrno(const std::string& path) { return pathErrnoFrom(GetLastError(), path); }

// A link, a folder or a file of the given size, from what the system says
// of an entry.
FileStatus statusOf(bool isLink, DWORD attributes, DWORD sizeHigh, DWORD sizeLow) {
    if (isLink) return {FileKind::SymbolicLink, 0};
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {FileKind::Directory, 0};
    return {FileKind::Regular, (static_cast<std::int64_t>(sizeHigh) << 32) | sizeLow};
}

struct Inspection {
    FileStatus status;
    DWORD attributes = 0;
    int code = 0;  // an error other than a missing path
};

// What the handle h is: a device, a pipe, a folder or a file.
Inspection inspectHandle(HANDLE h, bool refuseLinks) {
    Inspection out;
    switch (GetFileType(h)) {
    case FILE_TYPE_CHAR: out.status.kind = FileKind::CharacterDevice; return out;
    case FILE_TYPE_PIPE: out.status.kind = FileKind::NamedPipe; return out;
    case FILE_TYPE_DISK: break;
    default: out.status.kind = FileKind::Other; return out;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) {
        out.code = lastErrno();
        return out;
    }
    out.attributes = info.dwFileAttributes;
    out.status = statusOf(refuseLinks && handleIsLink(h), info.dwFileAttributes, info.nFileSizeHigh, info.nFileSizeLow);
    return out;
}

// What path names, a link at its end followed or not.
Inspection inspect(const std::string& path, Links links) {
    const bool refuse = links == Links::Refuse;
    Handle h(CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | (refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr));
    if (!h.valid()) {
        Inspection out;
        const DWORD error = GetLastError();
        // A file another process holds without sharing can still be seen
        // through its folder's listing (the paging file, a database).
        WIN32_FIND_DATAW found{};
        if (error == ERROR_SHARING_VIOLATION) {
            if (HANDLE search = FindFirstFileW(wide(path).c_str(), &found); search != INVALID_HANDLE_VALUE) {
                FindClose(search);
                out.attributes = found.dwFileAttributes;
                const bool isLink = refuse && (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                                    isLinkTag(found.dwReserved0);
                out.status = statusOf(isLink, found.dwFileAttributes, found.nFileSizeHigh, found.nFileSizeLow);
                return out;
            }
        }
        const int code = pathErrnoFrom(error, path);
        if (!isMissing(code)) out.code = code;
        return out;
    }
    return inspectHandle(h.get(), refuse);
}

FileRead readPath(const std::string& path, size_t maxBytes, Links links) {
    const bool refuse = links == Links::Refuse;
    // Opening a pipe or a device does not wait; the handle is looked at
    // before anything is read.
    Handle h(CreateFileW(wide(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | (refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr));
    if (!h.valid()) return FileRead::failed("open", pathErrno(path));
    const Inspection seen = inspectHandle(h.get(), refuse);
    if (seen.code != 0) return FileRead::failed("read", seen.code);
    switch (seen.status.kind) {
    case FileKind::Regular: break;
    case FileKind::Directory: return FileRead::failed("read", EISDIR);
    case FileKind::SymbolicLink: return FileRead::failed("open", ELOOP);
    default: return FileRead::notRegular(seen.status.kind);
    }
    if (static_cast<unsigned long long>(seen.status.size) > maxBytes) return FileRead::tooLarge();

    FileRead result;
    std::string& data = result.data;
    data.reserve(static_cast<size_t>(seen.status.size));
    constexpr size_t kBlock = 64 * 1024;
    for (;;) {
        // One byte past the limit tells a file of exactly maxBytes from a larger one.
        const size_t left = maxBytes - data.size();
        const size_t want = left >= kBlock ? kBlock : left + 1;
        const size_t at = data.size();
        data.resize(at + want);
        DWORD n = 0;
        if (!ReadFile(h.get(), data.data() + at, static_cast<DWORD>(want), &n, nullptr)) {
            const DWORD error = GetLastError();
            data.resize(at);
            if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) break;
            return FileRead::failed("read", win32::errnoFrom(error));
        }
        data.resize(at + n);
        if (n == 0) break;
        if (data.size() > maxBytes) return FileRead::tooLarge();
    }
    data.shrink_to_fit();
    return result;
}

// Writes everything; returns 0 or the errno value.
int writeAll(HANDLE h, std::string_view contents) {
    while (!contents.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(contents.size(), 1u << 30));
        DWORD n = 0;
        if (!WriteFile(h, contents.data(), chunk, &n, nullptr)) return lastErrno();
        contents.remove_prefix(n);
    }
    return 0;
}

// Go's rule for modes on Windows: only the owner's write bit means
// anything, and its absence makes the file read-only.
DWORD attributesFor(unsigned mode) { return (mode & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY; }

// Another process (a virus scanner, an editor, the search indexer) may
// hold the file for a moment: such refusals are retried a few times.
bool isTransient(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
}

// Deletes a file, or a link to a folder; a read-only file loses that
// attribute first, as Go's os.Remove does on Windows.
DWORD removePath(const std::wstring& path, bool folderLink) {
    if (folderLink) return RemoveDirectoryW(path.c_str()) ? ERROR_SUCCESS : GetLastError();
    if (DeleteFileW(path.c_str())) return ERROR_SUCCESS;
    DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED) {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
            SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
            if (DeleteFileW(path.c_str())) return ERROR_SUCCESS;
            error = GetLastError();
            SetFileAttributesW(path.c_str(), attributes);
        }
    }
    return error;
}

std::string joinEntry(const std::string& folder, const std::string& name) {
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) return folder + name;
    return folder + "\\" + name;
}

}  // namespace

FileRead readRegularFile(const std::string& path, size_t maxBytes, Links links) {
    return readPath(path, maxBytes, links);
}

FileKind fileKind(const std::string& path, Links links, SystemFailure& failure) {
    return fileStatus(path, links, failure).kind;
}

FileStatus fileStatus(const std::string& path, Links links, SystemFailure& failure) {
    failure = {};
    const Inspection seen = inspect(path, links);
    if (seen.code != 0) {
        failure = {links == Links::Refuse ? "lstat" : "stat", seen.code};
        return {};
    }
    return seen.status;
}

std::string realPath(const std::string& path) {
    Handle h(CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.valid()) return {};
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFinalPathNameByHandleW(h.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(n + 1);
    }
    std::wstring_view w = buffer;
    if (w.starts_with(L"\\\\?\\UNC\\")) return "\\\\" + win32::narrow(w.substr(8));
    if (w.starts_with(L"\\\\?\\")) w.remove_prefix(4);
    return win32::narrow(w);
}

std::string resolveLinks(const std::string& path) { return path; }

SystemFailure makeFolder(const std::string& path, unsigned) {
    if (!CreateDirectoryW(wide(path).c_str(), nullptr)) return {"mkdir", pathErrno(path)};
    return {};
}

FileWrite writeFileNoFollow(const std::string& path, std::string_view contents, unsigned mode) {
    // The link itself is opened, never its target, and then refused; so is
    // a device (NUL, CON, COM1 in any folder) or a pipe, before anything is
    // written to it.
    Handle h(CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                         attributesFor(mode) | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.valid()) return FileWrite::failed("open", pathErrno(path));
    const Inspection seen = inspectHandle(h.get(), true);
    if (seen.code != 0) return FileWrite::failed("open", seen.code);
    switch (seen.status.kind) {
    case FileKind::Regular: break;
    case FileKind::SymbolicLink: return FileWrite::failed("open", ELOOP);
    case FileKind::Directory: return FileWrite::failed("open", EISDIR);
    default: return FileWrite::notRegular(seen.status.kind);
    }
    if (!SetEndOfFile(h.get())) return FileWrite::failed("open", lastErrno());
    if (const int code = writeAll(h.get(), contents); code != 0) return FileWrite::failed("write", code);
    if (!CloseHandle(h.release())) return FileWrite::failed("close", lastErrno());
    return {};
}

FileWrite writeNewFile(const std::string& path, std::string_view contents, unsigned mode, const std::string& likeFile) {
    // A file set aside for this one was writable (setFileAside refuses a
    // read-only one), so the new file is too; owners stay as the folder's
    // inheritance makes them.
    const DWORD attributes = likeFile.empty() ? attributesFor(mode) : FILE_ATTRIBUTE_NORMAL;
    const std::wstring target = wide(path);
    // CREATE_NEW fails on anything already there, a link included, without
    // opening it; a device name (NUL, CON) is refused by name first.
    if (const Inspection seen = inspect(path, Links::Refuse); seen.code == 0 && seen.status.kind != FileKind::Missing)
        return FileWrite::failed("open", EEXIST);
    Handle h(CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr));
    if (!h.valid()) return FileWrite::failed("open", pathErrno(path));
    if (GetFileType(h.get()) != FILE_TYPE_DISK) return FileWrite::failed("open", EEXIST);
    auto abandon = [&](std::string_view op, int code) {
        h.reset();
        DeleteFileW(target.c_str());
        return FileWrite::failed(op, code);
    };
    if (const int code = writeAll(h.get(), contents); code != 0) return abandon("write", code);
    if (!CloseHandle(h.release())) return abandon("close", lastErrno());
    if (attributes == FILE_ATTRIBUTE_READONLY && !SetFileAttributesW(target.c_str(), attributes))
        return abandon("chmod", lastErrno());
    return {};
}

namespace {

// MoveFileExW, retried for about a second while another process holds
// either file.
DWORD moveRetried(const std::wstring& from, const std::wstring& to, DWORD flags) {
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(from.c_str(), to.c_str(), flags)) return ERROR_SUCCESS;
        const DWORD error = GetLastError();
        if (!isTransient(error) || attempt >= 20) return error;
        Sleep(attempt < 5 ? 10 : 50);
    }
}

}  // namespace

FileWrite setFileAside(const std::string& path, const std::string& aside) {
    const Inspection seen = inspect(path, Links::Refuse);
    if (seen.code != 0) return FileWrite::failed("open", seen.code);
    switch (seen.status.kind) {
    case FileKind::Regular: break;
    case FileKind::Missing: return FileWrite::failed("open", ENOENT);
    case FileKind::SymbolicLink: return FileWrite::failed("open", ELOOP);
    case FileKind::Directory: return FileWrite::failed("open", EISDIR);
    default: return FileWrite::notRegular(seen.status.kind);  // a device (NUL, CON) or a pipe
    }
    // A read-only file may be renamed, but not written in place.
    if (seen.attributes & FILE_ATTRIBUTE_READONLY) return FileWrite::failed("open", EACCES);
    if (const DWORD error = moveRetried(wide(path), wide(aside), MOVEFILE_WRITE_THROUGH); error != ERROR_SUCCESS)
        return FileWrite::failed("rename", pathErrnoFrom(error, aside));
    return {};
}

SystemFailure renameFile(const std::string& from, const std::string& to) {
    const DWORD error = moveRetried(wide(from), wide(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (error != ERROR_SUCCESS) return {"rename", pathErrnoFrom(error, to)};
    return {};
}

SystemFailure removeFile(const std::string& path) {
    const Inspection seen = inspect(path, Links::Refuse);
    if (seen.code == 0 && seen.status.kind == FileKind::Missing) return {"remove", ENOENT};
    if (seen.status.kind == FileKind::Directory) return {"remove", EISDIR};
    const bool folderLink =
        seen.status.kind == FileKind::SymbolicLink && (seen.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (const DWORD error = removePath(wide(path), folderLink); error != ERROR_SUCCESS)
        return {"remove", win32::errnoFrom(error)};
    return {};
}

SystemFailure removeEmptyFolder(const std::string& path) {
    if (!RemoveDirectoryW(wide(path).c_str())) return {"rmdir", pathErrno(path)};
    return {};
}

FolderListing listFolder(const std::string& path, Links links) {
    FolderListing listing;
    const Inspection seen = inspect(path, links);
    if (seen.code != 0 || seen.status.kind == FileKind::Missing) {
        listing.failure = {"open", seen.code != 0 ? seen.code : ENOENT};
        return listing;
    }
    if (seen.status.kind == FileKind::SymbolicLink) {
        listing.failure = {"open", ELOOP};
        return listing;
    }
    if (seen.status.kind != FileKind::Directory) {
        listing.failure = {"open", ENOTDIR};
        return listing;
    }
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileExW(wide(joinEntry(path, "*")).c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        // A drive's root has no "." entry: an empty one lists nothing.
        if (GetLastError() != ERROR_FILE_NOT_FOUND) listing.failure = {"open", lastErrno()};
        return listing;
    }
    do {
        const std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        FileKind kind = FileKind::Regular;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && isLinkTag(found.dwReserved0)) {
            kind = FileKind::SymbolicLink;
        } else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            kind = FileKind::Directory;
        }
        listing.entries.push_back({win32::narrow(name), kind});
    } while (FindNextFileW(search, &found));
    if (GetLastError() != ERROR_NO_MORE_FILES) listing.failure = {"readdirent", lastErrno()};
    FindClose(search);
    return listing;
}

LockFile LockFile::acquire(const std::string& path, SystemFailure& failure) {
    failure = {};
    Handle h(CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.valid()) {
        failure = {"open", lastErrno()};
        return LockFile();
    }
    if (handleIsLink(h.get())) {
        failure = {"open", ELOOP};
        return LockFile();
    }
    OVERLAPPED at{};
    if (!LockFileEx(h.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &at)) {
        failure = {"flock", lastErrno()};
        return LockFile();
    }
    return LockFile(reinterpret_cast<std::intptr_t>(h.release()));
}

LockFile::~LockFile() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));  // closing releases the lock
}

namespace {

void closeFolder(std::intptr_t handle, std::intptr_t lock) {
    if (handle != -1) CloseHandle(reinterpret_cast<HANDLE>(handle));
    if (lock != 0) {
        ReleaseMutex(reinterpret_cast<HANDLE>(lock));
        CloseHandle(reinterpret_cast<HANDLE>(lock));
    }
}

}  // namespace

Folder::~Folder() { closeFolder(handle_, lock_); }

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        closeFolder(handle_, lock_);
        handle_ = other.handle_;
        lock_ = other.lock_;
        path_ = std::move(other.path_);
        other.handle_ = -1;
        other.lock_ = 0;
    }
    return *this;
}

Folder Folder::open(const std::string& path, Links links, SystemFailure& failure) {
    failure = {};
    const bool refuse = links == Links::Refuse;
    // Without FILE_SHARE_DELETE the folder cannot be renamed or removed, and
    // so not swapped for another, while it is held.
    Handle h(CreateFileW(wide(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | (refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr));
    if (!h.valid()) {
        failure = {"open", lastErrno()};
        return Folder();
    }
    const Inspection seen = inspectHandle(h.get(), refuse);
    if (seen.code != 0) {
        failure = {"open", seen.code};
        return Folder();
    }
    if (seen.status.kind == FileKind::SymbolicLink) {
        failure = {"open", ELOOP};
        return Folder();
    }
    if (seen.status.kind != FileKind::Directory) {
        failure = {"open", ENOTDIR};
        return Folder();
    }
    return Folder(reinterpret_cast<std::intptr_t>(h.release()), path);
}

FileKind Folder::entryKind(const std::string& name, SystemFailure& failure) const {
    failure = {};
    const Inspection seen = inspect(joinEntry(path_, name), Links::Refuse);
    if (seen.code != 0) failure = {"lstat", seen.code};
    return seen.status.kind;
}

FileRead Folder::readRegularFile(const std::string& name, size_t maxBytes) const {
    return readPath(joinEntry(path_, name), maxBytes, Links::Refuse);
}

FileWrite Folder::replaceFile(const std::string& name, std::string_view contents, unsigned newFileMode) const {
    const std::string target = joinEntry(path_, name);
    const Inspection existing = inspect(target, Links::Refuse);
    if (existing.code != 0) return FileWrite::failed("open", existing.code);
    DWORD attributes = attributesFor(newFileMode);
    switch (existing.status.kind) {
    case FileKind::Missing: break;
    case FileKind::SymbolicLink: return FileWrite::failed("open", ELOOP);
    case FileKind::Directory: return FileWrite::failed("open", EISDIR);
    case FileKind::Regular:
        // A read-only file is refused, as writing it in place would be.
        if (existing.attributes & FILE_ATTRIBUTE_READONLY) return FileWrite::failed("open", EACCES);
        attributes = FILE_ATTRIBUTE_NORMAL;
        break;
    default: return FileWrite::notRegular(existing.status.kind);  // a device (NUL, CON) or a pipe
    }

    std::wstring tempPath;
    Handle h;
    for (int attempt = 0; attempt < 16 && !h.valid(); ++attempt) {
        tempPath = wide(joinEntry(path_, "." + name + ".tmp-" + randomSuffix()));
        h = Handle(CreateFileW(tempPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!h.valid() && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (!h.valid()) return FileWrite::failed("open", lastErrno());

    auto abandon = [&](std::string_view op, int code) -> FileWrite {
        h.reset();
        DeleteFileW(tempPath.c_str());
        return FileWrite::failed(op, code);
    };
    if (const int code = writeAll(h.get(), contents); code != 0) return abandon("write", code);
    if (!FlushFileBuffers(h.get())) return abandon("sync", lastErrno());
    if (!CloseHandle(h.release())) return abandon("close", lastErrno());
    // A new file that the mode makes read-only gets the attribute before it
    // takes the name (renaming it is still allowed).
    if (attributes == FILE_ATTRIBUTE_READONLY && !SetFileAttributesW(tempPath.c_str(), attributes))
        return abandon("chmod", lastErrno());
    // The entry may have changed since the look above: what is not a
    // regular file, a folder or a link is still left alone.
    if (const Inspection now = inspect(target, Links::Refuse); now.code == 0) {
        switch (now.status.kind) {
        case FileKind::Missing:
        case FileKind::Regular:
        case FileKind::Directory:
        case FileKind::SymbolicLink: break;
        default:
            if (attributes == FILE_ATTRIBUTE_READONLY) SetFileAttributesW(tempPath.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(tempPath.c_str());
            return FileWrite::notRegular(now.status.kind);
        }
    }
    const std::wstring targetPath = wide(target);
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(tempPath.c_str(), targetPath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return {};
        const DWORD error = GetLastError();
        if (!isTransient(error) || attempt >= 20) {
            if (attributes == FILE_ATTRIBUTE_READONLY) SetFileAttributesW(tempPath.c_str(), FILE_ATTRIBUTE_NORMAL);
            return abandon("rename", win32::errnoFrom(error));
        }
        Sleep(attempt < 5 ? 10 : 50);  // at most about a second in all
    }
}

SystemFailure Folder::removeEntry(const std::string& name) const {
    const std::string target = joinEntry(path_, name);
    const Inspection seen = inspect(target, Links::Refuse);
    if (seen.code == 0 && seen.status.kind == FileKind::Missing) return {"remove", ENOENT};
    if (seen.status.kind == FileKind::Directory) return {"remove", EISDIR};
    const bool folderLink =
        seen.status.kind == FileKind::SymbolicLink && (seen.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (const DWORD error = removePath(wide(target), folderLink); error != ERROR_SUCCESS)
        return {"remove", win32::errnoFrom(error)};
    return {};
}

void Folder::removeStaleTemps(const std::string& name) const {
    const std::string prefix = "." + name + ".tmp-";
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileExW(wide(joinEntry(path_, prefix + "*")).c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::string entry = win32::narrow(found.cFileName);
        // The pattern also matches short 8.3 names: check the long one.
        if (entry.starts_with(prefix) && entry.size() > prefix.size() &&
            !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            removePath(wide(joinEntry(path_, entry)), false);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

SystemFailure Folder::lock() const {
    // A folder cannot carry a byte-range lock; a named mutex stands for the
    // lock instead, named after the folder's identity (its volume and file
    // index), so that every path to the same folder finds the same one.
    if (lock_ != 0) return {};
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle_), &info)) return {"flock", lastErrno()};
    const std::wstring mutexName = L"Local\\velkarion-folder-" + std::to_wstring(info.dwVolumeSerialNumber) + L"-" +
                                   std::to_wstring(info.nFileIndexHigh) + L"-" + std::to_wstring(info.nFileIndexLow);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, mutexName.c_str());
    if (mutex == nullptr) return {"flock", lastErrno()};
    const DWORD waited = WaitForSingleObject(mutex, INFINITE);
    // An abandoned mutex belonged to a save that was killed: it is ours now.
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        const int code = lastErrno();
        CloseHandle(mutex);
        return {"flock", code};
    }
    lock_ = reinterpret_cast<std::intptr_t>(mutex);
    return {};
}

}  // namespace vk::os
