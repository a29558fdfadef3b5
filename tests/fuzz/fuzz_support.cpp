#include "fuzz_support.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>

namespace vk::fuzz {

void propertyFailed(std::string_view property, std::string_view detail) {
    std::fprintf(stderr, "\nproperty does not hold: %.*s\n", static_cast<int>(property.size()), property.data());
    if (!detail.empty()) std::fprintf(stderr, "%.*s\n", static_cast<int>(detail.size()), detail.data());
    std::abort();
}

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
    static const std::string dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "vk-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) propertyFailed("a scratch directory can be made", pattern);
        return pattern;
    }();
    static const bool cleanup = [] {
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        });
        return true;
    }();
    (void)cleanup;
    return dir;
}

}  // namespace vk::fuzz
