#include "os/file_system.h"
#include "os/temp_name.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vk::os {
namespace {

// A Folder's handle is its file descriptor.
int fdOf(std::intptr_t handle) { return static_cast<int>(handle); }

FileKind kindOf(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::Regular;
    if (S_ISDIR(mode)) return FileKind::Directory;
    if (S_ISLNK(mode)) return FileKind::SymbolicLink;
    if (S_ISFIFO(mode)) return FileKind::NamedPipe;
    if (S_ISCHR(mode)) return FileKind::CharacterDevice;
    if (S_ISBLK(mode)) return FileKind::BlockDevice;
    if (S_ISSOCK(mode)) return FileKind::Socket;
    return FileKind::Other;
}

// Reads name (relative to dirfd, or a path with AT_FDCWD). A look before
// opening keeps devices and pipes from being opened at all; the look at the
// opened handle is the one that counts, as the entry may change between the
// two. The open does not wait for a pipe's writer (O_NONBLOCK, cleared again
// before reading) and never makes a terminal the controlling one.
FileRead readAt(int dirfd, const std::string& name, size_t maxBytes, Links links) {
    const bool refuseLinks = links == Links::Refuse;
    struct stat before {};
    if (fstatat(dirfd, name.c_str(), &before, refuseLinks ? AT_SYMLINK_NOFOLLOW : 0) == 0) {
        const FileKind kind = kindOf(before.st_mode);
        // A directory goes on to the open and fails where it always has.
        if (kind != FileKind::Regular && kind != FileKind::Directory &&
            !(refuseLinks && kind == FileKind::SymbolicLink))
            return FileRead::notRegular(kind);
    }
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (refuseLinks ? O_NOFOLLOW : 0);
    const int fd = openat(dirfd, name.c_str(), flags);
    if (fd < 0) return FileRead::failed("open", errno);
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int code = errno;
        close(fd);
        return FileRead::failed("read", code);
    }
    const FileKind kind = kindOf(st.st_mode);
    if (kind != FileKind::Regular) {
        close(fd);
        return kind == FileKind::Directory ? FileRead::failed("read", EISDIR) : FileRead::notRegular(kind);
    }
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        close(fd);
        return FileRead::tooLarge();
    }
    if (const int fl = fcntl(fd, F_GETFL); fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);

    FileRead result;
    std::string& data = result.data;
    // The size is a hint: the file may grow or shrink while it is read, and
    // files such as those under /proc report none.
    data.reserve(static_cast<size_t>(st.st_size));
    constexpr size_t kBlock = 64 * 1024;
    for (;;) {
        // One byte past the limit tells a file of exactly maxBytes from a larger one.
        const size_t left = maxBytes - data.size();
        const size_t want = left >= kBlock ? kBlock : left + 1;
        const size_t at = data.size();
        data.resize(at + want);
        const ssize_t n = read(fd, data.data() + at, want);
        if (n < 0) {
            const int code = errno;
            data.resize(at);
            if (code == EINTR) continue;
            close(fd);
            return FileRead::failed("read", code);
        }
        data.resize(at + static_cast<size_t>(n));
        if (n == 0) break;
        if (data.size() > maxBytes) {
            close(fd);
            return FileRead::tooLarge();
        }
    }
    close(fd);
    data.shrink_to_fit();
    return result;
}

// What a write never opens nor replaces: anything but a regular file, a
// folder and a link (a folder or a link fails the write as it always has).
bool neverWritten(mode_t mode) { return !S_ISREG(mode) && !S_ISDIR(mode) && !S_ISLNK(mode); }

