/*
 * Appends JSON text to a string owned by the caller, piece by piece as the JsonWriter methods are
 * called. Keys and values first pass through beforeValue(), which uses stack_ and afterKey_ to
 * decide on commas and line breaks. The caller must pair each begin with its end and follow each
 * key with one value, as the writer does not check this. value() walks a generic tree through
 * those same methods, and the free helpers write single record members.
 */
#include "json/json_writer.h"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "format/float_text.h"
#include "format/go_format.h"
#include "text/utf8.h"

namespace vk::json {
namespace {

constexpr char kLowerHex[] = "0123456789abcdef";

// Bytes that a JSON text carries unchanged: printable ASCII except the
// quote, the backslash and the HTML-sensitive <, > and &.
constexpr bool isPlainByte(unsigned char c) {
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

void appendUnicodeEscape(std::string& out, unsigned value) {
    out.append("\\u");
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kLowerHex[(value >> shift) & 0xF]);
}

double numberOf(const Json& v) {
    // Unsigned goes first because is_number_integer() is also true for unsigned values, and
    // reading a large one as int64_t would turn it negative.
    if (v.is_number_unsigned()) return static_cast<double>(v.get<uint64_t>());
    if (v.is_number_integer()) return static_cast<double>(v.get<int64_t>());
    return v.get<double>();
}

}  // namespace

// Copies in runs: bytes from start up to i are pending and are flushed when something needs
// escaping. For a<b, "a" is flushed at the <, the escape is written, and "b" goes out with the
// final append.
void appendJsonString(std::string& out, std::string_view text) {
    out.push_back('"');
    size_t start = 0;  // first byte not yet copied
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (isPlainByte(c)) {
            ++i;
            continue;
        }
        if (c < 0x80) {
            out.append(text, start, i - start);
            switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\b': out.append("\\b"); break;
            case '\f': out.append("\\f"); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '\t': out.append("\\t"); break;
            default: appendUnicodeEscape(out, c); break;  // other controls, <, >, &
            }
            start = ++i;
            continue;
        }
        const auto r = text::utf8::decode(text, i);
        // U+2028 and U+2029 are valid in JSON strings but count as line terminators in JavaScript,
        // so they are escaped too.
        if (r.value == text::utf8::kInvalid || r.value == 0x2028 || r.value == 0x2029) {
            out.append(text, start, i - start);
            // A byte that is not valid UTF-8 becomes U+FFFD, escaped the way Go's encoder writes it.
            appendUnicodeEscape(out, r.value == text::utf8::kInvalid ? 0xFFFDu : static_cast<unsigned>(r.value));
            i += r.size;
            start = i;
            continue;
        }
        // A valid multi-byte character joins the pending run and is later copied unchanged.
        i += r.size;
    }
    out.append(text, start, text.size() - start);
    out.push_back('"');
}

void appendJsonNumber(std::string& out, double value) {
    if (!std::isfinite(value)) {
        // JSON has no form for these; callers never hand them over.
        out.append("null");
        return;
    }
    const double magnitude = std::fabs(value);
    const format::Decimal d = format::shortestDecimal(value);
    // Zero needs its own test, being below the lower bound. 1e20 is written in plain form, 1e21
    // with an exponent.
    if (magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21)) {
        format::appendPlainForm(out, d);
        return;
    }
    // Marks where this number begins, so the length test below cannot be met by text already in
    // out.
    const size_t from = out.size();
    format::appendExponentForm(out, d);
    const size_t n = out.size() - from;
    if (n >= 4 && out[out.size() - 4] == 'e' && out[out.size() - 3] == '-' && out[out.size() - 2] == '0') {
        // e-07 becomes e-7, as Go writes it.
        out.erase(out.size() - 2, 1);
    }
}

// Keeps a reference to out, which must outlive the writer; existing content stays in front.
JsonWriter::JsonWriter(std::string& out, int indent) : out_(out), indent_(indent) {}

void JsonWriter::newline() {
    if (indent_ <= 0) return;
    out_.push_back('\n');
    // Depth is taken from stack_, so callers push or pop before calling: two open containers at
    // indent 2 give four blanks.
    out_.append(stack_.size() * static_cast<size_t>(indent_), ' ');
}

void JsonWriter::beforeValue() {
    // key() has already placed the comma and line break for this member, so its value follows
    // directly.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (stack_.empty()) return;
    Level& level = stack_.back();
    if (!level.empty) out_.push_back(',');
    level.empty = false;
    newline();
}

void JsonWriter::beginObject() {
    beforeValue();
    out_.push_back('{');
    // Pushed after beforeValue(), which must place the separator at the parent's level.
    stack_.push_back({true, true});
}

