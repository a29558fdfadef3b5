// Files as the operating system keeps them: reading a whole regular file
// without ever blocking on, or reading without end from, anything else, and
// the program's own data folders, whose entries are reached through an open
// folder so that a symbolic link planted among them is never followed.
//
// Nothing here builds messages: a failure is the step that failed, as the
// messages name it ("open", "read", "rename", ...), and the system's error
// code; src/files words them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vk::os {

// What a path names, as seen without following a final symbolic link when
// the caller asks so.
enum class FileKind { Missing, Regular, Directory, SymbolicLink, NamedPipe, CharacterDevice, BlockDevice, Socket, Other };

// A failed step and the system's error code; code 0 means no failure. Codes
// are errno values on every system (Windows errors are mapped to the nearest
// one: ERROR_FILE_NOT_FOUND is ENOENT, ERROR_ACCESS_DENIED is EACCES, ...);
// a Windows error without such a value is kept as its negated number.
struct SystemFailure {
    std::string_view op;
    int code = 0;
    explicit operator bool() const { return code != 0; }
};

// The system's description of an error code, as strerror gives it on POSIX
// ("No such file or directory"); the same texts on Windows.
std::string errorText(int code);

// Whether a symbolic link as the last element of a path is followed.
enum class Links { Follow, Refuse };

// The outcome of reading a whole file.
struct FileRead {
    enum class Outcome {
        Read,        // data holds the whole file
        Failed,      // failure says which step failed; a directory fails "read" with EISDIR
        NotRegular,  // kind says what was found instead; nothing was read
        TooLarge,    // the file holds more than maxBytes; nothing is kept
    };
    Outcome outcome = Outcome::Read;
    SystemFailure failure;
    FileKind kind = FileKind::Regular;
    std::string data;

    static FileRead failed(std::string_view op, int code) {
        FileRead result;
        result.outcome = Outcome::Failed;
        result.failure = {op, code};
        return result;
    }
    static FileRead notRegular(FileKind kind) {
        FileRead result;
        result.outcome = Outcome::NotRegular;
        result.kind = kind;
        return result;
    }
    static FileRead tooLarge() {
        FileRead result;
        result.outcome = Outcome::TooLarge;
        return result;
    }
};

// The outcome of writing a file. Only a regular file is ever written or
// replaced: a named pipe, a device, a socket (or anything else that is not a
// regular file, a folder or a link) in the file's place is left as it is,
// unopened where the system allows, and nothing is written.
struct FileWrite {
    enum class Outcome {
        Written,
        Failed,      // failure says which step failed; a folder fails "open" with EISDIR, a link with ELOOP
        NotRegular,  // kind says what was found instead; nothing was written
    };
    Outcome outcome = Outcome::Written;
    SystemFailure failure;
    FileKind kind = FileKind::Regular;

    static FileWrite failed(std::string_view op, int code) {
        FileWrite result;
        result.outcome = Outcome::Failed;
        result.failure = {op, code};
        return result;
    }
    static FileWrite notRegular(FileKind kind) {
        FileWrite result;
        result.outcome = Outcome::NotRegular;
        result.kind = kind;
        return result;
    }
};

// Reads the whole file at path, at most maxBytes of it. Only a regular file
// is read, as the opened handle shows it: a named pipe, a device or a socket
// is refused without being read (and opening never waits for a pipe's
// writer). With Links::Refuse a symbolic link at path fails "open" with
// ELOOP.
FileRead readRegularFile(const std::string& path, size_t maxBytes, Links links = Links::Follow);

// What path names (Missing when nothing; failure set only for other errors,
// as "lstat" or "stat").
FileKind fileKind(const std::string& path, Links links, SystemFailure& failure);

// What path names and its size in bytes, as its folder entry tells them
// (size 0 for Missing); failure as for fileKind.
struct FileStatus {
    FileKind kind = FileKind::Missing;
    std::int64_t size = 0;
};
FileStatus fileStatus(const std::string& path, Links links, SystemFailure& failure);

// The absolute path with every link resolved, or "" when path cannot be
// resolved (it does not exist, say).
std::string realPath(const std::string& path);

// Where writing path lands: while path is a symbolic link, its target
// (relative targets taken from the link's folder); path itself otherwise or
// when a link cannot be read. On Windows, where the program writes no
// links, path itself.
std::string resolveLinks(const std::string& path);

// Creates the folder path (its parent must exist) with mode before the
// umask ("mkdir"); on Windows the mode is not used.
SystemFailure makeFolder(const std::string& path, unsigned mode);

// Creates or truncates the file at path and writes contents, refusing a
// symbolic link at path ("open", ELOOP) and whatever is not a regular file
// (see FileWrite: a pipe is never waited on, a device never written); steps
// "open", "write", "close". A new file gets mode before the umask (on
// Windows: read-only when mode lacks the owner's write bit).
FileWrite writeFileNoFollow(const std::string& path, std::string_view contents, unsigned mode);

