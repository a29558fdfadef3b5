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
#include <string>
#include <string_view>

namespace vk::os {

// What a path names, as seen without following a final symbolic link when
// the caller asks so.
enum class FileKind { Missing, Regular, Directory, SymbolicLink, NamedPipe, CharacterDevice, BlockDevice, Socket, Other };

// A failed step and the system's error code; code 0 means no failure.
struct SystemFailure {
    std::string_view op;
    int code = 0;
    explicit operator bool() const { return code != 0; }
};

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
};

// Reads the whole file at path, at most maxBytes of it. Only a regular file
// is read, as the opened handle shows it: a named pipe, a device or a socket
// is refused without being read (and opening never waits for a pipe's
// writer). With Links::Refuse a symbolic link at path fails "open" with
// ELOOP.
FileRead readRegularFile(const std::string& path, size_t maxBytes, Links links = Links::Follow);

// What path names (Missing when nothing; failure set only for other errors).
FileKind fileKind(const std::string& path, Links links, SystemFailure& failure);

// A folder held open, whose entries are named relative to it: once opened,
// the folder cannot be swapped for another under the program, and entries
// are looked at, read, replaced and removed without following a symbolic
// link in their place.
class Folder {
public:
    Folder() = default;
    ~Folder();
    Folder(Folder&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // Opens the folder at path; with Links::Refuse a symbolic link there
    // fails with ELOOP, something else than a folder with ENOTDIR.
    static Folder open(const std::string& path, Links links, SystemFailure& failure);
    bool isOpen() const { return fd_ >= 0; }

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
    // entry's place is refused ("open", ELOOP) and a folder ("open", EISDIR);
    // a link that appears there meanwhile is replaced itself, never its target.
    SystemFailure replaceFile(const std::string& name, std::string_view contents, unsigned newFileMode) const;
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
    explicit Folder(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace vk::os
