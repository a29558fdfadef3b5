// Whole-file reads and writes with the system's own error texts.
//
// Replacing a file whole without ever leaving it truncated: the contents go
// to a temporary file in the same directory, are flushed, and the temporary
// file is renamed over the old one. An existing file keeps its permissions.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace vk::os {
class LockFile;
}

namespace vk::files {

// Errors carry the system's own text (e.g. "open /x/y: permission denied").
// An existing file that the caller may not write is refused as writing it in
// place would be; the new file gets the old one's owner and group. A
// symbolic link at path is followed; only a regular file is ever replaced:
// a pipe, a device or a socket there (also behind the link) is left as it
// is, with "refusing to replace PATH: not a regular file (character device)".
Status writeFileAtomic(const std::string& path, std::string_view contents, unsigned newFileMode);

// An exclusive lock held on a lock file (created 0600 when missing) until
// the object goes away. A read-modify-write of a file holds it throughout,
// so that concurrent writers lose no update.
class FileLock {
public:
    static Result<FileLock> acquire(const std::string& lockPath);
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&&) = delete;
    FileLock(const FileLock&) = delete;
    ~FileLock();

private:
    explicit FileLock(std::unique_ptr<os::LockFile> lock);
    std::unique_ptr<os::LockFile> lock_;
};

// Removes what interrupted writeFileAtomic calls of path left behind (the
// temporary files "." + name + ".tmp-*" beside it). Only while holding the
// lock that every writer of path takes.
void removeStaleTemps(const std::string& path);

// Creates the directory and any missing parents with mode (before the umask);
// an existing directory is left as it is. Errors read like "mkdir PATH: not a directory".
// made, when given, gets each folder this call created, outermost first.
Status makeDirs(const std::string& path, unsigned mode, std::vector<std::string>* made = nullptr);

// Creates or truncates a file in place, refusing to follow a symbolic link
// at path, and refusing what is not a regular file as writeFileAtomic does
// (a pipe is never waited on nor written into).
Status writeFileNoFollow(const std::string& path, std::string_view contents, unsigned newFileMode);

// "<op> <path>: <system message in lower case>", e.g.
// "open /x/config.json: permission denied".
std::unexpected<Error> systemError(std::string_view op, std::string_view path, int code);

// The largest file read by name: the process's VELKARION_MAX_BODY_BYTES, the
// limit of answer bodies too (default 1 GiB).
size_t maxFileBytes();

// Reads a whole regular file (a link is followed), of at most maxFileBytes()
// or maxBytes. Errors read like "open PATH: no such file or directory",
// "read PATH: is a directory", "read PATH: not a regular file (named pipe)"
// (a pipe or device is never read, nor waited on), "read PATH: file exceeds
// N bytes (the limit is set by VELKARION_MAX_BODY_BYTES)"; notFound is set
// when the file does not exist.
Result<std::string> readFile(const std::string& path, bool* notFound = nullptr);
// readFile for a path given by the user, which, when relative, names a file
// below baseDir (the working directory); messages name path as given. An
// empty baseDir leaves relative paths to the process's own directory.
Result<std::string> readFileIn(const std::string& baseDir, const std::string& path);

// Whether path is absolute on this system ("/x"; on Windows "C:\x",
// "C:/x" or "\\server\share\x").
bool isAbsolutePath(std::string_view path);
Result<std::string> readFile(const std::string& path, size_t maxBytes, bool* notFound);

}  // namespace vk::files
