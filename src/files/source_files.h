// Local source files as a map from a portable key ("src/agent.py") to the
// file's bytes, and lexical path helpers behind the keys.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace vk::files {

// Key -> contents, byte for byte; iterates in ascending key order.
using SourceFileMap = std::map<std::string, std::string>;

// Reads every path, in order. baseDir is the absolute directory that absolute
// paths are made relative to and relative paths are read from (the working
// directory).
Result<SourceFileMap> readSourceFiles(const std::vector<std::string>& paths, const std::string& baseDir);

// The key of one file: its cleaned relative path inside baseDir, or its last
// element when it lies outside; always with "/" separators. Paths are read
// as this system writes them.
std::string sourceFileKey(std::string_view path, std::string_view baseDir);

// How paths are written: POSIX ("/" only), or Windows (either slash, drive
// letters and \\server\share volumes, names compared without regard to case).
enum class PathStyle { Posix, Windows };

// sourceFileKey for the given style (so that both can be tested anywhere):
// on Windows src\agent.py is keyed src/agent.py, and C:\work\src\agent.py
// below C:\Work too.
std::string sourceFileKeyIn(std::string_view path, std::string_view baseDir, PathStyle style);

// True on Windows when a name meant to stay below a folder holds what that
// system reads as a separator or a drive ("\\", ":"), which the "/" rules of
// cleanPath do not see; false elsewhere, where both are plain characters.
bool hasWindowsPathSyntax(std::string_view name);

// Lexical cleaning: repeated separators collapse, "." elements go, ".."
// consumes the element before it, no trailing separator; "" becomes ".".
std::string cleanPath(std::string_view path);

// A folder and a name below it, joined with this system's separator and
// cleaned, as paths are shown and opened: /work/x and .velkarion give
// /work/x/.velkarion; on Windows Z:\work\x and .velkarion/state.json give
// Z:\work\x\.velkarion\state.json (every "/" becomes "\" there).
std::string joinPath(std::string_view dir, std::string_view name);
std::string joinPathIn(std::string_view dir, std::string_view name, PathStyle style);

// cleanPath as this system reads paths (on Windows: either slash, drives and
// shares, written with "\").
std::string cleanSystemPath(std::string_view path);

// The last element of a path as this system writes them, trailing separators
// ignored ("." for "", "/" for "/"; on Windows either slash separates and a
// drive or share is not part of it: C:\Users\me\proj is proj).
std::string baseName(std::string_view path);

// target relative to base, lexically; both must be absolute or both relative.
// Fails when target cannot be reached from base without knowing the current directory.
Result<std::string> relativePath(std::string_view base, std::string_view target);

}  // namespace vk::files
