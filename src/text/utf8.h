// Decoding UTF-8 one rune at a time, with the rules Go uses: overlong forms,
// surrogates and runes above U+10FFFF are invalid and consume one byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vk::text::utf8 {

inline constexpr char32_t kInvalid = 0xFFFFFFFF;

struct Rune {
    char32_t value;  // kInvalid for a byte that starts no valid sequence
    size_t size;     // bytes consumed (1 for an invalid byte)
};

inline Rune decode(std::string_view s, size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1};
    const size_t left = s.size() - i;
    auto cont = [&](size_t k) {
        return k < left && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    };
    auto bits = [&](size_t k) { return static_cast<char32_t>(s[i + k]) & 0x3F; };
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        if (cont(1)) return {((b0 & 0x1Fu) << 6) | bits(1), 2};
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (cont(1) && cont(2)) {
            char32_t r = ((b0 & 0x0Fu) << 12) | (bits(1) << 6) | bits(2);
            if (r >= 0x800 && (r < 0xD800 || r > 0xDFFF)) return {r, 3};
        }
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (cont(1) && cont(2) && cont(3)) {
            char32_t r = ((b0 & 0x07u) << 18) | (bits(1) << 12) | (bits(2) << 6) | bits(3);
            if (r >= 0x10000 && r <= 0x10FFFF) return {r, 4};
        }
    }
    return {kInvalid, 1};
}

inline void append(std::string& out, char32_t r) {
    if (r < 0x80) {
        out.push_back(static_cast<char>(r));
    } else if (r < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (r >> 6)));
        out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
    } else if (r < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (r >> 12)));
        out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (r >> 18)));
        out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
    }
}

// Whether every byte belongs to a valid sequence.
bool isValid(std::string_view text);
// Each byte that starts no valid sequence replaced by U+FFFD; the input
// itself when it is valid.
std::string toValid(std::string_view text);

}  // namespace vk::text::utf8
