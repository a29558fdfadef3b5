/*
 * Produces random texts and numbers for comparing the program with Go: JSON, typed records,
 * integers, booleans, durations, times, URLs and query pairs, many of them at or just past the
 * limits of their format. Small generators such as digits, text and jsonSpace feed the larger
 * ones, and many results pass through damage for a last random edit. Record documents also share
 * state: recordDocument resets faultUsed_ and hasTime_ and raises inRecord_, and the methods below
 * it read or set these to stay within what both sides report alike. Records must therefore be
 * started through recordDocument.
 */
#include "generators.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vk::godiff {
namespace {

// Pieces of texts, each one "character" of a generated text.
const char* const kTextPieces[] = {
    "a", "Z", "0", " ", "~", "\"", "\\", "/", "'", "<", ">", "&", "%", "+", "?", "#", "=", ":", "@", "[", "]",
    "\t", "\n", "\r", "\x01", "\x1f", "\x7f", "\x00",
    "\xc3\xa9",          // é
    "\xe4\xb8\x96",      // 世
    "\xf0\x9f\x98\x80",  // 😀
    "\xe2\x80\xa8",      // U+2028
    "\xe2\x80\xa9",      // U+2029
    "\xef\xbb\xbf",      // U+FEFF
    "\xc2\xad",          // soft hyphen
    "\xcc\x81",          // combining acute
    "\xef\xbf\xbd",      // U+FFFD itself
    "\xc2\x85",          // NEL
    "\xe2\x80\x8b",      // zero width space
    "\xf3\xa0\x80\x81",  // tag character
    "\x80", "\xff", "\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82", "\xf0\x9f\x98", "\xc3",
};

// Each key but "any" has its own branch in recordValue; a key added here without one gets an
// arbitrary JSON value.
const char* const kRecordKeys[] = {"name", "count", "ok", "tags", "labels", "meta", "any", "when", "child", "items"};

}  // namespace

// Both bounds are included, and leading zeros can occur. min must not exceed max, or the unsigned
// subtraction wraps around.
std::string Generator::digits(size_t min, size_t max) {
    std::string out;
    const size_t n = min + below(max - min + 1);
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<char>('0' + below(10)));
    return out;
}

// maxLength counts pieces, not bytes: text(1) can be four bytes long, and a piece can be broken
// UTF-8.
std::string Generator::text(size_t maxLength) {
    std::string out;
    const size_t n = below(maxLength + 1);
    for (size_t i = 0; i < n; ++i) {
        const char* piece = pick(kTextPieces);
        // The NUL piece is the one empty C string.
        if (*piece == '\0') out.push_back('\0');
        else out.append(piece);
    }
    return out;
}

// Makes at most one edit, in the given percentage of calls: a byte removed, inserted or
// overwritten, or the end cut off.
std::string Generator::damage(std::string s, int percent) {
    if (!chance(percent)) return s;
    const char kBytes[] = "{}[],:\"\\ -+.eE0123456789tfnux\x80\xff";
    // The position may be the end of the text. An insert appends there, while removing and
    // overwriting have no byte to act on and leave the text as it is.
    const size_t at = s.empty() ? 0 : below(s.size() + 1);
    switch (below(4)) {
    case 0:
        if (at < s.size()) s.erase(at, 1);
        break;
    // The size less one leaves out the array's closing NUL.
    case 1: s.insert(at, 1, kBytes[below(sizeof kBytes - 1)]); break;
    case 2:
        if (at < s.size()) s[at] = kBytes[below(sizeof kBytes - 1)];
        break;
    // Keeps what lies before the position: "true" cut at 2 becomes "tr".
    default: s.resize(at); break;
    }
    return s;
}

std::string Generator::jsonSpace() {
    static const char* const kSpaces[] = {"", "", "", " ", "\n", "\t ", "\r\n"};
    return pick(kSpaces);
}

