// Build stamps, set by the build.
#pragma once

namespace vk::build {
extern const char* const Version;
extern const char* const CommitSHA;
extern const char* const BuildDate;
}  // namespace vk::build
