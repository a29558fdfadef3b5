// Case folding of ASCII letters, for matching words and header names.
#pragma once

#include <string>
#include <string_view>

namespace sim {

inline std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace sim