// Returns a listed edge case in 40% of calls and otherwise builds a number from the parts of the
// JSON grammar.
std::string Generator::jsonNumber() {
    static const char* const kSpecial[] = {
        "0", "-0", "-0.0", "0.0", "-0e0", "1e400", "-1e400", "1e-400", "4.9e-324", "2.5e-324", "1.7976931348623157e308",
        "1.7976931348623159e308", "9007199254740993", "18446744073709551615", "18446744073709551616",
        "-9223372036854775808", "-9223372036854775809", "123456789012345678901234567890", "1e21", "1e20",
        "999999999999999999999", "0.000001", "0.0000001", "1E+2", "1e-7", "100000", "1000000", "1.5e6", "0.1",
    };
    if (chance(40)) {
        std::string special = pick(kSpecial);
        // A number beyond float64 inside a record is worded with the field
        // that holds it by Go; the program refuses the whole document first.
        if (inRecord_ && (special.find("e400") != std::string::npos || special.find("e308") != std::string::npos))
            special = "1e300";
        return special;
    }
    std::string out;
    if (chance(30)) out.push_back('-');
    // A leading zero stands alone because JSON allows no digit after it; other numbers start with
    // 1 to 9.
    if (chance(15)) out.push_back('0');
    else out += std::to_string(1 + below(9)) + digits(0, chance(20) ? 25 : 5);
    if (chance(35)) out += "." + digits(1, chance(20) ? 25 : 4);
    if (chance(25)) {
        out.push_back(chance(50) ? 'e' : 'E');
        if (chance(50)) out.push_back(chance(50) ? '-' : '+');
        // Two exponent digits keep a record's number finite: at most 26 digits before the point
        // and e99 stay below 1e125. Elsewhere three digits may overflow a double.
        out += inRecord_ ? digits(1, 2) : digits(1, 3);
    }
    return out;
}

// Joins up to seven parts, about two thirds of them plain letters. The escapes include surrogates
// without their partner, which the two sides must treat alike.
std::string Generator::jsonString() {
    std::string out = "\"";
    const size_t n = below(8);
    for (size_t i = 0; i < n; ++i) {
        switch (below(6)) {
        case 0: {
            static const char* const kEscapes[] = {"\\n", "\\\"", "\\\\", "\\/", "\\b", "\\f", "\\r", "\\t",
                                                   "\\u0000", "\\u001f", "\\u003c", "\\u00e9", "\\u2028",
                                                   "\\ud83d\\ude00", "\\ud800", "\\udc00", "\\ud800\\u0041",
                                                   "\\uDBFF\\uDFFF", "\\uFFFD", "\\uD834"};
            out += pick(kEscapes);
            break;
        }
        case 1: {
            // A raw piece; quotes and backslashes escaped so the string stays whole.
            std::string piece = text(1);
            // Raw control characters and broken UTF-8 are left as they are, so the string can
            // still be invalid JSON.
            if (piece == "\"" || piece == "\\") piece = "\\" + piece;
            out += piece;
            break;
        }
        default: out.push_back(static_cast<char>('a' + below(26))); break;
        }
    }
    return out + "\"";
}

std::string Generator::jsonValue(int depth) {
    // Kinds 0 and 1 are the object and the array. Past depth 3 the choice starts at 2, which ends
    // the recursion; callers that pass 3 get at most one level of nesting.
    const size_t kind = depth > 3 ? 2 + below(5) : below(7);
    switch (kind) {
    case 0: {
        std::string out = "{" + jsonSpace();
        const size_t n = below(4);
        for (size_t i = 0; i < n; ++i) {
            if (i) out += "," + jsonSpace();
            // Inside a record, distinct keys: a typed field decodes every
            // value of a repeated key in Go, only the last in the program.
            const char name = static_cast<char>('a' + (inRecord_ ? i : below(4)));
            std::string key = chance(60) || inRecord_ ? "\"" + std::string(1, name) + "\"" : jsonString();
            out += key + jsonSpace() + ":" + jsonSpace() + jsonValue(depth + 1) + jsonSpace();
        }
        return out + "}";
    }
    case 1: {
        std::string out = "[" + jsonSpace();
        const size_t n = below(4);
        for (size_t i = 0; i < n; ++i) {
            if (i) out += "," + jsonSpace();
            out += jsonValue(depth + 1) + jsonSpace();
        }
        return out + "]";
    }
    case 2:
    case 3: return jsonNumber();
    case 4: return jsonString();
    case 5: {
        static const char* const kLiterals[] = {"true", "false", "null"};
        return pick(kLiterals);
    }
    default: return chance(50) ? jsonNumber() : jsonString();
    }
}

std::string Generator::jsonDocument() { return damage(jsonSpace() + jsonValue(0) + jsonSpace(), 25); }

