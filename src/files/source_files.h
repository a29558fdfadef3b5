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
// element when it lies outside; always with "/" separators.
std::string sourceFileKey(std::string_view path, std::string_view baseDir);

// Lexical cleaning: repeated separators collapse, "." elements go, ".."
// consumes the element before it, no trailing separator; "" becomes ".".
std::string cleanPath(std::string_view path);

// The last element of a path, trailing separators ignored ("." for "", "/" for "/").
std::string baseName(std::string_view path);

// target relative to base, lexically; both must be absolute or both relative.
// Fails when target cannot be reached from base without knowing the current directory.
Result<std::string> relativePath(std::string_view base, std::string_view target);

}  // namespace vk::files