void JsonWriter::endObject() {
    // Emptiness is read before the pop, and the line break written after it, so the brace lines up
    // with the parent's indentation while an empty object stays {}.
    const bool wasEmpty = stack_.empty() || stack_.back().empty;
    if (!stack_.empty()) stack_.pop_back();
    if (!wasEmpty) newline();
    out_.push_back('}');
}

void JsonWriter::beginArray() {
    beforeValue();
    out_.push_back('[');
    stack_.push_back({false, true});
}

void JsonWriter::endArray() {
    const bool wasEmpty = stack_.empty() || stack_.back().empty;
    if (!stack_.empty()) stack_.pop_back();
    if (!wasEmpty) newline();
    out_.push_back(']');
}

void JsonWriter::key(std::string_view name) {
    beforeValue();
    appendJsonString(out_, name);
    out_.push_back(':');
    if (indent_ > 0) out_.push_back(' ');
    // Set last, as beforeValue() above would otherwise take the key itself for a member's value
    // and omit its comma.
    afterKey_ = true;
}

void JsonWriter::string(std::string_view text) {
    beforeValue();
    appendJsonString(out_, text);
}

void JsonWriter::number(double value) {
    beforeValue();
    appendJsonNumber(out_, value);
}

void JsonWriter::integer(int64_t value) {
    beforeValue();
    // The longest int64_t, -9223372036854775808, takes 20 characters; to_chars adds no terminator,
    // so res.ptr marks the end.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, res.ptr);
}

void JsonWriter::boolean(bool value) {
    beforeValue();
    out_.append(value ? "true" : "false");
}

void JsonWriter::null() {
    beforeValue();
    out_.append("null");
}

// The text goes in as given, neither checked nor re-indented to the current depth.
void JsonWriter::raw(std::string_view json) {
    beforeValue();
    out_.append(json);
}

// Calls itself for every element, so call depth grows with the nesting of v.
void JsonWriter::value(const Json& v) {
    switch (v.type()) {
    case Json::value_t::object:
        // std::map keeps the keys in ascending byte order.
        beginObject();
        for (const auto& [k, element] : v.items()) {
            key(k);
            value(element);
        }
        endObject();
        break;
    case Json::value_t::array:
        beginArray();
        for (const auto& element : v) value(element);
        endArray();
        break;
    case Json::value_t::string:
        string(v.get_ref<const std::string&>());
        break;
    case Json::value_t::boolean:
        boolean(v.get<bool>());
        break;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        // Integers also go through double here, so beyond 2^53 digits may change: 9007199254740993
        // is written as 9007199254740992. Use integer() for exact output.
        number(numberOf(v));
        break;
    case Json::value_t::null:
    case Json::value_t::binary:
    case Json::value_t::discarded:
        null();
        break;
    }
}

void writeText(JsonWriter& w, std::string_view key, std::string_view value) {
    w.key(key);
    w.string(value);
}

void writeOptionalText(JsonWriter& w, std::string_view key, std::string_view value) {
    if (!value.empty()) writeText(w, key, value);
}

void writeTextArray(JsonWriter& w, const std::vector<std::string>& items) {
    w.beginArray();
    for (const auto& item : items) w.string(item);
    w.endArray();
}

void writeTextList(JsonWriter& w, std::string_view key, const std::vector<std::string>& items) {
    w.key(key);
    writeTextArray(w, items);
}

void writeOptionalTextList(JsonWriter& w, std::string_view key, const std::vector<std::string>& items) {
    if (!items.empty()) writeTextList(w, key, items);
}

// Presence decides, not content: an empty text that is present is still written, unlike with
// writeOptionalText. The overloads below likewise write a present 0 or false.
void writeIfPresent(JsonWriter& w, std::string_view key, const std::optional<std::string>& value) {
    if (value) writeText(w, key, *value);
}

void writeIfPresent(JsonWriter& w, std::string_view key, const std::optional<int64_t>& value) {
    if (!value) return;
    w.key(key);
    w.integer(*value);
}

void writeIfPresent(JsonWriter& w, std::string_view key, const std::optional<bool>& value) {
    if (!value) return;
    w.key(key);
    w.boolean(*value);
}

std::string toJson(const Json& v, int indent) {
    std::string out;
    JsonWriter writer(out, indent);
    writer.value(v);
    return out;
}

// Searches depth first and stops at the first hit; integers cannot be NaN or infinite, so they are
// passed over. Such a value would otherwise go unnoticed, as appendJsonNumber writes it as null.
std::optional<std::string> unsupportedValue(const Json& v) {
    if (v.is_number_float()) {
        const double x = v.get<double>();
        if (!std::isfinite(x)) return "json: unsupported value: " + format::formatFloat(x);
        return std::nullopt;
    }
    if (v.is_structured()) {
        for (const auto& element : v) {
            if (auto bad = unsupportedValue(element)) return bad;
        }
    }
    return std::nullopt;
}

}  // namespace vk::json
