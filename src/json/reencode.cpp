/*
 * Rewrites JSON text in one recursive pass that checks the grammar and appends to a single output
 * buffer as it goes. value() chooses by the next byte, and lists and objects call it again one
 * level deeper. An object whose keys were out of order or repeated is rearranged in the output
 * once its last member is written, so inner objects are settled before outer ones. A false from
 * any step ends the whole run, and the partial output is dropped.
 */
#include "json/reencode.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <vector>

#include "json/json_syntax.h"
#include "json/json_writer.h"
#include "text/ascii.h"
#include "text/utf8.h"

namespace vk::json {
namespace {

// Deeper documents take the slow path, whose limits and messages apply.
constexpr size_t kMaxDepth = 256;

// Returns -1 for a byte that is no hex digit, since 0 is a valid result.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Serves one document: run() moves the output away and nothing resets the position.
class Reencoder {
public:
    // Every depth has its frame from the start, so the frames never move.
    explicit Reencoder(std::string_view in) : in_(in), frames_(kMaxDepth + 1) { out_.reserve(in.size() + 16); }

    std::optional<Reencoded> run() {
        skipSpace();
        if (!value(0)) return std::nullopt;
        skipSpace();
        // Anything but whitespace after the top-level value refuses the document, as in "1 2".
        if (pos_ != in_.size()) return std::nullopt;
        return Reencoded{std::move(out_), topKind_, topEmpty_};
    }

private:
    // One member of an object being written: its decoded key and where its
    // "key":value text sits in the output.
    struct Member {
        std::string key;
        // Offsets rather than pointers, because the output buffer may be reallocated while it
        // grows.
        size_t begin = 0;
        size_t end = 0;
    };
    // Working space for the object open at one depth. A parent's members must survive while a
    // nested object is read, so depths do not share it; objects that follow each other at the same
    // depth do, and reuse its strings.
    struct Frame {
        std::vector<Member> members;
        std::vector<size_t> order;
    };

    // The zero byte returned at the end of input starts no token, so callers can test the result
    // without a bounds check.
    char peek() const { return pos_ < in_.size() ? in_[pos_] : '\0'; }
    void skipSpace() {
        while (pos_ < in_.size() && isJSONSpace(in_[pos_])) ++pos_;
    }
    // What follows the word is left to the caller: "truex" passes here and fails on the "x".
    bool literal(std::string_view word) {
        if (in_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        out_.append(word);
        return true;
    }

    void setTop(size_t depth, std::string_view kind, bool empty = false) {
        if (depth != 0) return;
        topKind_ = kind;
        topEmpty_ = empty;
    }

    bool value(size_t depth) {
        switch (peek()) {
        case '{': return object(depth);
        case '[': return array(depth);
        case '"': {
            std::string_view text;
            if (!string(text)) return false;
            appendJsonString(out_, text);
            setTop(depth, "string");
            return true;
        }
        case 't': setTop(depth, "bool"); return literal("true");
        case 'f': setTop(depth, "bool"); return literal("false");
        case 'n': setTop(depth, "null"); return literal("null");
        // Whatever starts no other value lands here, the end of input included, and number()
        // refuses it. The kind is set before the check, which does no harm because a failure
        // discards it.
        default: setTop(depth, "number"); return number();
        }
    }

    // Reads a string at pos_; text is its decoded content, pointing into the
    // input when it has no escape.
    bool string(std::string_view& text) {
        // The first loop only scans, so a string without escapes is returned as a view of the
        // input with no copy.
        const size_t start = ++pos_;
        while (pos_ < in_.size()) {
            const auto c = static_cast<unsigned char>(in_[pos_]);
            if (c == '"') {
                text = in_.substr(start, pos_ - start);
                ++pos_;
                return true;
            }
            if (c == '\\') break;
            // JSON allows control characters in strings only as escapes.
            if (c < 0x20) return false;
            ++pos_;
        }
        if (pos_ >= in_.size()) return false;
        // Reached at the first backslash. The part before it is copied and the rest decoded behind
        // it. The view returned then points into this shared buffer and is overwritten by the next
        // string with an escape, so object() copies a key before reading its value.
        unescaped_.assign(in_.substr(start, pos_ - start));
        while (pos_ < in_.size()) {
            const char c = in_[pos_];
            if (c == '"') {
                ++pos_;
                text = unescaped_;
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                unescaped_.push_back(c);
                ++pos_;
                continue;
            }
            if (++pos_ >= in_.size()) return false;
            switch (in_[pos_++]) {
            case '"': unescaped_.push_back('"'); break;
            case '\\': unescaped_.push_back('\\'); break;
            case '/': unescaped_.push_back('/'); break;
            case 'b': unescaped_.push_back('\b'); break;
            case 'f': unescaped_.push_back('\f'); break;
            case 'n': unescaped_.push_back('\n'); break;
            case 'r': unescaped_.push_back('\r'); break;
            case 't': unescaped_.push_back('\t'); break;
            case 'u': {
                char32_t unit = 0;
                if (!hex4(unit)) return false;
                // A low surrogate is valid only right after a high one, so meeting it first is
                // refused.
                if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    char32_t low = 0;
                    if (in_.substr(pos_, 2) != "\\u") return false;
                    pos_ += 2;
                    if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                }
                text::utf8::append(unescaped_, unit);
                break;
            }
            default: return false;
            }
        }
        return false;
    }

