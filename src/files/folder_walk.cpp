/*
 * Walks a folder tree depth first, handing each entry to a visitor whose answer decides whether a
 * directory is entered. walkFolder settles what the root is, then TreeWalk lists one directory at
 * a time, sorts it and recurses. The first error, from the system or from the visitor, ends the
 * whole walk. The small functions at the end answer single questions about one path.
 */
#include "files/folder_walk.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "files/atomic_file.h"
#include "files/source_files.h"
#include "os/file_system.h"

namespace vk::files {
namespace {

EntryKind entryKindOf(os::FileKind kind) {
    switch (kind) {
    case os::FileKind::Directory: return EntryKind::Directory;
    case os::FileKind::Regular: return EntryKind::Regular;
    case os::FileKind::SymbolicLink: return EntryKind::Symlink;
    default: return EntryKind::Other;
    }
}

// The entries of one directory sorted by name. followLink is set only for
// the root itself.
Result<std::vector<os::FolderEntry>> readDirSorted(const std::string& path, bool followLink) {
    // Below the root, a directory that is swapped for a link after its parent was listed makes the
    // listing fail instead of leading the walk elsewhere.
    os::FolderListing listing = os::listFolder(path, followLink ? os::Links::Follow : os::Links::Refuse);
    if (listing.failure) {
        // A failed lstat concerns one entry, not the directory, so the message names that entry:
        // "a.c" in "src" is reported as "src/a.c".
        const std::string named =
            listing.failure.op == "lstat" ? cleanPath(path + "/" + listing.failedEntry) : path;
        return systemError(listing.failure.op, named, listing.failure.code);
    }
    // The system lists entries in no fixed order; sorting makes the visits repeatable.
    std::ranges::sort(listing.entries, {}, &os::FolderEntry::name);
    return std::move(listing.entries);
}

class TreeWalk {
public:
    // visit is kept by reference, so the visitor must outlive the walk.
    TreeWalk(const std::string& root, const WalkVisitor& visit) : root_(cleanPath(root)), visit_(visit) {}

    // dir: the directory's path as errors name it; rel: its path below the
    // root ("" for the root itself).
    Status visitDirectory(const std::string& dir, const std::string& rel, bool isRoot) {
        VK_TRY_ASSIGN(entries, readDirSorted(dir, isRoot));
        for (os::FolderEntry& entry : entries) {
            // Built before entry.name is moved into the child below.
            const std::string childRel = rel.empty() ? entry.name : rel + "/" + entry.name;
            // For the entry "a", root "." gives "a", root "/" gives "/a" and root "src" gives
            // "src/a".
            WalkEntry child{root_ == "." ? childRel : root_ == "/" ? "/" + childRel : root_ + "/" + childRel,
                            childRel, std::move(entry.name), entryKindOf(entry.kind)};
            VK_TRY_ASSIGN(enter, visit_(child));
            // A link has the kind Symlink and is not entered whatever the visitor answers, so a
            // link back to a parent cannot make the recursion endless.
            if (child.kind == EntryKind::Directory && enter) VK_TRY(visitDirectory(child.path, child.rel, false));
        }
        return ok();
    }

private:
    std::string root_;
    const WalkVisitor& visit_;
};

}  // namespace

Status walkFolder(const std::string& root, const WalkVisitor& visit) {
    os::SystemFailure failure;
    os::FileKind kind = os::fileKind(root, os::Links::Refuse, failure);
    if (kind == os::FileKind::Missing) return systemError("lstat", root, failure ? failure.code : ENOENT);
    // The root is where the user stands: when it is reached through a
    // link, the link is followed (links below it never are).
    if (kind == os::FileKind::SymbolicLink) {
        kind = os::fileKind(root, os::Links::Follow, failure);
        // A link whose target is gone passes the first check and is caught here.
        if (kind == os::FileKind::Missing) return systemError("stat", root, failure ? failure.code : ENOENT);
    }
    if (kind == os::FileKind::Directory) return TreeWalk(root, visit).visitDirectory(root, "", true);
    // A root that is no directory is visited as a single entry with an empty rel. The visitor's
    // error counts, but its answer about entering does not.
    VK_TRY(visit(WalkEntry{root, "", baseName(root), entryKindOf(kind)}));
    return ok();
}

// For a link this is the size of the link itself, not of its target.
Result<std::int64_t> entrySize(const std::string& path) {
    os::SystemFailure failure;
    const os::FileStatus status = os::fileStatus(path, os::Links::Refuse, failure);
    if (status.kind == os::FileKind::Missing) return systemError("lstat", path, failure ? failure.code : ENOENT);
    return status.size;
}

// A link whose target is gone still exists here, because the link itself is looked at.
bool pathExists(const std::string& path) {
    os::SystemFailure ignored;
    return os::fileKind(path, os::Links::Refuse, ignored) != os::FileKind::Missing;
}

bool isSymbolicLink(const std::string& path) {
    os::SystemFailure ignored;
    return os::fileKind(path, os::Links::Refuse, ignored) == os::FileKind::SymbolicLink;
}

std::string realPath(const std::string& path) { return os::realPath(path); }

}  // namespace vk::files
