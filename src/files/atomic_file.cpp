#include "files/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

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

std::string randomSuffix() {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 gen{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof(kAlphabet) - 2);
    std::string s(10, 'x');
    for (char& c : s) c = kAlphabet[pick(gen)];
    return s;
}

// Creates a fresh temporary file beside target; returns its descriptor.
int createTemp(const std::string& target, mode_t mode, std::string& tempPath, int& error) {
    auto slash = target.find_last_of('/');
    std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    for (int attempt = 0; attempt < 16; ++attempt) {
        tempPath = dir + "." + base + ".tmp-" + randomSuffix();
        int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    error = errno;
    return -1;
}

// Writes everything; returns 0 or the system error code.
int writeAll(int fd, std::string_view contents) {
    while (!contents.empty()) {
        ssize_t n = write(fd, contents.data(), contents.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        contents.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

void syncDir(const std::string& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

Status writeFileAtomic(const std::string& path, std::string_view contents, mode_t newFileMode) {
    const std::string target = resolveLinks(path);

    mode_t mode = newFileMode & 07777;
    struct stat st {};
    const bool existed = stat(target.c_str(), &st) == 0;
    if (existed) {
        if (S_ISDIR(st.st_mode)) return systemError("open", path, EISDIR);
        // Replacing the file would bypass its permission bits.
        if (access(target.c_str(), W_OK) != 0) return systemError("open", path, errno);
        mode = st.st_mode & 07777;
    }

    std::string tempPath;
    int openError = 0;
    int fd = createTemp(target, mode, tempPath, openError);
    if (fd < 0) return systemError("open", path, openError);

    auto abandon = [&](std::string_view op, int code) {
        close(fd);
        unlink(tempPath.c_str());
        return systemError(op, path, code);
    };

    // A file of another owner (written by root, say) stays theirs.
    struct stat created {};
    if (existed && fstat(fd, &created) == 0 && (created.st_uid != st.st_uid || created.st_gid != st.st_gid) &&
        fchown(fd, st.st_uid, st.st_gid) != 0)
        return abandon("chown", errno);
    // The creation mode went through the umask; set the exact bits.
    if (fchmod(fd, mode) != 0) return abandon("chmod", errno);
    if (int code = writeAll(fd, contents); code != 0) return abandon("write", code);
    if (fsync(fd) != 0) return abandon("sync", errno);
    if (close(fd) != 0) {
        int code = errno;
        unlink(tempPath.c_str());
        return systemError("close", path, code);
    }
    if (rename(tempPath.c_str(), target.c_str()) != 0) {
        int code = errno;
        unlink(tempPath.c_str());
        return systemError("rename", path, code);
    }
    syncDir(parentDir(target));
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

Result<std::string> readFile(const std::string& path, bool* notFound) {
    if (notFound) *notFound = false;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int code = errno;
        if (notFound && code == ENOENT) *notFound = true;
        return systemError("open", path, code);
    }
    std::string data;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        data.reserve(static_cast<size_t>(st.st_size));
    }
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            int code = errno;
            close(fd);
            return systemError("read", path, code);
        }
        if (n == 0) break;
        data.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return data;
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
    const auto slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    const std::string prefix = "." + (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tmp-";
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (const dirent* entry = readdir(d)) {
        const std::string_view name(entry->d_name);
        if (name.starts_with(prefix) && name.size() > prefix.size()) unlinkat(dirfd(d), entry->d_name, 0);
    }
    closedir(d);
}

}  // namespace vk::files
