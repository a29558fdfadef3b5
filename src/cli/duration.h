// Durations in the usual written form: "90s", "1m30s", "1.5h", "-1s", "0".
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/error.h"

namespace vk::cli {

// Parses a duration; the error reads "time: invalid duration \"x\"" and the like.
Result<std::chrono::nanoseconds> parseDuration(std::string_view text);

// Prints a duration: 1m30s, 5m0s, 2s, 100ms, 1.5µs, 0s, -1s.
std::string formatDuration(std::chrono::nanoseconds d);

}  // namespace vk::cli
