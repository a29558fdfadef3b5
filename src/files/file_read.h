// For the files layer's own sources only (its public headers keep the
// operating system's types out): how a read or a write of the os layer is
// worded.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "os/file_system.h"

namespace vk::files {

// The result of an os::FileRead of path, worded as readFile words it.
Result<std::string> fromFileRead(const std::string& path, os::FileRead&& read, size_t maxBytes, bool* notFound);

// The result of an os::FileWrite of path: "open PATH: permission denied",
// or for what is not a regular file "refusing to replace PATH: not a
// regular file (named pipe)".
Status fromFileWrite(const std::string& path, const os::FileWrite& write);
// "refusing to replace PATH: not a regular file (KIND)"
Error replaceRefused(const std::string& path, os::FileKind kind);

// "named pipe", "character device", ...
std::string_view fileKindName(os::FileKind kind);

}  // namespace vk::files
