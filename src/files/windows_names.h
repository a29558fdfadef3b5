// Windows' rules for the names of files and folders the program creates, as
// pure functions so that both systems test them: which names Windows cannot
// hold, which different names it takes for the same file, and what a path
// that names a drive without its folder means there.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/source_files.h"

namespace vk::files {

// Whether this system is Windows, whose rules below bind the names the
// program creates; elsewhere they are only known.
bool followsWindowsNames();

// Why Windows cannot hold a file or folder at this relative path, whose
// elements are separated by "/": the first element that is a reserved device
// name with or without an extension (CON, PRN, AUX, NUL, COM1-COM9,
// LPT1-LPT9, also with the digits ¹²³, CONIN$, CONOUT$, in any case), that
// holds one of <>:"|?* or a control character, or that ends in a dot or a
// blank (Windows drops those, so the file would get another name). The text
// names the element and the rule ("\"x.py.\" ends in a dot"). Nothing when
// every element is fine; empty, "." and ".." elements are not names.
std::optional<std::string> windowsNameProblem(std::string_view path);

// Two relative paths (cleaned, "/" between elements) that are one file:
// the same path, or, on Windows, which compares names without regard to
// case, "README.md" and "readme.md"; or a file that the system takes for
// the folder of another path ("lib" and "lib/x.py", on Windows "LIB/x.py").
struct NameClash {
    // The positions of the two paths in the list: the earlier first, or,
    // when asFolder, the file first and the path that needs it as a folder
    // second.
    size_t first = 0;
    size_t second = 0;
    bool asFolder = false;
};
// The first clash among paths, taken in their order, as a system of the
// given style compares names.
std::optional<NameClash> nameClash(const std::vector<std::string>& paths, PathStyle style);
// nameClash the Windows way.
std::optional<NameClash> windowsNameClash(const std::vector<std::string>& paths);

// Why a system of the given style cannot hold the file at the relative path
// (cleaned, "/" between elements) below the absolute folder base: one of
// its names is longer than 255 bytes (on Windows 255 UTF-16 units), or the
// whole path longer than 4,095 bytes (32,767 units; the program is
// long-path aware there). The text reads "has a name of 300 bytes, longer
// than the 255 this system allows" or "makes a path of 5000 bytes, longer
// than the 4095 this system allows" ("characters" and "Windows" there).
std::optional<std::string> pathLengthProblem(std::string_view base, std::string_view relative, PathStyle style);

// A path as Windows reads it, made absolute and cleaned ("\" between
// elements): relative paths below workingDir; a path rooted without a drive
// (\proj) on workingDir's drive or share; a drive without a folder (C:foo)
// below that drive's current folder, which is workingDir when it lies on
// that drive and otherwise the folder the variable "=C:" holds (as the
// system keeps it for each drive) or the drive's root. Nothing when the
// working directory is needed but unknown (empty).
std::optional<std::string> windowsAbsolutePath(std::string_view path, std::string_view workingDir,
                                               const std::function<std::string(const std::string&)>& env);

}  // namespace vk::files
