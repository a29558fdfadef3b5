/*
 * Turns flag texts into integers, booleans and lists of fields, and shows a shorthand byte in
 * quotes for messages. parseInteger strips the sign, lets parseMagnitude read the digits in the
 * base their prefix names, then checks the signed range. The number and boolean parsers word their
 * errors through numberError, while splitCSVRecord walks its text once and reports faults by line
 * and column. The functions share no state.
 */
#include "cli/values.h"

#include <limits>

#include "text/ascii.h"
#include "text/text.h"

namespace vk::cli {
namespace {

// Setting bit 0x20 lowers ASCII letters and changes some other bytes too, but no non-letter
// becomes a letter, so comparing the result with letters is exact.
char lower(char c) { return static_cast<char>(c | 0x20); }

Error numberError(std::string_view func, std::string_view text, std::string_view why) {
    return Error{"strconv." + std::string(func) + ": parsing " + text::quote(text) + ": " + std::string(why)};
}

// Underscores may only sit between digits, or between a base prefix and a digit.
bool underscoresOk(std::string_view s) {
    // The kind of the last character: '^' at the start, '0' for a digit or base prefix, '_' for an
    // underscore, '!' for anything else.
    char saw = '^';
    size_t i = 0;
    bool hex = false;
    if (s.size() >= 2 && s[0] == '0' && (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
        i = 2;
        // The prefix counts as a digit, so "0x_1F" passes while "_1" does not.
        saw = '0';
        hex = lower(s[1]) == 'x';
    }
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (text::isASCIIDigit(c) || (hex && lower(c) >= 'a' && lower(c) <= 'f')) {
            saw = '0';
            continue;
        }
        if (c == '_') {
            if (saw != '0') return false;
            saw = '_';
            continue;
        }
        if (saw == '_') return false;
        saw = '!';
    }
    return saw != '_';
}

enum class Parse { Ok, Syntax, Range };

// The unsigned magnitude, base taken from the prefix.
Parse parseMagnitude(std::string_view s, uint64_t& n) {
    n = 0;
    if (s.empty()) return Parse::Syntax;
    const std::string_view whole = s;
    unsigned base = 10;
    if (s[0] == '0') {
        // A prefix counts only with something after it: "0x" falls to the last branch, base 8, and
        // fails there on the x. A lone "0" takes that branch too, leaves no digits and gives 0.
        if (s.size() >= 3 && lower(s[1]) == 'b') base = 2, s.remove_prefix(2);
        else if (s.size() >= 3 && lower(s[1]) == 'o') base = 8, s.remove_prefix(2);
        else if (s.size() >= 3 && lower(s[1]) == 'x') base = 16, s.remove_prefix(2);
        else base = 8, s.remove_prefix(1);
    }
    // The smallest n for which n * base no longer fits in 64 bits. In base 16 it is 2^60, as 16 *
    // 2^60 is 2^64.
    const uint64_t cutoff = std::numeric_limits<uint64_t>::max() / base + 1;
    bool underscores = false;
    for (char c : s) {
        unsigned d;
        if (c == '_') {
            underscores = true;
            continue;
        }
        if (text::isASCIIDigit(c)) d = static_cast<unsigned>(c - '0');
        else if (lower(c) >= 'a' && lower(c) <= 'z') d = static_cast<unsigned>(lower(c) - 'a' + 10);
        else return Parse::Syntax;
        if (d >= base) return Parse::Syntax;
        if (n >= cutoff) return Parse::Range;
        n *= base;
        uint64_t next = n + d;
        // The product fits, but adding the digit may still wrap: 18446744073709551610 + 6 gives 0,
        // which is less than n.
        if (next < n) return Parse::Range;
        n = next;
    }
    // The check needs the text with its prefix, since an underscore may follow the prefix
    // directly.
    if (underscores && !underscoresOk(whole)) return Parse::Syntax;
    return Parse::Ok;
}

}  // namespace

Result<int64_t> parseInteger(std::string_view text) {
    if (text.empty()) return std::unexpected(numberError("ParseInt", text, "invalid syntax"));
    std::string_view s = text;
    bool negative = false;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    uint64_t magnitude = 0;
    Parse p = parseMagnitude(s, magnitude);
    if (p == Parse::Syntax) return std::unexpected(numberError("ParseInt", text, "invalid syntax"));
    // The negative side reaches one further: -9223372036854775808 is accepted, the same digits
    // without the sign are out of range.
    constexpr uint64_t kLimit = uint64_t{1} << 63;
    if (p == Parse::Range || (!negative && magnitude >= kLimit) || (negative && magnitude > kLimit))
        return std::unexpected(numberError("ParseInt", text, "value out of range"));
    // Negated while still unsigned, because 2^63 has no positive int64_t to negate; 0 - 2^63 wraps
    // to 2^63, which converts to the lowest value.
    if (negative) return static_cast<int64_t>(0 - magnitude);
    return static_cast<int64_t>(magnitude);
}

Result<bool> parseBoolean(std::string_view text) {
    for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"})
        if (text == t) return true;
    for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"})
        if (text == f) return false;
    return std::unexpected(numberError("ParseBool", text, "invalid syntax"));
}

// Reads up to the first line end outside quotes and ignores what follows. A comma at the very end
// leaves one more, empty field: "a," gives a and an empty string.
Result<std::vector<std::string>> splitCSVRecord(std::string_view text) {
    std::vector<std::string> fields;
    if (text.empty()) return fields;
    // Leading empty lines are skipped, like a CSV reader does.
    size_t pos = 0;
    int line = 1;
    while (pos < text.size() && (text[pos] == '\n' || text.substr(pos, 2) == "\r\n")) {
        pos += text[pos] == '\n' ? 1 : 2;
        ++line;
    }
    // Nothing but line ends is an error, unlike the empty text, which gives no fields.
    if (pos == text.size()) return std::unexpected(Error{"EOF"});
    const size_t lineStart = pos;
    // Columns count bytes from 1 on the line where the fault is; a fault on a
    // later line than the record's first also names the record's line.
    auto parseError = [&](size_t at, std::string_view why) {
        int faultLine = line;
        size_t faultLineStart = lineStart;
        for (size_t i = lineStart; i < at && i + 1 < text.size(); ++i) {
            if (text[i] == '\n') {
                ++faultLine;
                faultLineStart = i + 1;
            }
        }
        std::string where = faultLine == line ? "" : "record on line " + std::to_string(line) + "; ";
        return std::unexpected(Error{where + "parse error on line " + std::to_string(faultLine) + ", column " +
                                     std::to_string(at - faultLineStart + 1) + ": " + std::string(why)});
    };
    auto atLineEnd = [&](size_t i) { return i == text.size() || text[i] == '\n' || text.substr(i, 2) == "\r\n"; };
    for (;;) {
        std::string field;
        // A quote opens a quoted field only as its first byte; commas and line ends inside are
        // then kept as data.
        if (pos < text.size() && text[pos] == '"') {
            ++pos;
            for (;;) {
                size_t q = text.find('"', pos);
                if (q == std::string_view::npos) {
                    field.append(text.substr(pos));
                    return parseError(text.size(), "extraneous or missing \" in quoted-field");
                }
                field.append(text.substr(pos, q - pos));
                pos = q + 1;
                // A doubled quote stands for one quote and the field goes on; a single one must be
                // followed by a comma or the end of the line.
                if (pos < text.size() && text[pos] == '"') {
                    field.push_back('"');
                    ++pos;
                } else if (pos < text.size() && text[pos] == ',') {
                    ++pos;
                    fields.push_back(std::move(field));
                    break;
                } else if (atLineEnd(pos)) {
                    fields.push_back(std::move(field));
                    return fields;
                } else {
                    return parseError(pos, "extraneous or missing \" in quoted-field");
                }
            }
            continue;
        }
        size_t end = pos;
        while (end < text.size() && text[end] != ',' && !atLineEnd(end)) ++end;
        std::string_view raw = text.substr(pos, end - pos);
        if (size_t q = raw.find('"'); q != std::string_view::npos)
            return parseError(pos + q, "bare \" in non-quoted-field");
        fields.emplace_back(raw);
        if (end < text.size() && text[end] == ',') {
            pos = end + 1;
            continue;
        }
        return fields;
    }
}

std::string quoteShorthand(char c) {
    // Unsigned, so that bytes from 0x80 up compare as 128 to 255 and the shifts below index kHex
    // within its sixteen digits.
    auto b = static_cast<unsigned char>(c);
    static constexpr char kHex[] = "0123456789abcdef";
    switch (b) {
    case '\a': return "'\\a'";
    case '\b': return "'\\b'";
    case '\f': return "'\\f'";
    case '\n': return "'\\n'";
    case '\r': return "'\\r'";
    case '\t': return "'\\t'";
    case '\v': return "'\\v'";
    case '\'': return "'\\''";
    case '\\': return "'\\\\'";
    default: break;
    }
    if (b >= 0x20 && b < 0x7F) return std::string{'\'', c, '\''};
    if (b < 0x20 || b == 0x7F) return std::string("'\\x") + kHex[b >> 4] + kHex[b & 0xF] + "'";
    // A byte above ASCII stands for the code point of the same number.
    if (b <= 0xA0 || b == 0xAD) return std::string("'\\u00") + kHex[b >> 4] + kHex[b & 0xF] + "'";
    // The remaining code points, up to 0xFF, are printable and take two bytes in UTF-8: 0xE9
    // becomes 0xC3 0xA9.
    return std::string{'\'', static_cast<char>(0xC0 | (b >> 6)), static_cast<char>(0x80 | (b & 0x3F)), '\''};
}

}  // namespace vk::cli
