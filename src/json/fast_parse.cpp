/*
 * Parses and checks JSON in a single recursive walk over the caller's bytes and gives up with a
 * plain false at the first thing it can't settle. The four functions at the end each make a Walker
 * on the stack, run it over the text and then require that nothing but blanks follows. The walk
 * has three modes that share one cursor: building values, checking without keeping, and noting
 * where the raw text of chosen members lies. A false ends the walk for good, since the cursor and
 * the half-built output are not restored. Results made of views stay tied to the received bytes.
 */
#include "json/fast_parse.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <nlohmann/json.hpp>

#include "json/document.h"
#include "json/json_syntax.h"
#include "json/json_writer.h"
#include "text/ascii.h"
#include "text/utf8.h"

namespace vk::json::quick {
namespace {

// One 0x01 and one 0x80 in each of the eight bytes. Multiplying kOnes by a character copies it
// into all eight, so a word can be compared with it in one operation.
constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// Whether any of the eight bytes of word is a quote, a backslash, a control
// character or not ASCII: the bytes that end a plain run of string text.
inline bool hasSpecialByte(uint64_t word) {
    // A byte equal to the quote becomes 0 after the exclusive or, and 0 - 1 borrows into its high
    // bit. An "A" (0x41) gives 0x63, and 0x62 & ~0x63 leaves the high bit clear.
    const uint64_t quote = word ^ (kOnes * '"');
    const uint64_t backslash = word ^ (kOnes * '\\');
    const uint64_t zeroQuote = (quote - kOnes) & ~quote;
    const uint64_t zeroBackslash = (backslash - kOnes) & ~backslash;
    // A byte below 0x20 goes negative and sets its high bit. A borrow can wrongly mark the byte
    // above it, but only where a real hit lies below, so the answer for the whole word stays exact
    // while the marked positions do not.
    const uint64_t control = (word - kOnes * 0x20) & ~word;
    return ((zeroQuote | zeroBackslash | control) & kHighs) != 0 || (word & kHighs) != 0;
}

// The end of the plain run of string text that starts at p: the first
// quote, backslash, control character or byte that is not ASCII, or end.
inline const char* plainRunEnd(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i blank = _mm_set1_epi8(0x20);
    // The load needs no alignment but reads 16 bytes at once, so it runs only while that many
    // remain; the shorter loops take the tail.
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // As signed bytes, the control characters and the bytes that are
        // not ASCII are all below the blank.
        const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                             _mm_cmplt_epi8(v, blank));
        // Bit k of the mask belongs to byte k, so the number of trailing zero bits is the offset
        // of the first special byte: a mask of 0b1000 gives p + 3.
        if (const int mask = _mm_movemask_epi8(special)) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (end - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        // The word test tells that a special byte is there, not where. The byte loop below finds
        // the place, within eight steps.
        if (hasSpecialByte(word)) break;
        p += 8;
    }
    while (p != end) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++p;
    }
    return p;
}

// The value of a hex digit in either case, or -1 for any other character, which hex4 takes as a
// failed escape.
inline int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A cursor over the bytes with one method per kind of value. A method that succeeds leaves p_ just
// behind what it read; blanks in front of a token are skipped by whoever expects it. Depth counts
// the containers already open, so a top-level value is read at depth 0 and its own object or list
// is level 1.
class Walker {
public:
    Walker(std::string_view bytes, NumberLiterals& literals)
        : p_(bytes.data()), end_(bytes.data() + bytes.size()), literals_(literals) {}

    // One value into out; literal tells whether a number's literal is kept
    // (members of objects, and the top of a whole document).
    bool value(Json& out, bool literal, size_t depth) {
        skipSpace();
        if (p_ == end_) return false;
        switch (*p_) {
        case '{': return object(out, depth + 1);
        case '[': return array(out, depth + 1);
        case '"': {
            std::string s;
            if (!string<true>(s)) return false;
            out = Json(std::move(s));
            return true;
        }
        // The first byte alone picks the case, and whatever no case claims goes to number(), which
        // declines it unless it starts with a digit or a minus.
        case 't': return word("true", out, Json(true));
        case 'f': return word("false", out, Json(false));
        case 'n': return word("null", out, Json(nullptr));
        default: return number(out, literal);
        }
    }

