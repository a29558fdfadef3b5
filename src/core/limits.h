// The largest body the program takes in whole: an answer body, and a file
// read by name (input files, configuration, project state).
#pragma once

#include <charconv>
#include <cstddef>
#include <string_view>

namespace vk {

// No real answer or input file comes near this size; a larger one (or an
// endless one) is refused rather than read into memory.
inline constexpr size_t kDefaultMaxBodyBytes = size_t{1} << 30;

// The setting that changes the limit.
inline constexpr std::string_view kMaxBodyBytesVariable = "VELKARION_MAX_BODY_BYTES";

// Whether the setting's value is a limit: a whole number of bytes from 1 up
// that fits the machine's sizes.
inline bool isMaxBodyBytes(std::string_view setting) {
    size_t value = 0;
    const auto [end, ec] = std::from_chars(setting.data(), setting.data() + setting.size(), value);
    return !setting.empty() && ec == std::errc() && end == setting.data() + setting.size() && value > 0;
}

// The limit from the setting's value; empty or anything that is no limit
// gives the default (and the program says so once, see Execute).
inline size_t maxBodyBytesFrom(std::string_view setting) {
    size_t value = 0;
    if (!isMaxBodyBytes(setting)) return kDefaultMaxBodyBytes;
    std::from_chars(setting.data(), setting.data() + setting.size(), value);
    return value;
}

}  // namespace vk
