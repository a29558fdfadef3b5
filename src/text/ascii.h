// Character classes of ASCII, for the scanners of formats whose syntax is
// ASCII (JSON, URLs, durations, numbers, escape sequences). A byte above
// 0x7F, whether char is signed or not, is never one of them.
#pragma once

namespace vk::text {

constexpr bool isASCIIDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

constexpr bool isHexDigit(char32_t c) {
    return isASCIIDigit(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F');
}

}  // namespace vk::text
