#include "format/go_format.h"

#include <unicode/uchar.h>

#include <cmath>

#include "format/float_text.h"
#include "format/utf8.h"

namespace vk::fmt {
namespace {

constexpr char kLowerHex[] = "0123456789abcdef";

// Letters, marks, numbers, punctuation, symbols and the ASCII blank.
bool isPrintable(char32_t r) {
    if (r < 0x80) return r >= 0x20 && r < 0x7F;
    constexpr uint32_t printable = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK;
    return (U_GET_GC_MASK(static_cast<UChar32>(r)) & printable) != 0;
}

void appendHexEscape(std::string& out, char kind, uint32_t value, int digits) {
    out.push_back('\\');
    out.push_back(kind);
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kLowerHex[(value >> shift) & 0xF]);
}

double numberOf(const Json& value) {
    if (value.is_number_unsigned()) return static_cast<double>(value.get<uint64_t>());
    if (value.is_number_integer()) return static_cast<double>(value.get<int64_t>());
    return value.get<double>();
}

bool isGoSpace(char32_t r) {
    switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return r >= 0x2000 && r <= 0x200A;
    }
}

}  // namespace

std::string quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (size_t i = 0; i < text.size();) {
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

std::string formatFloat(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    const Decimal d = shortestDecimal(value);
    std::string out;
    if (d.exponent < -4 || d.exponent >= 6) appendExponentForm(out, d);
    else appendPlainForm(out, d);
    return out;
}

void appendValue(std::string& out, const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        out.append("<nil>");
        break;
    case Json::value_t::boolean:
        out.append(value.get<bool>() ? "true" : "false");
        break;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        out.append(formatFloat(numberOf(value)));
        break;
    case Json::value_t::string:
        out.append(value.get_ref<const std::string&>());
        break;
    case Json::value_t::array: {
        out.push_back('[');
        bool first = true;
        for (const auto& element : value) {
            if (!first) out.push_back(' ');
            first = false;
            appendValue(out, element);
        }
        out.push_back(']');
        break;
    }
    case Json::value_t::object: {
        // nlohmann's default object is a std::map<std::string, ...>: keys are
        // already in ascending byte order.
        out.append("map[");
        bool first = true;
        for (const auto& [k, v] : value.items()) {
            if (!first) out.push_back(' ');
            first = false;
            out.append(k);
            out.push_back(':');
            appendValue(out, v);
        }
        out.push_back(']');
        break;
    }
    case Json::value_t::binary:
    case Json::value_t::discarded:
        out.append("<nil>");
        break;
    }
}

std::string formatValue(const Json& value) {
    std::string out;
    appendValue(out, value);
    return out;
}

std::string stringField(const Json& object, std::string_view key) {
    if (!object.is_object()) return "";
    auto it = object.find(key);
    if (it == object.end()) return "";
    if (it->is_string()) return it->get<std::string>();
    return formatValue(*it);
}

std::string boolWord(bool flag) { return flag ? "yes" : "no"; }

std::string emptyFallback(std::string_view value, std::string_view fallback) {
    std::string_view trimmed = trimSpace(value);
    return std::string(trimmed.empty() ? fallback : trimmed);
}

std::string_view trimSpace(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        const auto r = utf8::decode(text, begin);
        if (r.value == utf8::kInvalid || !isGoSpace(r.value)) break;
        begin += r.size;
    }
    size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last rune.
        size_t start = end - 1;
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        const auto r = utf8::decode(text, start);
        if (r.value == utf8::kInvalid || start + r.size != end) {
            break;  // an invalid byte is not white space
        }
        if (!isGoSpace(r.value)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace vk::fmt