    // Adds digits onto unit, which must therefore come in as 0. The position moves only when all
    // four digits are good.
    bool hex4(char32_t& unit) {
        if (pos_ + 4 > in_.size()) return false;
        for (size_t k = 0; k < 4; ++k) {
            const int d = hexDigit(in_[pos_ + k]);
            if (d < 0) return false;
            unit = unit * 16 + static_cast<char32_t>(d);
        }
        pos_ += 4;
        return true;
    }

    bool digits() {
        const size_t from = pos_;
        while (pos_ < in_.size() && text::isASCIIDigit(in_[pos_])) ++pos_;
        return pos_ > from;
    }

    bool number() {
        const size_t start = pos_;
        if (peek() == '-') ++pos_;
        // A leading zero stands alone: in "01" the number ends after the 0, and the caller then
        // fails on the 1.
        if (peek() == '0') {
            ++pos_;
        } else if (!digits()) {
            return false;
        }
        if (peek() == '.') {
            ++pos_;
            if (!digits()) return false;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++pos_;
            if (peek() == '+' || peek() == '-') ++pos_;
            if (!digits()) return false;
        }
        double v = 0;
        const char* first = in_.data() + start;
        const char* last = in_.data() + pos_;
        // The grammar is checked above because from_chars alone would also take "inf" or "01". A
        // value beyond double range, such as 1e999, gives an error here and refuses the document.
        const auto [end, ec] = std::from_chars(first, last, v);
        if (ec != std::errc() || end != last) return false;
        // Written from the double, so digits beyond its precision are lost: 9007199254740993 is
        // held as 9007199254740992.
        appendJsonNumber(out_, v);
        return true;
    }

    bool array(size_t depth) {
        // Bounds the recursion; the same test in object() also keeps the index into frames_ in
        // range.
        if (depth >= kMaxDepth) return false;
        ++pos_;
        out_.push_back('[');
        skipSpace();
        bool empty = true;
        if (peek() == ']') {
            ++pos_;
        } else {
            for (;;) {
                skipSpace();
                if (!empty) out_.push_back(',');
                empty = false;
                // After a comma a value is required, so "[1,]" fails here on the bracket.
                if (!value(depth + 1)) return false;
                skipSpace();
                const char c = peek();
                ++pos_;
                if (c == ']') break;
                if (c != ',') return false;
            }
        }
        out_.push_back(']');
        setTop(depth, "array", empty);
        return true;
    }

    bool object(size_t depth) {
        if (depth >= kMaxDepth) return false;
        ++pos_;
        out_.push_back('{');
        // Marks the place just after the brace, to which sortMembers cuts the output back.
        const size_t contentStart = out_.size();
        Frame& frame = frames_[depth];
        size_t count = 0;
        bool sorted = true;
        skipSpace();
        if (peek() == '}') {
            ++pos_;
        } else {
            for (;;) {
                skipSpace();
                if (peek() != '"') return false;
                if (count == frame.members.size()) frame.members.emplace_back();
                Member& member = frame.members[count];
                std::string_view key;
                if (!string(key)) return false;
                member.key.assign(key);
                skipSpace();
                if (peek() != ':') return false;
                ++pos_;
                skipSpace();
                if (count != 0) out_.push_back(',');
                // Taken after the comma, so a member's span holds no separator and can be moved on
                // its own.
                member.begin = out_.size();
                appendJsonString(out_, member.key);
                out_.push_back(':');
                if (!value(depth + 1)) return false;
                // Taken after the value is complete, because sorting a nested object may shorten
                // the output.
                member.end = out_.size();
                // Keys must rise strictly, so a repeated key also counts as unsorted and gets its
                // duplicates removed in sortMembers.
                if (count != 0 && !(frame.members[count - 1].key < member.key)) sorted = false;
                ++count;
                skipSpace();
                const char c = peek();
                ++pos_;
                if (c == '}') break;
                if (c != ',') return false;
            }
        }
        if (!sorted) sortMembers(frame, count, contentStart);
        out_.push_back('}');
        setTop(depth, "object", count == 0);
        return true;
    }

    // Rewrites the members written from contentStart in ascending key order,
    // keeping only the last of members with the same key.
    void sortMembers(Frame& frame, size_t count, size_t contentStart) {
        auto& order = frame.order;
        order.resize(count);
        for (size_t i = 0; i < count; ++i) order[i] = i;
        // Stability keeps equal keys in document order, so the last of a run is the latest. For
        // {"b":1,"a":2,"b":3} the order is 1, 0, 2; the first "b" is then skipped, leaving
        // "a":2,"b":3.
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return frame.members[a].key < frame.members[b].key; });
        sorted_.clear();
        for (size_t i = 0; i < count; ++i) {
            const Member& m = frame.members[order[i]];
            if (i + 1 < count && frame.members[order[i + 1]].key == m.key) continue;  // a later one wins
            if (!sorted_.empty()) sorted_.push_back(',');
            sorted_.append(out_, m.begin, m.end - m.begin);
        }
        // Only now may the old text go, since the spans above were copied out of it.
        out_.resize(contentStart);
        out_.append(sorted_);
    }

    std::string_view in_;
    size_t pos_ = 0;
    std::string out_;
    std::vector<Frame> frames_;
    std::string unescaped_;
    std::string sorted_;
    std::string_view topKind_;
    bool topEmpty_ = false;
};

}  // namespace

std::optional<Reencoded> reencodeJson(std::string_view bytes) {
    // Tested up front because string() copies bytes from 0x20 upwards without looking at their
    // encoding.
    if (!text::utf8::isValid(bytes)) return std::nullopt;
    return Reencoder(bytes).run();
}

}  // namespace vk::json