// Writes everything; returns 0 or the system error code.
int writeAll(int fd, std::string_view contents) {
    while (!contents.empty()) {
        const ssize_t n = write(fd, contents.data(), contents.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        contents.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

}  // namespace

FileRead readRegularFile(const std::string& path, size_t maxBytes, Links links) {
    return readAt(AT_FDCWD, path, maxBytes, links);
}

FileKind fileKind(const std::string& path, Links links, SystemFailure& failure) {
    failure = {};
    struct stat st {};
    if ((links == Links::Refuse ? lstat(path.c_str(), &st) : stat(path.c_str(), &st)) == 0) return kindOf(st.st_mode);
    if (errno != ENOENT) failure = {links == Links::Refuse ? "lstat" : "stat", errno};
    return FileKind::Missing;
}

std::string errorText(int code) { return std::strerror(code); }

FileStatus fileStatus(const std::string& path, Links links, SystemFailure& failure) {
    failure = {};
    struct stat st {};
    if ((links == Links::Refuse ? lstat(path.c_str(), &st) : stat(path.c_str(), &st)) == 0)
        return {kindOf(st.st_mode), static_cast<std::int64_t>(st.st_size)};
    if (errno != ENOENT) failure = {links == Links::Refuse ? "lstat" : "stat", errno};
    return {};
}

std::string realPath(const std::string& path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

std::string resolveLinks(const std::string& path) {
    const auto parentOf = [](const std::string& p) -> std::string {
        const auto slash = p.find_last_of('/');
        if (slash == std::string::npos) return ".";
        if (slash == 0) return "/";
        return p.substr(0, slash);
    };
    std::string current = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
        const ssize_t n = readlink(current.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<size_t>(n) >= target.size()) return current;
        target.resize(static_cast<size_t>(n));
        current = target.starts_with('/') ? target : parentOf(current) + "/" + target;
    }
    return current;
}

SystemFailure makeFolder(const std::string& path, unsigned mode) {
    if (mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) return {"mkdir", errno};
    return {};
}

FileWrite writeFileNoFollow(const std::string& path, std::string_view contents, unsigned mode) {
    // A look before opening keeps pipes and devices from being opened at
    // all; the look at the opened handle is the one that counts, as the
    // entry may change between the two. The file is truncated only once the
    // handle shows a regular file, and the open does not wait for a pipe's
    // reader.
    struct stat seen {};
    if (lstat(path.c_str(), &seen) == 0 && neverWritten(seen.st_mode)) return FileWrite::notRegular(kindOf(seen.st_mode));
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                        static_cast<mode_t>(mode));
    if (fd < 0) {
        const int code = errno;
        // A pipe without a reader, or a socket, that appeared meanwhile.
        if (lstat(path.c_str(), &seen) == 0 && neverWritten(seen.st_mode))
            return FileWrite::notRegular(kindOf(seen.st_mode));
        return FileWrite::failed("open", code);
    }
    if (fstat(fd, &seen) != 0) {
        const int code = errno;
        close(fd);
        return FileWrite::failed("open", code);
    }
    if (!S_ISREG(seen.st_mode)) {
        close(fd);
        return FileWrite::notRegular(kindOf(seen.st_mode));
    }
    if (const int fl = fcntl(fd, F_GETFL); fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    if (ftruncate(fd, 0) != 0) {
        const int code = errno;
        close(fd);
        return FileWrite::failed("open", code);
    }
    if (const int code = writeAll(fd, contents); code != 0) {
        close(fd);
        return FileWrite::failed("write", code);
    }
    if (close(fd) != 0) return FileWrite::failed("close", errno);
    return {};
}

FileWrite writeNewFile(const std::string& path, std::string_view contents, unsigned mode, const std::string& likeFile) {
    struct stat like {};
    const bool copyMode = !likeFile.empty() && lstat(likeFile.c_str(), &like) == 0 && S_ISREG(like.st_mode);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                        copyMode ? S_IRUSR | S_IWUSR : static_cast<mode_t>(mode));
    if (fd < 0) return FileWrite::failed("open", errno);
    auto abandon = [&](std::string_view op, int code) {
        close(fd);
        unlink(path.c_str());
        return FileWrite::failed(op, code);
    };
    if (copyMode) {
        // The file it replaces was another owner's: it stays theirs where
        // the system lets it, as a write in place would have kept it.
        struct stat made {};
        if (fstat(fd, &made) == 0 && (made.st_uid != like.st_uid || made.st_gid != like.st_gid) &&
            fchown(fd, like.st_uid, like.st_gid) != 0) {
            // Not allowed: the file is the caller's, with the same bits.
        }
        if (fchmod(fd, like.st_mode & 07777) != 0) return abandon("chmod", errno);
    }
    if (const int code = writeAll(fd, contents); code != 0) return abandon("write", code);
    if (close(fd) != 0) {
        const int code = errno;
        unlink(path.c_str());
        return FileWrite::failed("close", code);
    }
    return {};
}

FileWrite setFileAside(const std::string& path, const std::string& aside) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return FileWrite::failed("open", errno);
    if (S_ISLNK(st.st_mode)) return FileWrite::failed("open", ELOOP);
    if (S_ISDIR(st.st_mode)) return FileWrite::failed("open", EISDIR);
    if (!S_ISREG(st.st_mode)) return FileWrite::notRegular(kindOf(st.st_mode));
    // Renaming the file would bypass its permission bits.
    if (access(path.c_str(), W_OK) != 0) return FileWrite::failed("open", errno);
    if (lstat(aside.c_str(), &st) == 0) return FileWrite::failed("rename", EEXIST);
    if (rename(path.c_str(), aside.c_str()) != 0) return FileWrite::failed("rename", errno);
    return {};
}

