// Whole-file reads and writes with the system's own error texts.
//
// Replacing a file whole without ever leaving it truncated: the contents go
// to a temporary file in the same directory, are flushed, and the temporary
// file is renamed over the old one. An existing file keeps its permissions.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

#include "core/error.h"

namespace vk::files {

// Errors carry the system's own text (e.g. "open /x/y: permission denied").
Status writeFileAtomic(const std::string& path, std::string_view contents, mode_t newFileMode);

// Creates the directory and any missing parents with mode (before the umask);
// an existing directory is left as it is. Errors read like "mkdir PATH: not a directory".
Status makeDirs(const std::string& path, mode_t mode);

// Creates or truncates a file in place, refusing to follow a symbolic link
// at path.
Status writeFileNoFollow(const std::string& path, std::string_view contents, mode_t newFileMode);

// "<op> <path>: <system message in lower case>", e.g.
// "open /x/config.json: permission denied".
std::unexpected<Error> systemError(std::string_view op, std::string_view path, int code);

// Reads a whole file. Errors read like "open PATH: no such file or directory";
// notFound is set when the file does not exist.
Result<std::string> readFile(const std::string& path, bool* notFound = nullptr);

}  // namespace vk::files
