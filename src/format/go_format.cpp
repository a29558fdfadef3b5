/*
 * Writes decoded JSON values as display text. appendValue walks a value recursively and adds to
 * one string, with formatValue and stringField as ways into that walk. Numbers of each kind become
 * a double in numberOf and get their text from formatFloat, so integers follow the same exponent
 * rule as fractions.
 */
#include "format/go_format.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "format/float_text.h"
#include "text/text.h"

namespace vk::format {
namespace {

double numberOf(const Json& value) {
    // The unsigned test comes first because is_number_integer is true for unsigned values too, and
    // one above the int64_t range would not survive that read. Beyond 2^53 the double may round
    // the integer.
    if (value.is_number_unsigned()) return static_cast<double>(value.get<uint64_t>());
    if (value.is_number_integer()) return static_cast<double>(value.get<int64_t>());
    return value.get<double>();
}

}  // namespace

std::string formatFloat(double value) {
    // Answered here because shortestDecimal needs a finite value.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    const Decimal d = shortestDecimal(value);
    std::string out;
    // 123456 has exponent 5 and stays plain, 1000000 becomes 1e+06; 0.0001 stays plain, 0.00001
    // becomes 1e-05.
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
        // Texts go in without quotes, so ["a b"] and ["a","b"] both read [a b].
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
    // A value that is no object counts as one without the field.
    if (!object.is_object()) return "";
    auto it = object.find(key);
    if (it == object.end()) return "";
    if (it->is_string()) return it->get<std::string>();
    return formatValue(*it);
}

std::string boolWord(bool flag) { return flag ? "yes" : "no"; }

std::string emptyFallback(std::string_view value, std::string_view fallback) {
    std::string_view trimmed = text::trimSpace(value);
    // The fallback is returned as given, untrimmed.
    return std::string(trimmed.empty() ? fallback : trimmed);
}

}  // namespace vk::format