SystemFailure renameFile(const std::string& from, const std::string& to) {
    if (rename(from.c_str(), to.c_str()) != 0) return {"rename", errno};
    return {};
}

SystemFailure removeFile(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {"remove", EISDIR};
    if (unlink(path.c_str()) != 0) return {"remove", errno};
    return {};
}

SystemFailure removeEmptyFolder(const std::string& path) {
    if (rmdir(path.c_str()) != 0) return {"rmdir", errno};
    return {};
}

FolderListing listFolder(const std::string& path, Links links) {
    FolderListing listing;
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (links == Links::Refuse ? O_NOFOLLOW : 0));
    if (fd < 0) {
        listing.failure = {"open", errno};
        return listing;
    }
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        listing.failure = {"open", errno};
        close(fd);
        return listing;
    }
    for (;;) {
        errno = 0;
        const dirent* e = readdir(dir);
        if (e == nullptr) {
            if (errno != 0) listing.failure = {"readdirent", errno};
            break;
        }
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        FileKind kind = FileKind::Other;
        switch (e->d_type) {
        case DT_DIR: kind = FileKind::Directory; break;
        case DT_REG: kind = FileKind::Regular; break;
        case DT_LNK: kind = FileKind::SymbolicLink; break;
        case DT_FIFO: kind = FileKind::NamedPipe; break;
        case DT_CHR: kind = FileKind::CharacterDevice; break;
        case DT_BLK: kind = FileKind::BlockDevice; break;
        case DT_SOCK: kind = FileKind::Socket; break;
        case DT_UNKNOWN: {
            // Some file systems do not tell the kind in the listing.
            struct stat st {};
            if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) continue;  // gone since it was listed
                listing.failure = {"lstat", errno};
                listing.failedEntry = name;
                break;
            }
            kind = kindOf(st.st_mode);
            break;
        }
        default: kind = FileKind::Other; break;
        }
        if (listing.failure) break;
        listing.entries.push_back({std::string(name), kind});
    }
    closedir(dir);
    return listing;
}

LockFile LockFile::acquire(const std::string& path, SystemFailure& failure) {
    failure = {};
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        failure = {"open", errno};
        return LockFile();
    }
    while (flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        failure = {"flock", errno};
        close(fd);
        return LockFile();
    }
    return LockFile(fd);
}

LockFile::~LockFile() {
    if (handle_ >= 0) close(static_cast<int>(handle_));
}

Folder::~Folder() {
    if (handle_ >= 0) close(fdOf(handle_));
}

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) close(fdOf(handle_));
        handle_ = other.handle_;
        path_ = std::move(other.path_);
        other.handle_ = -1;
    }
    return *this;
}

Folder Folder::open(const std::string& path, Links links, SystemFailure& failure) {
    failure = {};
    const int flags = O_DIRECTORY | O_CLOEXEC | (links == Links::Refuse ? O_NOFOLLOW : 0);
    int fd = ::open(path.c_str(), O_RDONLY | flags);
#ifdef O_PATH
    // A folder that may be written and searched but not listed can still
    // hold the files; only the lock and the flush of the folder need more.
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_PATH | flags);
#endif
    if (fd < 0) {
        failure = {"open", errno};
        return Folder();
    }
    return Folder(fd, path);
}