    // One value checked as value() checks it, but not kept.
    bool skip(size_t depth) {
        skipSpace();
        if (p_ == end_) return false;
        switch (*p_) {
        case '{': {
            // Counted before entering, as object() and array() do with the depth + 1 they receive,
            // so skipped and built values hit the limit at the same level.
            if (++depth > kMaxQuickDepth) return false;
            ++p_;
            if (take('}')) return true;
            do {
                skipSpace();
                // After a comma the loop must find another key, so a trailing comma as in {"a":1,}
                // is declined.
                if (p_ == end_ || *p_ != '"' || !string<false>(scratch_) || !take(':') || !skip(depth)) return false;
            } while (take(','));
            return take('}');
        }
        case '[': {
            if (++depth > kMaxQuickDepth) return false;
            ++p_;
            if (take(']')) return true;
            do {
                if (!skip(depth)) return false;
            } while (take(','));
            return take(']');
        }
        case '"': return string<false>(scratch_);
        default: {
            // Words and numbers are read into a throwaway value, so the range checks of number()
            // apply to skipped members too. The cases above have taken strings and containers, and
            // passing false keeps literals_ untouched.
            Json unused;
            return value(unused, false, depth);
        }
        }
    }

    // An object keeping only the members named in keep: the list elements
    // of a table, whose columns read nothing else.
    bool projectedObject(Json& out, std::span<const std::string_view> keep, size_t depth) {
        skipSpace();
        // An element that is no object has no members to choose from and is built whole.
        if (p_ == end_ || *p_ != '{') return value(out, false, depth);
        if (++depth > kMaxQuickDepth) return false;
        ++p_;
        out = Json::object();
        auto& members = out.get_ref<Json::object_t&>();
        if (take('}')) return true;
        std::string key;
        do {
            skipSpace();
            if (p_ == end_ || *p_ != '"') return false;
            key.clear();
            if (!string<true>(key) || !take(':')) return false;
            // The comparison uses the decoded key, so a name written with escapes still matches
            // its entry in keep.
            if (std::find(keep.begin(), keep.end(), std::string_view(key)) == keep.end()) {
                if (!skip(depth)) return false;
                // In a do loop, continue goes to the condition, so the comma after the skipped
                // member is still consumed.
                continue;
            }
            auto [it, inserted] = members.try_emplace(key);
            if (!inserted) {
                // In {"a":1.50,"a":2} both values use the same slot. The literal filed under its
                // address is dropped before the second value is read, or 1.50 would stay attached
                // to the 2.
                literals_.erase(&it->second);
                it->second = Json();
            }
            if (!value(it->second, true, depth)) return false;
        } while (take(','));
        return take('}');
    }

    // A list element that is an object (or null), keeping the raw text of
    // the members named in keep; anything else is declined.
    bool rawObject(std::span<const std::string_view> keep, std::span<RawMember> out) {
        // The caller hands in the same array for each element, so a member missing here would
        // otherwise show the value of the element before.
        std::fill(out.begin(), out.end(), RawMember{});
        skipSpace();
        if (p_ == end_) return false;
        if (*p_ == 'n') {
            Json unused;
            return word("null", unused, Json(nullptr));
        }
        if (*p_ != '{') return false;
        constexpr size_t depth = 2;  // the list and the object
        ++p_;
        if (take('}')) return true;
        do {
            skipSpace();
            if (p_ == end_ || *p_ != '"') return false;
            // A key without escapes is compared as it stands.
            const char* keyStart = p_;
            if (!string<false>(scratch_)) return false;
            // p_ is now behind the closing quote. For "id" it has moved 4 bytes, and taking off
            // the two quotes leaves a length of 2.
            std::string_view key(keyStart + 1, static_cast<size_t>(p_ - keyStart - 2));
            // Checking writes nothing but decoded escapes to scratch_, so text in it means the raw
            // bytes differ from the real name. The key is then read a second time, decoded into
            // key_, which skip() below does not touch while key still points there.
            if (!scratch_.empty()) {
                p_ = keyStart;
                key_.clear();
                string<true>(key_);
                key = key_;
            }
            if (!take(':')) return false;
            skipSpace();
            const char* start = p_;
            if (!skip(depth)) return false;
            const auto kept = std::find(keep.begin(), keep.end(), key);
            if (kept != keep.end()) {
                // A checked string left nothing in scratch_ unless it had escapes.
                out[static_cast<size_t>(kept - keep.begin())] = {std::string_view(start, static_cast<size_t>(p_ - start)),
                                                                 *start == '"' && scratch_.empty()};
            }
        } while (take(','));
        return take('}');
    }

