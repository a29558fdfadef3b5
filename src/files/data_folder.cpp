#include "files/data_folder.h"

#include <cerrno>

#include "files/atomic_file.h"
#include "files/file_read.h"
#include "files/source_files.h"
#include "os/file_system.h"

namespace vk::files {
namespace {

bool isLink(const std::string& path) {
    os::SystemFailure ignored;
    return os::fileKind(path, os::Links::Refuse, ignored) == os::FileKind::SymbolicLink;
}

// The folder opened without following a link in its place. A failure other
// than the link is left in failure for the caller to word.
Result<os::Folder> openFolder(const std::string& path, os::SystemFailure& failure) {
    os::Folder folder = os::Folder::open(path, os::Links::Refuse, failure);
    if (failure && (failure.code == ELOOP || failure.code == ENOTDIR) && isLink(path))
        return std::unexpected(DataFolder::linkRefused(path));
    return folder;
}

bool isLinkEntry(const os::Folder& folder, const std::string& name) {
    os::SystemFailure ignored;
    return folder.entryKind(name, ignored) == os::FileKind::SymbolicLink;
}

// What replace refuses before it writes: a link in the entry's place, and
// what is neither a regular file nor a folder.
Status checkEntry(const os::Folder& folder, const std::string& name, const std::string& path) {
    os::SystemFailure ignored;
    switch (const os::FileKind kind = folder.entryKind(name, ignored)) {
    case os::FileKind::SymbolicLink: return std::unexpected(DataFolder::linkRefused(path));
    case os::FileKind::Missing:
    case os::FileKind::Regular:
    case os::FileKind::Directory: return ok();
    default: return std::unexpected(replaceRefused(path, kind));
    }
}

}  // namespace

Error DataFolder::linkRefused(const std::string& path) { return Error{"refusing to follow symbolic link " + path}; }

std::string DataFolder::filePath(std::string_view name) const { return joinPath(path_, name); }

Result<std::string> DataFolder::read(const std::string& name, bool* notFound) const {
    if (notFound) *notFound = false;
    os::SystemFailure failure;
    VK_TRY_ASSIGN(folder, openFolder(path_, failure));
    if (failure) {
        if (notFound && failure.code == ENOENT) *notFound = true;
        return systemError("open", filePath(name), failure.code);
    }
    if (isLinkEntry(folder, name)) return std::unexpected(linkRefused(filePath(name)));
    const size_t limit = maxFileBytes();
    return fromFileRead(filePath(name), folder.readRegularFile(name, limit), limit, notFound);
}

Status DataFolder::refuseUnwritable(const std::string& name) const {
    os::SystemFailure failure;
    VK_TRY_ASSIGN(folder, openFolder(path_, failure));
    if (!failure) return checkEntry(folder, name, filePath(name));
    return ok();
}

Status DataFolder::make(unsigned mode) const {
    if (isLink(path_)) return std::unexpected(linkRefused(path_));
    return makeDirs(path_, mode);
}

Status DataFolder::replace(const std::string& name, std::string_view contents, unsigned fileMode) const {
    os::SystemFailure failure;
    VK_TRY_ASSIGN(folder, openFolder(path_, failure));
    if (failure) return systemError("open", filePath(name), failure.code);
    // Every save holds the lock, so a temporary file found under it belongs
    // to a save that was killed. Without the lock (a folder that can be
    // written but not read) the file is still written, and nothing cleared.
    if (!folder.lock()) folder.removeStaleTemps(name);
    VK_TRY(checkEntry(folder, name, filePath(name)));
    return fromFileWrite(filePath(name), folder.replaceFile(name, contents, static_cast<unsigned>(fileMode)));
}

Status DataFolder::remove(const std::string& name) const {
    os::SystemFailure failure;
    VK_TRY_ASSIGN(folder, openFolder(path_, failure));
    if (failure) {
        // No folder, or a file in its place: there is nothing to remove.
        if (failure.code == ENOENT || failure.code == ENOTDIR) return ok();
        return systemError("remove", filePath(name), failure.code);
    }
    if (failure = folder.removeEntry(name); failure && failure.code != ENOENT)
        return systemError(failure.op, filePath(name), failure.code);
    return ok();
}

}  // namespace vk::files
