/*
 * Gives the fuzz targets their way to fail, to split input and to reach the disk. A broken
 * property is printed to standard error and ends the process, so code after a failed check never
 * runs.
 */
#include "fuzz_support.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace vk::fuzz {

void propertyFailed(std::string_view property, std::string_view detail) {
    std::fprintf(stderr, "\nproperty does not hold: %.*s\n", static_cast<int>(property.size()), property.data());
    if (!detail.empty()) std::fprintf(stderr, "%.*s\n", static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// The separator must not be empty: find would match at start each time and the loop would never
// end. Splitting "a,,b" at "," gives "a", "" and "b".
std::vector<std::string> splitAt(std::string_view text, std::string_view separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string_view::npos; start = at + separator.size()) {
        parts.emplace_back(text.substr(start, at - start));
    }
    parts.emplace_back(text.substr(start));
    return parts;
}

const std::string& scratchDir() {
    // Made on first use, removed when the program ends.
    static const testing::TempDir dir("vk-fuzz");
    return dir.path();
}

void writeWhole(const std::string& path, std::string_view bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The stream is a temporary, closed at the end of this statement, so a caller can read the
    // file straight away.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    require(stat(path.c_str(), &st) == 0, "a saved file exists", path);
    // The mask drops the file type bits, so the result compares directly with a value such as
    // 0600.
    return st.st_mode & 07777;
}

}  // namespace vk::fuzz
