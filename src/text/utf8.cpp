/*
 * Checks and repairs whole texts by repeated decoding, where an invalid byte is stepped over
 * singly.
 */
#include "text/utf8.h"

namespace vk::text::utf8 {

bool isValid(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const auto r = decode(text, i);
        if (r.value == kInvalid) return false;
        i += r.size;
    }
    return true;
}

std::string toValid(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size();) {
        const auto r = decode(text, i);
        // One U+FFFD for each bad byte: a cut-off E2 82 gives two.
        if (r.value == kInvalid) out.append("\xef\xbf\xbd");
        else out.append(text.substr(i, r.size));
        i += r.size;
    }
    return out;
}

}  // namespace vk::text::utf8