// The key must consist of lower-case ASCII letters, since the shift to upper case is plain
// arithmetic: "tags" can become "TaGs".
std::string Generator::caseVariant(const std::string& key) {
    if (!chance(20)) return key;
    std::string out = key;
    for (char& c : out)
        if (chance(50)) c = static_cast<char>(c - 'a' + 'A');
    // The Kelvin sign folds to k, the long s to s.
    if (chance(10) && out.find('k') != std::string::npos) out.replace(out.find('k'), 1, "\xe2\x84\xaa");
    // Only a letter still in lower case is found, and only the first one is replaced.
    if (chance(10) && out.find('s') != std::string::npos) out.replace(out.find('s'), 1, "\xc5\xbf");
    return out;
}

// The key is the plain spelling, not the variant written to the document, as the branches compare
// it exactly.
std::string Generator::recordValue(int depth, const std::string& key) {
    // Usually the right kind, now and then (once per document) any value: Go
    // reports the first wrong value in document order, the program in the
    // order a record reads its fields. Times keep their kind: the wording of
    // a time that is not a text differs between Go releases.
    if (key != "when" && fault()) return jsonValue(3);
    if (key == "name") return jsonString();
    if (key == "count") {
        // The fault here is still a number, but perhaps a fraction or one too large for an integer
        // field.
        if (fault()) return jsonNumber();
        static const char* const kIntegers[] = {"0", "-0", "7", "-12", "9223372036854775807", "-9223372036854775808"};
        return pick(kIntegers);
    }
    if (key == "ok") return chance(50) ? "true" : "false";
    if (key == "tags" || key == "labels") {
        // Lists and maps share the loop; a map only adds its brackets and a key before each value.
        const bool map = key == "labels";
        std::string out = map ? "{" : "[";
        const size_t n = below(3);
        for (size_t i = 0; i < n; ++i) {
            if (i) out += ",";
            // Distinct keys: of a repeated one Go decodes every value, the program the last.
            if (map) out += "\"" + std::string(1, static_cast<char>('a' + i)) + "\":";
            out += fault() ? jsonValue(3) : jsonString();
        }
        return out + (map ? "}" : "]");
    }
    // When both keys are present, "m" stands before "a", so document order and sorted order
    // differ.
    if (key == "meta") return chance(20) ? "{}" : "{\"m\":" + jsonValue(2) + (chance(50) ? ",\"a\":" + jsonValue(3) : "") + "}";
    if (key == "when") {
        // Only texts that the time parser accepts: the wording of a bad time
        // inside a document differs between Go releases.
        static const char* const kTimes[] = {"\"2024-01-02T03:04:05Z\"", "\"2024-01-02T03:04:05.120+02:00\"",
                                             "\"1999-12-31T23:59:59.999999999-07:30\"", "null",
                                             "\"2024-02-29T00:00:00-00:00\""};
        // Tells recordDocument to leave this document undamaged; it is set for null as well.
        hasTime_ = true;
        return pick(kTimes);
    }
    // Records nest at most three deep, at depths 0, 1 and 2. The items below keep the same limit
    // by giving an empty list at depth 2.
    if (key == "child") return depth < 2 ? recordObject(depth + 1) : "null";
    if (key == "items") {
        std::string out = "[";
        const size_t n = depth < 2 ? below(3) : 0;
        for (size_t i = 0; i < n; ++i) out += (i ? "," : "") + (chance(85) ? recordObject(depth + 1) : "null");
        return out + "]";
    }
    return jsonValue(depth + 1);
}

std::string Generator::recordObject(int depth) {
    // Each key once: with two spellings of one key Go keeps the later one in
    // document order, which the program does not see (see the test's header).
    std::string out = "{";
    // This counts attempts, not members: a repeated pick is skipped, so fewer than n keys may be
    // written.
    const size_t n = below(6);
    std::vector<std::string> used;
    for (size_t i = 0; i < n; ++i) {
        const std::string key = chance(90) ? std::string(pick(kRecordKeys)) : std::string("other");
        // Compared before caseVariant changes the spelling; otherwise "name" and "NAME" could both
        // appear.
        if (std::find(used.begin(), used.end(), key) != used.end()) continue;
        used.push_back(key);
        // No value ends in an opening brace, so the text ends in one only before the first member.
        if (!out.ends_with("{")) out += ",";
        out += "\"" + caseVariant(key) + "\":" + recordValue(depth, key);
    }
    return out + "}";
}

// Answers true at most once per document, and recordDocument makes it available again.
bool Generator::fault() {
    if (faultUsed_ || !chance(15)) return false;
    faultUsed_ = true;
    return true;
}