    void skipSpace() {
        while (p_ != end_ && isJSONSpace(*p_)) ++p_;
    }
    bool atEnd() const { return p_ == end_; }
    // Blanks are consumed even when c is not found, so a caller can try one character after
    // another, such as the comma and then the closing bracket.
    bool take(char c) {
        skipSpace();
        if (p_ == end_ || *p_ != c) return false;
        ++p_;
        return true;
    }
    bool peekIs(char c) {
        skipSpace();
        return p_ != end_ && *p_ == c;
    }

private:
    bool word(std::string_view w, Json& out, Json v) {
        // What follows the word is not looked at here: in "truex" the x is left for the caller,
        // which finds neither a separator nor the end and declines.
        if (static_cast<size_t>(end_ - p_) < w.size() || std::memcmp(p_, w.data(), w.size()) != 0) return false;
        p_ += w.size();
        out = std::move(v);
        return true;
    }

    bool object(Json& out, size_t depth) {
        if (depth > kMaxQuickDepth) return false;
        ++p_;  // {
        out = Json::object();
        // The members are filled in place inside out, so the address under which number() files a
        // literal is that of the stored value, not of a temporary.
        auto& members = out.get_ref<Json::object_t&>();
        if (take('}')) return true;
        std::string key;
        for (;;) {
            skipSpace();
            if (p_ == end_ || *p_ != '"') return false;
            key.clear();
            if (!string<true>(key)) return false;
            if (!take(':')) return false;
            auto [it, inserted] = members.try_emplace(key);
            if (!inserted) {
                // A repeated key replaces the earlier value.
                literals_.erase(&it->second);
                it->second = Json();
            }
            if (!value(it->second, true, depth)) return false;
            skipSpace();
            if (p_ == end_) return false;
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ != '}') return false;
            ++p_;
            return true;
        }
    }

    bool array(Json& out, size_t depth) {
        if (depth > kMaxQuickDepth) return false;
        ++p_;  // [
        out = Json::array();
        auto& elements = out.get_ref<Json::array_t&>();
        if (take(']')) return true;
        for (;;) {
            // Numbers directly in a list get no literal: growing the vector can move earlier
            // elements, and an address filed for one would go stale. Members of an object inside
            // the list still get theirs, because they live in the object's own storage.
            if (!value(elements.emplace_back(), false, depth)) return false;
            skipSpace();
            if (p_ == end_) return false;
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ != ']') return false;
            ++p_;
            return true;
        }
    }

    // A string from its opening quote; plain runs are copied whole. Keep
    // false only checks it (escapes still go to out).
    template <bool Keep>
    bool string(std::string& out) {
        if constexpr (!Keep) out.clear();
        ++p_;  // opening quote
        // run marks the start of text not yet copied. In ab\ncd the run "ab" is appended, then the
        // decoded line feed, and run restarts at "cd".
        const char* run = p_;
        for (;;) {
            p_ = plainRunEnd(p_, end_);
            if (p_ == end_) return false;
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                if constexpr (Keep) out.append(run, p_);
                ++p_;
                return true;
            }
            if (c < 0x20) return false;
            if (c >= 0x80) {
                // A valid character outside ASCII just moves the cursor on. Its bytes stay part of
                // the current run and are copied with it later.
                const auto rune = text::utf8::decode(std::string_view(p_, end_ - p_), 0);
                if (rune.value == text::utf8::kInvalid) return false;
                p_ += rune.size;
                continue;
            }
            if constexpr (Keep) out.append(run, p_);
            if (!escape(out)) return false;
            run = p_;
        }
    }

    // Reads four hex digits as one 16-bit unit, 0041 giving 0x41. The cursor moves only when all
    // four are good.
    bool hex4(char32_t& unit) {
        if (end_ - p_ < 4) return false;
        unit = 0;
        for (int k = 0; k < 4; ++k) {
            const int d = hexDigit(p_[k]);
            if (d < 0) return false;
            unit = unit * 16 + static_cast<char32_t>(d);
        }
        p_ += 4;
        return true;
    }

    // One escape from its backslash, appended decoded.
    bool escape(std::string& out) {
        ++p_;  // backslash
        if (p_ == end_) return false;
        const char e = *p_++;
        switch (e) {
        case '"': out.push_back('"'); return true;
        case '\\': out.push_back('\\'); return true;
        case '/': out.push_back('/'); return true;
        case 'b': out.push_back('\b'); return true;
        case 'f': out.push_back('\f'); return true;
        case 'n': out.push_back('\n'); return true;
        case 'r': out.push_back('\r'); return true;
        case 't': out.push_back('\t'); return true;
        case 'u': break;
        default: return false;
        }
        char32_t unit = 0;
        if (!hex4(unit)) return false;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a low half alone
        // A high half must be followed at once by a low one, and the two make one character: D83D
        // and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            char32_t low = 0;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        text::utf8::append(out, unit);
        return true;
    }

    bool number(Json& out, bool literal) {
        const char* start = p_;
        const bool negative = *p_ == '-';
        if (negative) ++p_;
        if (p_ == end_ || !text::isASCIIDigit(*p_)) return false;
        // Nothing may follow a leading zero but a fraction or an exponent. For 01 the number ends
        // after the 0, and the caller stumbles over the 1. Since the sign is tested here, -0.5 is
        // declined along with -0.
        if (*p_ == '0') {
            if (negative) return false;  // the exact parser decides how a negative zero reads
            ++p_;
        } else {
            while (p_ != end_ && text::isASCIIDigit(*p_)) ++p_;
        }
        bool integer = true;
        if (p_ != end_ && *p_ == '.') {
            integer = false;
            ++p_;
            if (p_ == end_ || !text::isASCIIDigit(*p_)) return false;
            while (p_ != end_ && text::isASCIIDigit(*p_)) ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            integer = false;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !text::isASCIIDigit(*p_)) return false;
            while (p_ != end_ && text::isASCIIDigit(*p_)) ++p_;
        }
        if (integer) {
            // Integers that fit keep their type: negative ones signed, the
            // others unsigned; larger ones are the exact parser's.
            if (negative) {
                int64_t v = 0;
                const auto [end, ec] = std::from_chars(start, p_, v);
                if (ec != std::errc() || end != p_) return false;
                out = Json(v);
            } else {
                uint64_t v = 0;
                // The conversion reports overflow instead of wrapping: 18446744073709551615 is
                // accepted, and one more is declined.
                const auto [end, ec] = std::from_chars(start, p_, v);
                if (ec != std::errc() || end != p_) return false;
                out = Json(v);
            }
            return true;
        }
        double v = 0;
        const auto [end, ec] = std::from_chars(start, p_, v);
        // A value beyond the range of a double, such as 1e400, comes back as an error and declines
        // the document.
        if (ec != std::errc() || end != p_) return false;
        out = Json(v);
        if (literal) {
            // Kept only when it does not print back as written.
            const std::string_view written(start, static_cast<size_t>(p_ - start));
            std::string canonical;
            appendJsonNumber(canonical, v);
            // Filed under the address of out, so out must already be the value's final place. If
            // the writer prints 1.5 for a number received as 1.50, the text 1.50 is kept beside
            // the double.
            if (canonical != written) literals_.set(&out, std::string(written));
        }
        return true;
    }

    const char* p_;
    const char* end_;
    NumberLiterals& literals_;
    // Decoded escapes of the string checked last, cleared at the start of each check. rawObject()
    // reads it right after a check to learn whether there were any, so no other check may come in
    // between.
    std::string scratch_;
    std::string key_;
};

