/*
 * Walks a JSON text once from front to back and stops at the first fault, building nothing from
 * the data. jsonSyntaxError hands the text to a Checker, whose methods share one cursor, i_: those
 * that consume a token start with it on the token's first byte and leave it just past the last.
 * Nesting is kept on an explicit stack in value(), so deep documents do not deepen the call stack.
 * A fault is thrown as SyntaxError wherever it is met and becomes the returned message in run().
 */
#include "json/json_syntax.h"

#include <vector>

#include "format/go_format.h"
#include "json/parse.h"
#include "text/ascii.h"
#include "text/text.h"
#include "text/utf8.h"

namespace vk::json {
namespace {

// The byte as Go shows it: quoted in single quotes, taken as a Latin-1 rune.
std::string quoteChar(char c) {
    if (c == '\'') return R"('\'')";
    if (c == '"') return R"('"')";
    std::string rune;
    // A byte such as 0xE9 is first encoded as U+00E9; the cast keeps it from turning negative
    // where char is signed.
    text::utf8::append(rune, static_cast<unsigned char>(c));
    std::string q = text::quote(rune);
    return "'" + q.substr(1, q.size() - 2) + "'";
}

// Not derived from std::exception, so it passes by handlers for that type and is caught by name in
// run().
struct SyntaxError {
    std::string message;
};

class Checker {
public:
    explicit Checker(std::string_view s) : s_(s) {}

    std::optional<std::string> run() {
        try {
            value();
            skipSpace();
            // One value is the whole document: for "{} x" the cursor stops on x, which is reported
            // here.
            if (i_ < s_.size()) invalid("after top-level value");
        } catch (const SyntaxError& e) {
            return e.message;
        }
        return std::nullopt;
    }

private:
    enum class Container { Object, Array };

    // Reads the byte at i_, so callers must already know that the cursor is inside the text.
    [[noreturn]] void invalid(std::string_view context) const {
        throw SyntaxError{"invalid character " + quoteChar(s_[i_]) + " " + std::string(context)};
    }
    [[noreturn]] static void endOfInput() { throw SyntaxError{"unexpected end of JSON input"}; }

    char peek() const {
        if (i_ >= s_.size()) endOfInput();
        return s_[i_];
    }
    // The end of the input reads as a blank: where a blank is wrong (inside a
    // literal, a number or an escape), the fault is that blank.
    char peekIn(std::string_view context) const {
        if (i_ >= s_.size()) throw SyntaxError{"invalid character ' ' " + std::string(context)};
        return s_[i_];
    }
    void skipSpace() {
        while (i_ < s_.size() && isJSONSpace(s_[i_])) ++i_;
    }

    // One value, containers walked with an explicit stack.
    void value() {
        std::vector<Container> stack;
        for (;;) {
            skipSpace();
            // Beginning of a value.
            char c = peek();
            if (c == '{' || c == '[') {
                // Tested before the bracket is consumed, so even an empty container fails once the
                // stack is full.
                if (stack.size() >= kMaxNestingDepth) throw SyntaxError{"exceeded max depth"};
                ++i_;
                skipSpace();
                const char closer = c == '{' ? '}' : ']';
                if (peek() == closer) {
                    ++i_;
                } else {
                    stack.push_back(c == '{' ? Container::Object : Container::Array);
                    if (c == '{') objectKey();
                    // The container has a first element, so go round to read it; in an array,
                    // "[,]" then fails at the comma as a missing value.
                    continue;
                }
            } else {
                scalar();
            }
            // End of a value: close containers or move to the next element.
            for (;;) {
                // Runs again after each pop, because a closed container is itself a finished value
                // of its parent. In [1,{"a":2}] the } pops the object, then the ] pops the array
                // and the empty stack ends the walk.
                if (stack.empty()) return;
                skipSpace();
                c = peek();
                if (stack.back() == Container::Array) {
                    if (c == ',') {
                        ++i_;
                        break;
                    }
                    if (c != ']') invalid("after array element");
                } else {
                    if (c == ',') {
                        ++i_;
                        skipSpace();
                        // A comma commits to another key, so {"a":1,} fails at the closing brace.
                        objectKey();
                        break;
                    }
                    if (c != '}') invalid("after object key:value pair");
                }
                ++i_;
                stack.pop_back();
            }
        }
    }

