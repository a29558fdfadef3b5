// A data folder of the program's own inside a folder it does not control,
// such as a project's .velkarion in a cloned repository: the folder and its
// files are read, replaced and removed only as what they are. A symbolic
// link in place of the folder or of one of its files is refused, never
// followed, so nothing outside the folder is ever read, written or deleted
// through it. (The user's own configuration is not such a folder: a linked
// configuration file stays linked, see writeFileAtomic.)
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace vk::files {

class DataFolder {
public:
    // path: the folder, cleaned; the files inside it are path + "/" + name.
    explicit DataFolder(std::string path) : path_(std::move(path)) {}

    const std::string& path() const { return path_; }
    std::string filePath(std::string_view name) const;

    // The whole regular file name, as readFile reads it (same limit, same
    // messages, naming the file). A missing folder or file sets notFound.
    Result<std::string> read(const std::string& name, bool* notFound) const;
    // Fails as replace would before it writes anything: when the folder or
    // the file name is a symbolic link, or the file is there but is neither a
    // regular file nor a folder (a pipe, a device, a socket: "refusing to
    // replace PATH: not a regular file (named pipe)"). A missing folder or
    // file is no failure.
    Status refuseUnwritable(const std::string& name) const;
    // Creates the folder and any missing parents with mode, as makeDirs
    // does; a link in the folder's place is refused.
    Status make(unsigned mode) const;
    // Replaces the file name whole as writeFileAtomic does (fileMode when
    // new; a link there is refused, never followed, and so is what is not a
    // regular file), holding a lock on the folder meanwhile, after removing what
    // earlier saves of the same file that were killed left behind
    // (".NAME.tmp-*"). The folder must exist.
    Status replace(const std::string& name, std::string_view contents, unsigned fileMode) const;
    // Removes the file name (a link there is removed itself); a missing
    // folder or file is no failure, a folder in its place is
    // ("remove PATH: is a directory").
    Status remove(const std::string& name) const;

    // "refusing to follow symbolic link PATH"
    static Error linkRefused(const std::string& path);

private:
    std::string path_;
};

}  // namespace vk::files
