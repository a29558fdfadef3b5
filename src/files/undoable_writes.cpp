/*
 * Changes to disk are logged as steps in steps_, which undo() walks backwards and keep() drops
 * after deleting the files set aside. The destructor calls undo(), so a caller must call keep()
 * once its writes have all succeeded, or they are reversed. Both empty the log, which makes the
 * destructor's later undo() do nothing.
 */
#include "files/undoable_writes.h"

#include <algorithm>

#include "files/atomic_file.h"
#include "files/file_read.h"
#include "files/source_files.h"
#include "os/file_system.h"
#include "os/temp_name.h"

namespace vk::files {

UndoableWrites::~UndoableWrites() { undo(); }

Status UndoableWrites::makeDirs(const std::string& path, unsigned mode) {
    std::vector<std::string> made;
    const Status status = files::makeDirs(path, mode, &made);
    // Logged even when status is a failure, so folders reported before the failure can still be
    // taken back.
    for (auto& folder : made) steps_.push_back({Step::Kind::MadeFolder, std::move(folder), {}});
    return status;
}

Status UndoableWrites::writeFile(const std::string& path, std::string_view contents, unsigned newFileMode) {
    const bool madeHere = std::any_of(steps_.begin(), steps_.end(), [&](const Step& step) {
        return step.kind == Step::Kind::MadeFile && step.path == path;
    });
    // The earlier MadeFile step already covers removal, so rewriting adds no step.
    if (madeHere) return fromFileWrite(path, os::writeFileNoFollow(path, contents, newFileMode));
    os::SystemFailure failure;
    const os::FileKind kind = os::fileKind(path, os::Links::Refuse, failure);
    if (failure) return systemError("open", path, failure.code);
    std::string aside;
    if (kind != os::FileKind::Missing) {
        aside = joinPath(joinPath(path, ".."), ".velkarion-" + os::randomSuffix() + ".old");
        VK_TRY(fromFileWrite(path, os::setFileAside(path, aside)));
        // Logged before the new file is written: if that write fails, undo() can still rename the
        // old one back.
        steps_.push_back({Step::Kind::SetAside, path, aside});
    }
    VK_TRY(fromFileWrite(path, os::writeNewFile(path, contents, newFileMode, aside)));
    // Replacing a.txt logs SetAside, then MadeFile, so undo() removes the new a.txt before
    // restoring the old.
    steps_.push_back({Step::Kind::MadeFile, path, {}});
    return ok();
}

void UndoableWrites::keep() {
    for (const Step& step : steps_)
        if (step.kind == Step::Kind::SetAside) os::removeFile(step.aside);
    steps_.clear();
}

void UndoableWrites::undo() {
    for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) {
        switch (step->kind) {
        case Step::Kind::MadeFile: os::removeFile(step->path); break;
        case Step::Kind::SetAside: os::renameFile(step->aside, step->path); break;
        // Only an empty folder goes: what another process put in one meanwhile stays.
        case Step::Kind::MadeFolder: os::removeEmptyFolder(step->path); break;
        }
    }
    steps_.clear();
}

}  // namespace vk::files