// The first byte is one the exact parser would treat in its own way: a
// byte order mark, which it skips and Go refuses.
bool startsPlainly(std::string_view bytes) { return !bytes.starts_with("\xEF\xBB\xBF"); }

}  // namespace

std::optional<Document> parseDocument(std::string_view bytes) {
    if (!startsPlainly(bytes)) return std::nullopt;
    Document doc;
    Walker walker(bytes, doc.literals);
    // The top-level value may be a number with its own literal, hence true.
    if (!walker.value(doc.value, true, 0)) return std::nullopt;
    walker.skipSpace();
    if (!walker.atEnd()) return std::nullopt;
    return doc;
}

bool checkDocument(std::string_view bytes) {
    if (!startsPlainly(bytes)) return false;
    NumberLiterals unused;
    Walker walker(bytes, unused);
    // Checking files no literals, so the container passed to the walker stays empty.
    if (!walker.skip(0)) return false;
    walker.skipSpace();
    return walker.atEnd();
}

// Early returns leave the outcome at Declined, while delivered tells how many elements the handler
// has already seen. That also holds for a fault behind the last element, so a caller that goes on
// with another parser has to start after that count.
ListWalk forEachListElement(std::string_view bytes, const ElementHandler& onElement,
                            std::span<const std::string_view> keep) {
    ListWalk walk;
    if (!startsPlainly(bytes)) return walk;
    NumberLiterals literals;
    Walker walker(bytes, literals);
    if (!walker.take('[')) return walk;  // not a list: the exact parser words it
    if (!walker.take(']')) {
        for (;;) {
            Json element;
            // The list itself is one level of nesting.
            const bool read = keep.empty() ? walker.value(element, false, 1) : walker.projectedObject(element, keep, 1);
            if (!read) return walk;
            auto status = onElement(element, literals);
            // The literals are filed under addresses inside element, which is gone after this
            // round. The handler has to use both during its call.
            literals.clear();
            // Counted before the status is tested, so the element whose handler failed is
            // included.
            ++walk.delivered;
            if (!status) {
                walk.outcome = ListWalk::Outcome::HandlerFailed;
                walk.error = status.error();
                return walk;
            }
            if (walker.take(',')) continue;
            if (walker.take(']')) break;
            return walk;
        }
    }
    walker.skipSpace();
    if (!walker.atEnd()) return walk;
    walk.outcome = ListWalk::Outcome::Done;
    return walk;
}

bool forEachRawElement(std::string_view bytes, std::span<const std::string_view> keep,
                       const RawElementHandler& onElement) {
    if (!startsPlainly(bytes)) return false;
    NumberLiterals literals;
    Walker walker(bytes, literals);
    if (!walker.take('[')) return false;
    // One slot per name in keep, reused for all elements. The views in it point into bytes, but
    // the slots themselves are overwritten by the next element, so a handler copies the slots it
    // wants to keep.
    std::vector<RawMember> members(keep.size());
    if (!walker.take(']')) {
        for (;;) {
            if (!walker.rawObject(keep, members) || !onElement(members)) return false;
            if (walker.take(',')) continue;
            if (walker.take(']')) break;
            return false;
        }
    }
    walker.skipSpace();
    return walker.atEnd();
}

}  // namespace vk::json::quick
