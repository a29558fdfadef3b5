/*
 * Walks UTF-8 text rune by rune and builds trimming, case mapping, comparison and quoting on that
 * walk. The loops over runes move on by the size that decoding reports, which is at least 1, so
 * malformed input cannot stall them. Case and printability of ASCII are settled in place, and
 * other runes go to the tables in unicode_data. trimSpace and trimRight return views into the
 * caller's text, which must outlive them.
 */
#include "text/text.h"

#include "text/unicode_data.h"
#include "text/utf8.h"

namespace vk::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char kLowerHex[] = "0123456789abcdef";

// The rune at i, with an invalid byte read as U+FFFD.
utf8::Rune runeAt(std::string_view s, size_t i) {
    // The size of an invalid byte stays 1, so callers step over that byte alone and try again at
    // the next.
    auto r = utf8::decode(s, i);
    if (r.value == utf8::kInvalid) r.value = kReplacement;
    return r;
}

// The start of the rune that ends at end: a well-formed sequence of up to
// four bytes, or else the last byte alone.
size_t lastRuneStart(std::string_view s, size_t begin, size_t end) {
    // Needs end > begin. Steps back over at most three continuation bytes, then decodes forwards
    // to check the guess: for E2 80 83 with end 3, start goes 2, 1, 0 and the decoded size 3
    // reaches end.
    size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    const auto r = utf8::decode(s, start);
    // A rune that stops short of end leaves a stray byte behind it: in 41 80 the decode at 0 has
    // size 1, not 2, so the 80 is taken alone.
    if (r.value == utf8::kInvalid || start + r.size != end) return end - 1;
    return start;
}

// Letters, marks, numbers, punctuation, symbols and the ASCII blank.
bool isPrintable(char32_t r) {
    if (r < 0x80) return r >= 0x20 && r < 0x7F;
    // Blanks beyond ASCII, controls, format characters and unassigned runes are outside the mask,
    // so quote escapes them.
    constexpr uint32_t kPrintable =
        unicode::kLetters | unicode::kMarks | unicode::kNumbers | unicode::kPunctuation | unicode::kSymbols;
    return (unicode::categoryMask(r) & kPrintable) != 0;
}

void appendHexEscape(std::string& out, char kind, uint32_t value, int digits) {
    out.push_back('\\');
    out.push_back(kind);
    // Highest digit first: 0x1B with two digits is shifted by 4, then by 0, and gives 1b.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kLowerHex[(value >> shift) & 0xF]);
}

}  // namespace

bool isSpace(char32_t r) {
    switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return r >= 0x2000 && r <= 0x200A;
    }
}

std::string_view trimRight(std::string_view text) {
    size_t end = text.size();
    while (end > 0) {
        const size_t start = lastRuneStart(text, 0, end);
        // An invalid byte reads as U+FFFD, which is no white space, so it ends the trimming and is
        // kept.
        if (!isSpace(runeAt(text, start).value)) break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trimSpace(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        const auto r = runeAt(text, begin);
        if (!isSpace(r.value)) break;
        begin += r.size;
    }
    // An all-blank text leaves begin at the end, and substr then gives an empty view.
    return trimRight(text.substr(begin));
}

std::string trimmed(std::string_view text) { return std::string(trimSpace(text)); }

char32_t foldRune(char32_t rune) {
    // Must agree with the table, since runes beyond ASCII can fold into it: the Kelvin sign U+212A
    // folds to 'k', as 'K' does here.
    if (rune < 0x80) return rune >= 'A' && rune <= 'Z' ? rune + ('a' - 'A') : rune;
    return unicode::foldCase(rune);
}

bool equalFold(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const auto ra = runeAt(a, i);
        const auto rb = runeAt(b, j);
        // Matching runes may differ in length ('k' has one byte, U+212A three), which is why each
        // text has its own index and the byte sizes are not compared first.
        if (ra.value != rb.value && foldRune(ra.value) != foldRune(rb.value)) return false;
        i += ra.size;
        j += rb.size;
    }
    // Both must be used up, or a text would equal its own prefix.
    return i == a.size() && j == b.size();
}

std::string toLower(std::string_view text) {
    std::string out;
    // A first guess: a mapped rune may need more or fewer bytes, and an invalid byte grows to the
    // three of U+FFFD.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto r = runeAt(text, i);
        if (r.value < 0x80) out.push_back(static_cast<char>(r.value >= 'A' && r.value <= 'Z' ? r.value + 32 : r.value));
        else utf8::append(out, unicode::toLower(r.value));
        i += r.size;
    }
    return out;
}

std::string toUpper(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto r = runeAt(text, i);
        if (r.value < 0x80) out.push_back(static_cast<char>(r.value >= 'a' && r.value <= 'z' ? r.value - 32 : r.value));
        else utf8::append(out, unicode::toUpper(r.value));
        i += r.size;
    }
    return out;
}

std::string toLowerASCII(std::string_view text) {
    std::string out(text);
    // Bytes of multi-byte sequences lie outside 'A' to 'Z', so going byte by byte cannot damage
    // them.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

std::string firstNonBlank(std::initializer_list<std::string_view> texts) {
    for (std::string_view t : texts)
        if (!trimSpace(t).empty()) return std::string(t);
    return {};
}

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    // An empty from is found at any position, and the loop would not end.
    if (from.empty()) return;
    // The search resumes behind the inserted text: a to aa in "aa" gives "aaa", goes on at 2 and
    // ends with "aaaa".
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out.append(separator);
        out.append(parts[i]);
    }
    return out;
}

std::string quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (size_t i = 0; i < text.size();) {
        // Uses decode, not runeAt, to tell a broken byte (\xNN) from a real U+FFFD, which is a
        // printable symbol and is copied.
        const auto r = utf8::decode(text, i);
        if (r.value == utf8::kInvalid) {
            appendHexEscape(out, 'x', static_cast<unsigned char>(text[i]), 2);
        } else if (r.value == '"' || r.value == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(r.value));
        } else if (isPrintable(r.value)) {
            out.append(text.substr(i, r.size));
        } else {
            switch (r.value) {
            case '\a': out.append("\\a"); break;
            case '\b': out.append("\\b"); break;
            case '\f': out.append("\\f"); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '\t': out.append("\\t"); break;
            case '\v': out.append("\\v"); break;
            default:
                if (r.value < ' ' || r.value == 0x7F) appendHexEscape(out, 'x', r.value, 2);
                else if (r.value < 0x10000) appendHexEscape(out, 'u', r.value, 4);
                else appendHexEscape(out, 'U', r.value, 8);
            }
        }
        i += r.size;
    }
    out.push_back('"');
    return out;
}

}  // namespace vk::text
