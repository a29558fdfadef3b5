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

// The limit from the setting's value: a positive number of bytes; empty or
// anything else gives the default.
inline size_t maxBodyBytesFrom(std::string_view setting) {
    size_t value = 0;
    const auto [end, ec] = std::from_chars(setting.data(), setting.data() + setting.size(), value);
    if (setting.empty() || ec != std::errc() || end != setting.data() + setting.size() || value == 0)
        return kDefaultMaxBodyBytes;
    return value;
}

}  // namespace vk
