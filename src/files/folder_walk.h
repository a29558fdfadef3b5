// A depth-first walk over a folder tree in ascending name order that never
// follows a symbolic link (on Windows: a reparse point, such as a junction)
// below its root, and what callers need to know about single paths.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/error.h"

namespace vk::files {

enum class EntryKind { Directory, Regular, Symlink, Other };

struct WalkEntry {
    // The entry's path as messages name it: the cleaned root joined with rel.
    std::string path;
    // Its path below the root, with "/" separators on every system ("" for
    // a root that is itself a file).
    std::string rel;
    // Its own name.
    std::string name;
    EntryKind kind = EntryKind::Other;
};

// Called for every entry; for a directory, true enters it. An error ends
// the walk and is its result.
using WalkVisitor = std::function<Result<bool>(const WalkEntry&)>;

// Walks the tree under root. A root that is a link is followed (it is where
// the user stands); a root that is a file is visited itself, with rel "";
// a root that is a directory is entered without being visited. Each
// directory is read whole and closed before its entries are visited, so the
// walk holds one directory open at a time however deep it goes. Failures
// carry the system's text: "lstat ROOT: ...", "stat ROOT: ...", "open DIR:
// ...", "readdirent DIR: ...", "lstat ENTRY: ...".
Status walkFolder(const std::string& root, const WalkVisitor& visit);

// The size of the file at path as its folder entry tells it, a link not
// followed ("lstat PATH: ...").
Result<std::int64_t> entrySize(const std::string& path);

// Whether anything is at path, a link not followed (a dangling link exists).
bool pathExists(const std::string& path);
// Whether path is a symbolic link.
bool isSymbolicLink(const std::string& path);
// The absolute path with every link resolved; "" when it cannot be resolved.
std::string realPath(const std::string& path);

}  // namespace vk::files
