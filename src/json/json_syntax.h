// Checks a JSON document the way Go's encoding/json scanner does and words
// the first fault as Go does ("invalid character 'x' looking for beginning
// of value", "unexpected end of JSON input").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vk::json {

// JSON's whitespace between tokens: space, tab, line feed, carriage return.
constexpr bool isJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The message for the first syntax error, or nothing when the document is valid.
std::optional<std::string> jsonSyntaxError(std::string_view bytes);

}  // namespace vk::json
