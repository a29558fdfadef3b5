#include "files/atomic_file.h"
#include "files/file_read.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/limits.h"
#include "os/process.h"

namespace vk::files {

std::unexpected<Error> systemError(std::string_view op, std::string_view path, int code) {
    std::string text = std::strerror(code);
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    std::string message;
    message.append(op).append(" ").append(path).append(": ").append(text);
    return fail(std::move(message));
}

Status writeFileNoFollow(const std::string& path, std::string_view contents, mode_t newFileMode) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, newFileMode);
    if (fd < 0) return systemError("open", path, errno);
    size_t done = 0;
    while (done < contents.size()) {
        const ssize_t n = write(fd, contents.data() + done, contents.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            close(fd);
            return systemError("write", path, code);
        }
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0) return systemError("close", path, errno);
    return ok();
}

namespace {

std::string parentDir(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Where the new contents must land: a symbolic link is followed to the file
// it names, so that a linked configuration stays linked.
std::string resolveLinks(const std::string& path) {
    std::string current = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
        ssize_t n = readlink(current.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<size_t>(n) >= target.size()) return current;
        target.resize(static_cast<size_t>(n));
        current = target.starts_with('/') ? target : parentDir(current) + "/" + target;
    }
    return current;
}

std::string baseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Status writeFileAtomic(const std::string& path, std::string_view contents, mode_t newFileMode) {
    const std::string target = resolveLinks(path);
    os::SystemFailure failure;
    const os::Folder folder = os::Folder::open(parentDir(target), os::Links::Follow, failure);
    if (failure) return systemError("open", path, failure.code);
    if (failure = folder.replaceFile(baseName(target), contents, newFileMode); failure)
        return systemError(failure.op, path, failure.code);
    return ok();
}

Status makeDirs(const std::string& path, mode_t mode) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return ok();
        return systemError("mkdir", path, ENOTDIR);
    }
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    if (auto slash = trimmed.find_last_of('/'); slash != std::string::npos && slash > 0) {
        VK_TRY(makeDirs(trimmed.substr(0, slash), mode));
    }
    if (mkdir(trimmed.c_str(), mode) != 0) {
        int code = errno;
        // Lost a race with another creator, or the path names a link to a directory.
        if (stat(trimmed.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ok();
        return systemError("mkdir", path, code);
    }
    return ok();
}

size_t maxFileBytes() { return maxBodyBytesFrom(os::processEnv(std::string(kMaxBodyBytesVariable))); }

Result<std::string> readFile(const std::string& path, bool* notFound) { return readFile(path, maxFileBytes(), notFound); }

Result<std::string> readFile(const std::string& path, size_t maxBytes, bool* notFound) {
    return fromFileRead(path, os::readRegularFile(path, maxBytes), maxBytes, notFound);
}

Result<std::string> fromFileRead(const std::string& path, os::FileRead&& read, size_t maxBytes, bool* notFound) {
    if (notFound) *notFound = false;
    switch (read.outcome) {
    case os::FileRead::Outcome::Read:
        return std::move(read.data);
    case os::FileRead::Outcome::Failed:
        if (notFound && read.failure.op == "open" && read.failure.code == ENOENT) *notFound = true;
        return systemError(read.failure.op, path, read.failure.code);
    case os::FileRead::Outcome::NotRegular:
        return fail("read " + path + ": not a regular file (" + std::string(fileKindName(read.kind)) + ")");
    case os::FileRead::Outcome::TooLarge:
        break;
    }
    return fail("read " + path + ": file exceeds " + std::to_string(maxBytes) + " bytes (the limit is set by " +
                std::string(kMaxBodyBytesVariable) + ")");
}

std::string_view fileKindName(os::FileKind kind) {
    switch (kind) {
    case os::FileKind::Missing: return "missing";
    case os::FileKind::Regular: return "regular file";
    case os::FileKind::Directory: return "directory";
    case os::FileKind::SymbolicLink: return "symbolic link";
    case os::FileKind::NamedPipe: return "named pipe";
    case os::FileKind::CharacterDevice: return "character device";
    case os::FileKind::BlockDevice: return "block device";
    case os::FileKind::Socket: return "socket";
    case os::FileKind::Other: break;
    }
    return "unknown kind";
}

Result<FileLock> FileLock::acquire(const std::string& lockPath) {
    const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return systemError("open", lockPath, errno);
    while (flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        const int code = errno;
        close(fd);
        return systemError("flock", lockPath, code);
    }
    return FileLock(fd);
}

FileLock::~FileLock() {
    if (fd_ >= 0) close(fd_);  // closing releases the lock
}

void removeStaleTemps(const std::string& path) {
    os::SystemFailure failure;
    const os::Folder folder = os::Folder::open(parentDir(path), os::Links::Follow, failure);
    if (!failure) folder.removeStaleTemps(baseName(path));
}

}  // namespace vk::files