FileKind Folder::entryKind(const std::string& name, SystemFailure& failure) const {
    failure = {};
    struct stat st {};
    if (fstatat(fdOf(handle_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return kindOf(st.st_mode);
    if (errno != ENOENT) failure = {"lstat", errno};
    return FileKind::Missing;
}

FileRead Folder::readRegularFile(const std::string& name, size_t maxBytes) const {
    return readAt(fdOf(handle_), name, maxBytes, Links::Refuse);
}

FileWrite Folder::replaceFile(const std::string& name, std::string_view contents, unsigned newFileMode) const {
    mode_t mode = static_cast<mode_t>(newFileMode) & 07777;
    struct stat st {};
    const bool existed = fstatat(fdOf(handle_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (existed) {
        if (S_ISLNK(st.st_mode)) return FileWrite::failed("open", ELOOP);
        if (S_ISDIR(st.st_mode)) return FileWrite::failed("open", EISDIR);
        if (!S_ISREG(st.st_mode)) return FileWrite::notRegular(kindOf(st.st_mode));
        // Replacing the file would bypass its permission bits.
        if (faccessat(fdOf(handle_), name.c_str(), W_OK, 0) != 0) return FileWrite::failed("open", errno);
        mode = st.st_mode & 07777;
    }

    std::string tempName;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tempName = "." + name + ".tmp-" + randomSuffix();
        fd = openat(fdOf(handle_), tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return FileWrite::failed("open", errno);

    auto abandon = [&](std::string_view op, int code) -> FileWrite {
        if (fd >= 0) close(fd);
        unlinkat(fdOf(handle_), tempName.c_str(), 0);
        return FileWrite::failed(op, code);
    };
    // A file of another owner (written by root, say) stays theirs.
    struct stat created {};
    if (existed && fstat(fd, &created) == 0 && (created.st_uid != st.st_uid || created.st_gid != st.st_gid) &&
        fchown(fd, st.st_uid, st.st_gid) != 0)
        return abandon("chown", errno);
    // The creation mode went through the umask; set the exact bits.
    if (fchmod(fd, mode) != 0) return abandon("chmod", errno);
    if (const int code = writeAll(fd, contents); code != 0) return abandon("write", code);
    if (fsync(fd) != 0) return abandon("sync", errno);
    const int closed = close(fd);
    fd = -1;
    if (closed != 0) return abandon("close", errno);
    // The entry may have changed since the look above, and rename cannot be
    // told to replace only a regular file: the look is repeated as late as
    // it can be, so a pipe, device or socket that appeared meanwhile is
    // still left alone.
    if (struct stat now {}; fstatat(fdOf(handle_), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                            neverWritten(now.st_mode)) {
        unlinkat(fdOf(handle_), tempName.c_str(), 0);
        return FileWrite::notRegular(kindOf(now.st_mode));
    }
    // rename never follows a link at the new name: a link that appeared
    // there since the look above is replaced itself.
    if (renameat(fdOf(handle_), tempName.c_str(), fdOf(handle_), name.c_str()) != 0) return abandon("rename", errno);
    fsync(fdOf(handle_));  // the new entry itself; not possible on every kind of handle, and not needed for the result
    return {};
}

SystemFailure Folder::removeEntry(const std::string& name) const {
    struct stat st {};
    if (fstatat(fdOf(handle_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) return {"remove", EISDIR};
    if (unlinkat(fdOf(handle_), name.c_str(), 0) != 0) return {"remove", errno};
    return {};
}

void Folder::removeStaleTemps(const std::string& name) const {
    const int listed = openat(fdOf(handle_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return;
    DIR* dir = fdopendir(listed);
    if (dir == nullptr) {
        close(listed);
        return;
    }
    const std::string prefix = "." + name + ".tmp-";
    while (const dirent* entry = readdir(dir)) {
        const std::string_view entryName(entry->d_name);
        if (entryName.starts_with(prefix) && entryName.size() > prefix.size()) unlinkat(fdOf(handle_), entry->d_name, 0);
    }
    closedir(dir);
}

SystemFailure Folder::lock() const {
    while (flock(fdOf(handle_), LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        return {"flock", errno};
    }
    return {};
}

}  // namespace vk::os
