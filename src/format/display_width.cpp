#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "format/table.h"
#include "format/table_text.h"
#include "os/process.h"
#include "os/terminal.h"
#include "text/ascii.h"
#include "text/unicode_data.h"
#include "text/utf8.h"

namespace vk::format {
namespace {

size_t ambiguousWidth() {
    static const size_t width =
        ambiguousWidthFrom([](const char* name) { return os::processEnv(name); }, os::consoleOutputCodePage());
    return width;
}

// Length of the colour sequence ESC [ n;n;n m|K|| starting at i, or 0.
size_t colourSequenceLength(std::string_view s, size_t i) {
    size_t k = i + 1;
    if (k >= s.size() || s[k] != '[') return 0;
    ++k;
    auto digitGroup = [&]() {
        size_t n = 0;
        while (k < s.size() && text::isASCIIDigit(s[k]) && n < 4) {
            ++k;
            ++n;
        }
        return n;
    };
    if (k < s.size() && text::isASCIIDigit(s[k])) {
        if (digitGroup() > 3) return 0;
        while (k < s.size() && s[k] == ';') {
            ++k;
            const size_t n = digitGroup();
            if (n == 0 || n > 3) return 0;
        }
    }
    if (k < s.size() && (s[k] == 'm' || s[k] == 'K' || s[k] == '|')) return k + 1 - i;
    return 0;
}

constexpr size_t kAmbiguous = 3;

size_t runeWidth(char32_t r) {
    namespace u = text::unicode;
    constexpr uint32_t kZeroWidth = u::maskOf(u::Category::Cc) | u::maskOf(u::Category::Cf) | u::kMarks |
                                    u::maskOf(u::Category::Cn);
    if (u::categoryMask(r) & kZeroWidth) return 0;
    switch (u::eastAsianWidth(r)) {
    case u::EastAsianWidth::Wide:
    case u::EastAsianWidth::Fullwidth:
        return 2;
    case u::EastAsianWidth::Ambiguous:
        return kAmbiguous;
    default:
        return 1;
    }
}

}  // namespace

size_t ambiguousWidthForCodePage(unsigned codePage) {
    switch (codePage) {
    case 932:
    case 936:
    case 949:
    case 950:
    case 51932: return 2;
    default: return 1;
    }
}

size_t ambiguousWidthFrom(const std::function<std::string(const char*)>& env, std::optional<unsigned> consoleCodePage) {
    const std::string forced = env("VELKARION_AMBIGUOUS_WIDTH");
    if (forced == "1") return 1;
    if (forced == "2") return 2;
    if (consoleCodePage) return ambiguousWidthForCodePage(*consoleCodePage);
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const std::string value = env(name);
        if (value.empty()) continue;
        const bool cjk = value.starts_with("ja") || value.starts_with("zh") || value.starts_with("ko");
        return cjk ? 2 : 1;
    }
    return 1;
}

// Whether all eight bytes are printable ASCII (0x20 to 0x7E): a byte below
// the blank borrows into its high bit when the blank is taken away, DEL
// reaches it when one is added, and the bytes past ASCII have it already.
// A byte that sets it may carry into the next ones, which only turns the
// answer to false where it is false already.
inline bool allPrintable(uint64_t word) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHighs = 0x8080808080808080ULL;
    const uint64_t below = (word - kOnes * 0x20) & ~word;
    const uint64_t above = word + kOnes;
    return ((word | below | above) & kHighs) == 0;
}

size_t displayWidth(std::string_view text) {
    const char* p = text.data();
    const char* end = p + text.size();
    for (; end - p >= 8; p += 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        if (!allPrintable(word)) return displayWidthWith(text, 0);
    }
    for (; p != end; ++p) {
        const auto b = static_cast<unsigned char>(*p);
        if (b < 0x20 || b > 0x7E) return displayWidthWith(text, 0);
    }
    return text.size();
}

size_t displayWidthWith(std::string_view text, size_t ambiguous) {
    size_t width = 0;
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b == 0x1B) {
            if (const size_t n = colourSequenceLength(text, i)) {
                i += n;
                continue;
            }
        }
        if (b < 0x80) {
            width += b >= 0x20 && b < 0x7F ? 1 : 0;
            ++i;
            continue;
        }
        const auto r = text::utf8::decode(text, i);
        if (r.value == text::utf8::kInvalid) {
            width += 1;
        } else {
            const size_t w = runeWidth(r.value);
            // The locale is looked at only once an ambiguous character shows up.
            width += w == kAmbiguous ? (ambiguous ? ambiguous : ambiguousWidth()) : w;
        }
        i += r.size;
    }
    return width;
}

}  // namespace vk::format
