// Text forms of values: the generic value form (%v) of decoded JSON values,
// shortest float formatting and the small display helpers.
#pragma once

#include <string>
#include <string_view>

#include "json/value.h"

namespace vk::format {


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

// Small formatters for the detail views of the governance resources.
// "yes" or "no".
std::string boolWord(bool flag);

// The value trimmed of Unicode white space, or the fallback when nothing is left.
std::string emptyFallback(std::string_view value, std::string_view fallback);

}  // namespace vk::format