    void objectKey() {
        if (peek() != '"') invalid("looking for beginning of object key string");
        string();
        skipSpace();
        if (peek() != ':') invalid("after object key");
        ++i_;
    }

    void scalar() {
        // Safe to index without a bounds check because value() has just peeked at this byte.
        const char c = s_[i_];
        if (c == '"') return string();
        if (c == '-' || text::isASCIIDigit(c)) return number();
        if (c == 't') return literal("true");
        if (c == 'f') return literal("false");
        if (c == 'n') return literal("null");
        invalid("looking for beginning of value");
    }

    void literal(std::string_view word) {
        for (size_t k = 0; k < word.size(); ++k, ++i_) {
            // Built afresh for each letter, since the message names the one expected: "trux" fails
            // with 'x' in literal true (expecting 'e').
            const std::string context = "in literal " + std::string(word) + " (expecting " + quoteChar(word[k]) + ")";
            if (peekIn(context) != word[k]) invalid(context);
        }
    }

    void string() {
        ++i_;  // opening quote
        for (;;) {
            const char c = peek();
            if (c == '"') {
                ++i_;
                return;
            }
            // Without the cast, bytes from 0x80 up could compare as negative and be taken for
            // control characters. They are accepted here without checking that they form valid
            // UTF-8.
            if (static_cast<unsigned char>(c) < 0x20) invalid("in string literal");
            ++i_;
            if (c != '\\') continue;
            // The character after a backslash is consumed within this same round, so an escaped
            // quote does not end the string.
            const char e = peekIn("in string escape code");
            if (e == 'u') {
                ++i_;
                for (int k = 0; k < 4; ++k, ++i_)
                    if (!text::isHexDigit(peekIn("in \\u hexadecimal character escape"))) invalid("in \\u hexadecimal character escape");
            } else if (e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't' || e == '\\' || e == '/' ||
                       e == '"') {
                ++i_;
            } else {
                invalid("in string escape code");
            }
        }
    }

    // A number may end at the end of the input.
    bool more() const { return i_ < s_.size(); }

    void number() {
        if (s_[i_] == '-') {
            ++i_;
            if (!text::isASCIIDigit(peekIn("in numeric literal"))) invalid("in numeric literal");
        }
        // A leading zero stands alone: in "01" the number ends after 0, and the 1 is then reported
        // by whichever caller expected a comma, a closer or the end.
        if (s_[i_] == '0') {
            ++i_;
        } else {
            while (more() && text::isASCIIDigit(s_[i_])) ++i_;
        }
        if (more() && s_[i_] == '.') {
            ++i_;
            if (!text::isASCIIDigit(peekIn("after decimal point in numeric literal"))) invalid("after decimal point in numeric literal");
            while (more() && text::isASCIIDigit(s_[i_])) ++i_;
        }
        if (more() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            ++i_;
            // peekIn has already ruled out the end of the input, so the second read of s_[i_]
            // stays in range.
            if (peekIn("in exponent of numeric literal") == '+' || s_[i_] == '-') ++i_;
            if (!text::isASCIIDigit(peekIn("in exponent of numeric literal"))) invalid("in exponent of numeric literal");
            while (more() && text::isASCIIDigit(s_[i_])) ++i_;
        }
    }

    std::string_view s_;
    size_t i_ = 0;
};

}  // namespace

// Syntax faults are turned into text inside run(); the handler here covers library exceptions such
// as a failed allocation, whose what() text is returned in the same way.
std::optional<std::string> jsonSyntaxError(std::string_view bytes) {
    try {
        return Checker(bytes).run();
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

}  // namespace vk::json
