// What the fuzz targets share: a failed property prints what was expected
// and aborts, which libFuzzer reports as a crash with the input saved.
#pragma once

#include <cstddef>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vk::fuzz {

[[noreturn]] void propertyFailed(std::string_view property, std::string_view detail);

inline void require(bool holds, std::string_view property, std::string_view detail = {}) {
    if (!holds) propertyFailed(property, detail);
}

inline std::string_view bytesOf(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Splits text at every occurrence of separator (an empty text gives one empty part).
std::vector<std::string> splitAt(std::string_view text, std::string_view separator);

// A fresh private directory under the system's temporary folder, made once
// per process; the targets that touch files work only below it.
const std::string& scratchDir();

// Writes bytes as the whole file at path, making its folders first.
void writeWhole(const std::string& path, std::string_view bytes);

// The permission bits of an existing file or folder (a missing one fails
// the property "a saved file exists").
mode_t modeOf(const std::string& path);

}  // namespace vk::fuzz