std::string Generator::recordDocument() {
    faultUsed_ = false;
    hasTime_ = false;
    inRecord_ = true;
    // Lowers the flag on every way out, after the returned text has been built. Left raised, it
    // would restrict the numbers and keys of later jsonDocument calls.
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{inRecord_};
    // A few documents are any JSON value in place of a record, still under the limits that
    // inRecord_ sets.
    std::string doc = chance(95) ? recordObject(0) : jsonValue(0);
    // A damaged document has at most its one fault too, and its times stay
    // whole (Go releases differ on damaged times).
    return faultUsed_ || hasTime_ ? doc : damage(doc, 10);
}

// Returns the bit pattern of a finite double, so that the exact value is kept, the sign of zero
// included.
uint64_t Generator::floatBits() {
    double v = 0;
    switch (below(5)) {
    case 0: {
        // Any finite double.
        uint64_t bits = rng_();
        // An exponent of all ones means infinity or NaN. Clearing its top bit makes it finite:
        // 0x7FF0000000000000 becomes 0x3FF0000000000000, which is 1.0.
        if (((bits >> 52) & 0x7FF) == 0x7FF) bits &= ~(uint64_t{1} << 62);
        return bits;
    }
    // The random shift spreads the values over all bit lengths; without it nearly all would be
    // huge.
    case 1: v = static_cast<double>(static_cast<int64_t>(rng_() >> below(64))); break;
    case 2: v = std::ldexp(static_cast<double>(1 + below(1000)), static_cast<int>(below(140)) - 70); break;
    case 3: v = static_cast<double>(below(100000000)) * std::pow(10.0, static_cast<int>(below(60)) - 30); break;
    default: {
        // Near the boundaries where the written form switches.
        static const double kEdges[] = {1e-4, 1e-5, 1e-6, 1e-7, 1e6, 1e20, 1e21, 1e22, 0, 5e-324, 1.7976931348623157e308};
        // Moves one representable step down or up from the edge. A step up from the largest double
        // gives infinity, which the check after the switch turns back.
        v = std::nextafter(pick(kEdges), chance(50) ? 0.0 : HUGE_VAL);
        if (chance(30)) v = pick(kEdges);
        break;
    }
    }
    if (!std::isfinite(v)) v = 1.7976931348623157e308;
    if (chance(50)) v = -v;
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// The digits are chosen without regard to the prefix, so "0b7" and misplaced underscores occur
// beside valid integers.
std::string Generator::integerText() {
    static const char* const kPrefixes[] = {"", "", "", "0x", "0X", "0o", "0O", "0b", "0B", "0", "0_"};
    static const char kDigits[] = "0123456789abcdefABCDEF_";
    std::string out;
    if (chance(30)) out.push_back(chance(50) ? '-' : '+');
    out += pick(kPrefixes);
    // The long form, 15 to 44 digits, reaches past 64 bits; the short one may have no digits and
    // leave a bare prefix such as "0x".
    const size_t n = chance(20) ? 15 + below(30) : below(6);
    for (size_t i = 0; i < n; ++i) out.push_back(chance(70) ? static_cast<char>('0' + below(10)) : kDigits[below(23)]);
    // The first is one above the largest int64, the second exactly the smallest.
    if (chance(5)) out = chance(50) ? "9223372036854775808" : "-9223372036854775808";
    return damage(out, 10);
}

std::string Generator::boolText() {
    // The first twelve are the spellings that Go's strconv.ParseBool accepts; it refuses the
    // others.
    static const char* const kWords[] = {"1", "0", "t", "f", "T", "F", "true", "false", "TRUE", "FALSE", "True", "False",
                                         "tRue", "yes", "", " true", "2"};
    return pick(kWords);
}

std::string Generator::durationText() {
    // Microseconds appear with both the micro sign and the Greek mu. The empty unit and the last
    // three are not units of Go's time.ParseDuration.
    static const char* const kUnits[] = {"ns", "us", "\xc2\xb5s", "\xce\xbcs", "ms", "s", "m", "h", "", "d", "S", "sec"};
    std::string out;
    if (chance(20)) out.push_back(chance(50) ? '-' : '+');
    const size_t n = 1 + below(3);
    for (size_t i = 0; i < n; ++i) {
        if (chance(10)) out += ".";
        else if (chance(10)) out += digits(15, 22);
        else out += digits(chance(20) ? 0 : 1, 4);
        if (chance(30)) out += "." + digits(0, chance(20) ? 20 : 3);
        out += pick(kUnits);
    }
    // Go reads "0" without a unit but refuses an empty text.
    if (chance(5)) out = chance(50) ? "0" : "";
    return damage(out, 10);
}

int64_t Generator::durationNanos() {
    // A shift of 0 keeps the top bit, so the value can be negative before the sign is chosen
    // below.
    int64_t n = static_cast<int64_t>(rng_() >> below(64));
    if (chance(10)) n = chance(50) ? INT64_MIN : INT64_MAX;
    // Negated through unsigned arithmetic: the negation of INT64_MIN is itself.
    return chance(50) ? static_cast<int64_t>(0 - static_cast<uint64_t>(n)) : n;
}

std::string Generator::rfc3339Text() {
    // Gives 0 to max, both included, padded to two digits.
    auto two = [&](int max) {
        const int v = static_cast<int>(below(static_cast<size_t>(max) + 1));
        return (v < 10 ? "0" : "") + std::to_string(v);
    };
    std::string out = chance(5) ? digits(1, 5) : (chance(20) ? (chance(50) ? "0000" : "9999") : std::to_string(1900 + below(200)));
    // Each maximum lies past the valid range, and month and day can be 00, so dates like month 13
    // or day 32 occur.
    out += "-" + two(13) + "-" + two(32);
    static const char* const kSeparators[] = {"T", "T", "T", "t", " ", "_"};
    out += pick(kSeparators);
    out += two(25) + ":" + two(61) + ":" + two(61);
    // The fraction can have no digits at all, or more than the nine that nanoseconds hold.
    if (chance(40)) out += (chance(90) ? "." : ",") + digits(0, 12);
    static const char* const kZones[] = {"Z", "z", "+00:00", "-00:00", "+01:00", "-07:30", "+05:45", "+14:00",
                                         "+24:00", "-23:59", "+12:60", "+0100", "+01", "", "UTC"};
    out += pick(kZones);
    return damage(out, 15);
}

std::string Generator::urlText() {
    static const char* const kSchemes[] = {"http://", "https://", "HTTP://", "http:", "", "//", "a+b-c.d:", "1http://",
                                           "ht%74p://", ":"};
    static const char* const kUsers[] = {"", "", "", "user@", "user:pass@", "u%41:p%3a@", "a b@", "@", "us[er@"};
    static const char* const kHosts[] = {"example.com", "127.0.0.1", "[::1]", "[::1", "::1]", "[fe80::1%25en0]",
                                         "[fe80::1%en0]", "EXAMPLE.com", "ex%41mple.com", "ex ample", "h\xc3\xa9llo",
                                         "", "a_b", "[::1]x", "host%"};
    static const char* const kPorts[] = {"", "", "", ":8080", ":", ":0", ":65536", ":http", ":80a", "::80"};
    std::string out = pick(kSchemes);
    if (out.ends_with("//") || chance(30)) {
        if (!out.ends_with("//")) out += "//";
        out += pick(kUsers);
        out += pick(kHosts);
        out += pick(kPorts);
    }
    out += pathText();
    return damage(out, 10);
}

// The result can be empty, and an empty segment yields a doubled slash. Escapes are written as
// they stand, broken ones included.
std::string Generator::pathText() {
    static const char* const kSegments[] = {"api", "agents", "a b", "%41", "%zz", "%", "..", ".", "", "x;y", "caf\xc3\xa9",
                                            "a%2Fb", "~u", "\xff", "a+b", "a:b", "@", "!$&'()*,="};
    std::string out;
    const size_t n = below(4);
    for (size_t i = 0; i < n; ++i) out += "/" + std::string(pick(kSegments));
    if (chance(30)) {
        static const char* const kQueries[] = {"?", "?a=1", "?a=1&b=2&a=3", "?q=a+b", "?x=%zz", "?k", "?a=%41&&=",
                                               "?a;b=c", "?\xc3\xa9=1", "?a=b c"};
        out += pick(kQueries);
    }
    if (chance(15)) out += chance(50) ? "#frag" : "#a b%41";
    return out;
}

// Returns a flat list in which keys and values alternate, so its length is always even.
std::vector<std::string> Generator::queryPairs() {
    std::vector<std::string> out;
    const size_t n = below(4);
    for (size_t i = 0; i < n; ++i) {
        // Three short names for most keys make repeated keys likely.
        out.push_back(chance(70) ? std::string(1, static_cast<char>('a' + below(3))) : text(4));
        out.push_back(text(6));
    }
    return out;
}

}  // namespace vk::godiff
