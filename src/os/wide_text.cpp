#include "os/wide_text.h"

namespace vk::os {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The length of the sequence a lead byte announces (0: not a lead byte).
size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// The valid range of the second byte after a lead byte (the others are
// 0x80..0xBF), which rules out overlong forms, surrogates and code points
// past U+10FFFF.
bool secondByteFits(unsigned char lead, unsigned char second) {
    switch (lead) {
    case 0xE0: return second >= 0xA0 && second <= 0xBF;
    case 0xED: return second >= 0x80 && second <= 0x9F;
    case 0xF0: return second >= 0x90 && second <= 0xBF;
    case 0xF4: return second >= 0x80 && second <= 0x8F;
    default: return second >= 0x80 && second <= 0xBF;
    }
}

bool isContinuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

// Decodes one character at i: its value and length; an invalid byte gives
// U+FFFD with length 1. A sequence cut by the end of text is invalid too,
// unless partialOk, when its length is 0.
std::pair<char32_t, size_t> decodeAt(std::string_view s, size_t i, bool partialOk) {
    const auto lead = static_cast<unsigned char>(s[i]);
    const size_t n = sequenceLength(lead);
    if (n == 1) return {lead, 1};
    if (n == 0) return {kReplacement, 1};
    for (size_t k = 1; k < n; ++k) {
        if (i + k >= s.size()) return {kReplacement, partialOk ? 0 : 1};
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (k == 1 ? !secondByteFits(lead, b) : !isContinuation(b)) return {kReplacement, 1};
    }
    char32_t value = lead & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
    for (size_t k = 1; k < n; ++k) value = (value << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return {value, n};
}

void appendUTF8(std::string& out, char32_t r) {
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

}  // namespace

std::u16string toUTF16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const auto [r, n] = decodeAt(utf8, i, false);
        i += n;
        if (r < 0x10000) {
            out.push_back(static_cast<char16_t>(r));
        } else {
            const char32_t v = r - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        }
    }
    return out;
}

std::string toUTF8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        const char16_t u = utf16[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            appendUTF8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(utf16[i + 1]) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            appendUTF8(out, kReplacement);
        } else {
            appendUTF8(out, u);
        }
    }
    return out;
}

size_t completeUTF8Prefix(std::string_view text) {
    // Only the last three bytes can start a sequence still missing bytes.
    const size_t from = text.size() > 3 ? text.size() - 3 : 0;
    for (size_t i = from; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (isContinuation(b)) continue;
        if (decodeAt(text, i, true).second == 0) return i;
    }
    return text.size();
}

}  // namespace vk::os