// Writes that can be taken back (see files::UndoableWrites): a file is
// never changed in place, but set aside under another name, so that it can
// be put back whole.
//
// Creates a new file at path and writes contents; anything already there
// fails "open" with EEXIST, a link too (never followed). The file gets mode
// before the umask, or, when likeFile names a regular file, exactly that
// file's permission bits (and its owner and group where the caller may
// give them). Steps "open", "chmod", "write", "close"; on failure nothing
// is left at path.
FileWrite writeNewFile(const std::string& path, std::string_view contents, unsigned mode,
                       const std::string& likeFile = "");
// Renames the regular file at path to aside, a free name in the same
// folder, refusing what a write in place would refuse: a link ("open",
// ELOOP), a folder ("open", EISDIR), what is not a regular file
// (NotRegular) and a file the caller may not write ("open", EACCES).
// Otherwise step "rename". On Windows a file another process holds is
// waited for about a second.
FileWrite setFileAside(const std::string& path, const std::string& aside);
// Renames from to to, replacing a file there (step "rename"; retried on
// Windows as setFileAside is).
SystemFailure renameFile(const std::string& from, const std::string& to);
// Removes the file or link at path, never a folder ("remove", EISDIR).
SystemFailure removeFile(const std::string& path);
// Removes the empty folder at path ("rmdir").
SystemFailure removeEmptyFolder(const std::string& path);

// The entries of the folder at path ("." and ".." left out), in the order
// the system lists them. With Links::Refuse a link at path fails "open"
// with ELOOP. On failure, the step is "open", "readdirent" or "lstat"; for
// "lstat", failedEntry names the entry that could not be looked at.
struct FolderEntry {
    std::string name;
    FileKind kind = FileKind::Other;
};
struct FolderListing {
    std::vector<FolderEntry> entries;
    SystemFailure failure;
    std::string failedEntry;
};
FolderListing listFolder(const std::string& path, Links links);

// An exclusive lock on a lock file, held until the object goes away: the
// file is opened (created with mode 0600 when missing, never through a
// symbolic link) and locked, waiting while another process holds it.
class LockFile {
public:
    // Steps "open" and "flock".
    static LockFile acquire(const std::string& path, SystemFailure& failure);
    LockFile() = default;
    LockFile(LockFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
    LockFile& operator=(LockFile&&) = delete;
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    ~LockFile();  // closing releases the lock

private:
    explicit LockFile(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_ = -1;  // a file descriptor, or a Windows HANDLE
};

// A folder held open, whose entries are named relative to it: once opened,
// the folder cannot be swapped for another under the program, and entries
// are looked at, read, replaced and removed without following a symbolic
// link in their place.
class Folder {
public:
    Folder() = default;
    ~Folder();
    Folder(Folder&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)), lock_(other.lock_) {
        other.handle_ = -1;
        other.lock_ = 0;
    }
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // Opens the folder at path; with Links::Refuse a symbolic link there
    // fails with ELOOP, something else than a folder with ENOTDIR.
    static Folder open(const std::string& path, Links links, SystemFailure& failure);
    bool isOpen() const { return handle_ != -1; }

    // What the entry name is, without following a link (Missing when there
    // is none; failure set only for other errors).
    FileKind entryKind(const std::string& name, SystemFailure& failure) const;
    // The whole regular file name, never through a link (see readRegularFile).
    FileRead readRegularFile(const std::string& name, size_t maxBytes) const;
    // Replaces the entry name whole: the contents go to a new temporary file
    // "." + name + ".tmp-XXXXXXXXXX" in the folder, are flushed, and the
    // temporary file is renamed over the entry. An existing file keeps its
    // mode, owner and group, and one the caller may not write is refused
    // ("open", EACCES); a new one gets newFileMode exactly. A link in the
    // entry's place is refused ("open", ELOOP), a folder ("open", EISDIR),
    // and anything else that is not a regular file (a pipe, a device, a
    // socket) as NotRegular, before anything is written and again just
    // before the rename; a link that appears there meanwhile is replaced
    // itself, never its target.
    FileWrite replaceFile(const std::string& name, std::string_view contents, unsigned newFileMode) const;
    // Removes the entry name; a link is removed itself. A folder is not
    // removed ("remove", EISDIR).
    SystemFailure removeEntry(const std::string& name) const;
    // Removes the temporary files that interrupted replaceFile calls for
    // name left ("." + name + ".tmp-" and more). Only while holding the lock
    // that every writer of name takes.
    void removeStaleTemps(const std::string& name) const;
    // Takes an exclusive lock on the folder itself, held until the folder is
    // closed; waits while another process holds it.
    SystemFailure lock() const;

private:
    Folder(std::intptr_t handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    // A file descriptor, or a Windows HANDLE; -1 when closed.
    std::intptr_t handle_ = -1;
    // The folder as opened: Windows names its entries through it.
    std::string path_;
    // On Windows, the mutex that stands for the lock once taken (a folder
    // carries no byte-range lock there); unused on POSIX, where the lock is
    // on the folder's own descriptor.
    mutable std::intptr_t lock_ = 0;
};

}  // namespace vk::os
