// The program's colour codes taken out of a text, for tests that compare what
// a terminal gets with what they expect to read on it.
#pragma once

#include <string>
#include <string_view>

namespace vk::testing {

// The text without its SGR sequences (ESC [ digits and semicolons m); every
// other byte, any other escape sequence included, stays.
inline std::string withoutColours(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            size_t k = i + 2;
            while (k < text.size() && ((text[k] >= '0' && text[k] <= '9') || text[k] == ';')) ++k;
            if (k < text.size() && text[k] == 'm') {
                i = k + 1;
                continue;
            }
        }
        out.push_back(text[i++]);
    }
    return out;
}

}  // namespace vk::testing
