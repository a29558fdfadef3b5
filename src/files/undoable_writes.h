// Writes into a folder tree that stand or fall together: the folders they
// make, the files they write and the files they replace are remembered, and
// unless the writes are kept, they are taken back (new files and folders
// removed, replaced files put back), so that a run that fails half-way
// leaves the tree as it found it.
//
// A file in the way is never changed in place: it is set aside under a
// free name beside it (".velkarion-XXXXXXXXXX.old"), and the new contents
// go to a new file under its name, with its permission bits. Keeping the
// writes removes what was set aside.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace vk::files {

class UndoableWrites {
public:
    UndoableWrites() = default;
    ~UndoableWrites();  // takes back whatever was not kept
    UndoableWrites(const UndoableWrites&) = delete;
    UndoableWrites& operator=(const UndoableWrites&) = delete;

    // makeDirs (same messages), remembering each folder it makes.
    Status makeDirs(const std::string& path, unsigned mode);
    // Writes contents to path, never through a symbolic link: a new file
    // gets newFileMode (before the umask); a regular file already there is
    // set aside and replaced by one with its permission bits; a file these
    // writes made is written over. Refused as an in-place write refuses it:
    // a link ("open PATH: too many levels of symbolic links"), a folder
    // ("open PATH: is a directory"), a file the caller may not write ("open
    // PATH: permission denied") and what is not a regular file ("refusing to
    // replace PATH: not a regular file (named pipe)").
    Status writeFile(const std::string& path, std::string_view contents, unsigned newFileMode);
    // Keeps every write: the files set aside are removed. One that cannot
    // be (a system that refuses at the last moment) stays under its
    // ".velkarion-*.old" name; the writes stand all the same.
    void keep();
    // Takes every write back now, the latest first: files made are removed,
    // files set aside are put back, folders made are removed when empty.
    void undo();

private:
    // One write, in the order they were made; they are taken back the
    // other way round.
    struct Step {
        enum class Kind { MadeFolder, MadeFile, SetAside } kind;
        std::string path;
        std::string aside;  // where a replaced file went
    };
    std::vector<Step> steps_;
};

}  // namespace vk::files
