// Text forms of values: quoted texts (%q), the generic value form (%v) of
// decoded JSON values, and shortest float formatting.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace vk::fmt {

using Json = nlohmann::json;

// A double-quoted text with backslash escapes (\a \b \f \n \r \t \v \\ \",
// \xNN for bytes that are not valid UTF-8, \u/\U for non-printable runes).
std::string quote(std::string_view text);

// The generic value form: <nil>, true, 3, 1e+06, [a b], map[a:1 b:2].
// Every number is taken as a 64-bit float.
std::string formatValue(const Json& value);
void appendValue(std::string& out, const Json& value);

// Shortest text that reads back to the same double, switching to exponent
// form (1e+06, 1e-05) when the decimal exponent is below -4 or is 6 or more.
std::string formatFloat(double value);

// Display text of one field of a generic object: "" when absent, the text
// itself for texts, otherwise the generic value form (so null is "<nil>").
std::string stringField(const Json& object, std::string_view key);

// "yes" or "no".
std::string boolWord(bool flag);

// The value trimmed of Unicode white space, or the fallback when nothing is left.
std::string emptyFallback(std::string_view value, std::string_view fallback);

// Removes surrounding Unicode white space.
std::string_view trimSpace(std::string_view text);

}  // namespace vk::fmt
