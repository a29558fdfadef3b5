// Build stamps, set by the build.
#pragma once

namespace vk::build {
extern const char* const kVersion;
extern const char* const kCommitSHA;
extern const char* const kBuildDate;
}  // namespace vk::build
