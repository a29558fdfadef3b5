/*
 * Reads and replaces whole files by path, creates folders and holds lock files, turning what the
 * os layer reports into a Result or Status. Both writers pass their os::FileWrite through
 * fromFileWrite and the readers pass their os::FileRead through fromFileRead, so the wording is
 * settled there and in systemError beneath them. Messages name the path the caller gave, even when
 * another path was opened. An update of a shared file takes the FileLock first, then may clear
 * stale temporary files, and keeps the lock until its write is done.
 */
#include "files/atomic_file.h"
#include "files/file_read.h"

#include <cerrno>

#include "core/limits.h"
#include "os/file_system.h"
#include "os/path_style.h"
#include "os/process.h"

namespace vk::files {

// Lowers only the ASCII letters of the system's text, before the path is joined in, so the path
// keeps its case: "open", "/x/Config.json" and "Permission denied" give "open /x/Config.json:
// permission denied".
std::unexpected<Error> systemError(std::string_view op, std::string_view path, int code) {
    std::string text = os::errorText(code);
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    std::string message;
    message.append(op).append(" ").append(path).append(": ").append(text);
    return fail(std::move(message));
}

Status writeFileNoFollow(const std::string& path, std::string_view contents, unsigned newFileMode) {
    return fromFileWrite(path, os::writeFileNoFollow(path, contents, newFileMode));
}

// The op comes from the write itself, so the message tells which step failed. NotRegular leaves
// the switch and is worded by the last return.
Status fromFileWrite(const std::string& path, const os::FileWrite& write) {
    switch (write.outcome) {
    case os::FileWrite::Outcome::Written: return ok();
    case os::FileWrite::Outcome::Failed: return systemError(write.failure.op, path, write.failure.code);
    case os::FileWrite::Outcome::NotRegular: break;
    }
    return std::unexpected(replaceRefused(path, write.kind));
}

Error replaceRefused(const std::string& path, os::FileKind kind) {
    return Error{"refusing to replace " + path + ": not a regular file (" + std::string(fileKindName(kind)) + ")"};
}

namespace {

// Windows takes either slash as a separator.
constexpr const char* kSeparators = os::kWindowsPaths ? "/\\" : "/";

// "a/b.json" gives "a", and "b.json" gives ".". For "/b.json" the slash itself is kept, since an
// empty text would not name the root.
std::string parentDir(const std::string& path) {
    auto slash = path.find_last_of(kSeparators);
    if (slash == std::string::npos) return ".";
    if (slash == 0) return path.substr(0, 1);
    return path.substr(0, slash);
}

// Cuts at the same separator as parentDir, so the two together name one entry in one folder. A
// path that ends in a separator gives an empty name.
std::string baseName(const std::string& path) {
    const auto slash = path.find_last_of(kSeparators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Status writeFileAtomic(const std::string& path, std::string_view contents, unsigned newFileMode) {
    // Where the new contents must land: a symbolic link is followed to the
    // file it names, so that a linked configuration stays linked.
    const std::string target = os::resolveLinks(path);
    os::SystemFailure failure;
    const os::Folder folder = os::Folder::open(parentDir(target), os::Links::Follow, failure);
    // Names path rather than target, so the user sees the file they asked for and not the one
    // behind the link.
    if (failure) return systemError("open", path, failure.code);
    return fromFileWrite(path, folder.replaceFile(baseName(target), contents, newFileMode));
}

// Recurses to the parent before creating the folder itself. With only "/a" present, "/a/b/c" calls
// down to "/a", which returns at once, then "/a/b" and "/a/b/c" are created in that order. When a
// later step fails, the folders already created stay on disk and in made.
Status makeDirs(const std::string& path, unsigned mode, std::vector<std::string>* made) {
    os::SystemFailure ignored;
    const auto isFolder = [&ignored](const std::string& p) {
        return os::fileKind(p, os::Links::Follow, ignored) == os::FileKind::Directory;
    };
    // Links are followed, so a link to a directory counts as an existing directory. The failure
    // detail can be dropped: a path that reads as missing goes on to makeFolder, whose own error
    // is reported.
    if (const os::FileKind kind = os::fileKind(path, os::Links::Follow, ignored); kind != os::FileKind::Missing) {
        if (kind == os::FileKind::Directory) return ok();
        return systemError("mkdir", path, ENOTDIR);
    }
    // Without the trimming, the text before the last separator of "a/b/" would be "a/b", the
    // folder itself instead of its parent. One character is kept so that "/" does not become
    // empty.
    std::string trimmed = path;
    const auto isSeparator = [](char c) { return c == '/' || (os::kWindowsPaths && c == '\\'); };
    while (trimmed.size() > 1 && isSeparator(trimmed.back())) trimmed.pop_back();
    // The recursion ends at a name without a separator, and at "/a", whose parent is the root.
    if (auto slash = trimmed.find_last_of(kSeparators); slash != std::string::npos && slash > 0) {
        VK_TRY(makeDirs(trimmed.substr(0, slash), mode, made));
    }
    if (const auto failure = os::makeFolder(trimmed, mode); failure) {
        // Lost a race with another creator, or the path names a link to a directory.
        if (isFolder(trimmed)) return ok();
        return systemError("mkdir", path, failure.code);
    }
    // Reached only when makeFolder succeeded, so a folder that another creator made first is not
    // listed as this call's own.
    if (made) made->push_back(trimmed);
    return ok();
}

size_t maxFileBytes() { return maxBodyBytesFrom(os::processEnv(std::string(kMaxBodyBytesVariable))); }

Result<std::string> readFile(const std::string& path, bool* notFound) { return readFile(path, maxFileBytes(), notFound); }

Result<std::string> readFileIn(const std::string& baseDir, const std::string& path) {
    // On Windows "\\x" (the drive's root) and "C:x" (drive C's own folder)
    // are not below the working directory either.
    const bool fromRoot = path.starts_with('/') ||
                          (os::kWindowsPaths && (path.starts_with('\\') || (path.size() >= 2 && path[1] == ':')));
    // With baseDir "/w", "a.txt" opens "/w/a.txt" while errors still say "a.txt". An empty path
    // stays empty instead of turning into the base folder.
    const std::string located = baseDir.empty() || path.empty() || fromRoot ? path : baseDir + os::kPathSeparator + path;
    const size_t limit = maxFileBytes();
    return fromFileRead(path, os::readRegularFile(located, limit), limit, nullptr);
}

bool isAbsolutePath(std::string_view path) {
    if (!os::kWindowsPaths) return path.starts_with('/');
    const auto isSlash = [](char c) { return c == '/' || c == '\\'; };
    if (path.size() >= 2 && isSlash(path[0]) && isSlash(path[1])) return true;  // \\server\share
    // Setting bit 0x20 maps 'C' (0x43) to 'c' (0x63), so one range test covers both cases. The
    // size test also guards path[2] below, where "C:x" is turned down for lack of a slash.
    const bool drive = path.size() >= 3 && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':';
    return drive && isSlash(path[2]);
}

Result<std::string> readFile(const std::string& path, size_t maxBytes, bool* notFound) {
    return fromFileRead(path, os::readRegularFile(path, maxBytes), maxBytes, notFound);
}

// maxBytes must be the limit the read was made with, because here it only supplies the number in
// the message.
Result<std::string> fromFileRead(const std::string& path, os::FileRead&& read, size_t maxBytes, bool* notFound) {
    if (notFound) *notFound = false;
    switch (read.outcome) {
    case os::FileRead::Outcome::Read:
        return std::move(read.data);
    case os::FileRead::Outcome::Failed:
        // Only a failed open with ENOENT means that the file is absent. The error is returned all
        // the same, so a caller that accepts a missing file has to test notFound.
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
    os::SystemFailure failure;
    auto lock = std::make_unique<os::LockFile>(os::LockFile::acquire(lockPath, failure));
    if (failure) return systemError(failure.op, lockPath, failure.code);
    return FileLock(std::move(lock));
}

FileLock::FileLock(std::unique_ptr<os::LockFile> lock) : lock_(std::move(lock)) {}
// The move and the destructor are defined here because the header only declares os::LockFile, and
// unique_ptr needs the complete type to delete it. A moved-from FileLock holds nullptr, so the
// lock is released once.
FileLock::FileLock(FileLock&& other) noexcept = default;
FileLock::~FileLock() = default;  // closing releases the lock

// A folder that cannot be opened is passed over silently, so callers cannot tell whether anything
// was cleared.
void removeStaleTemps(const std::string& path) {
    os::SystemFailure failure;
    const os::Folder folder = os::Folder::open(parentDir(path), os::Links::Follow, failure);
    if (!failure) folder.removeStaleTemps(baseName(path));
}

}  // namespace vk::files
