// How this system writes paths: the one fact about paths that differs
// between the systems and that the lexical path helpers elsewhere need.
#pragma once

namespace vk::os {

#ifdef _WIN32
inline constexpr bool kWindowsPaths = true;
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr bool kWindowsPaths = false;
inline constexpr char kPathSeparator = '/';
#endif

}  // namespace vk::os
