// Value parsers for flags, written to accept exactly what the usual Go
// command-line tools accept and to fail with the same messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace vk::cli {

// Integers with an optional sign and base prefix (0x10, 0o17, 010, 0b11),
// digits optionally grouped with underscores (1_000).
// Error: strconv.ParseInt: parsing "abc": invalid syntax
Result<int64_t> parseInteger(std::string_view text);

// 1, t, T, TRUE, true, True and their false counterparts.
// Error: strconv.ParseBool: parsing "x": invalid syntax
Result<bool> parseBoolean(std::string_view text);

// The first record of a comma-separated line: `a,"b,c"` -> a, b,c.
// The empty text gives no fields.
Result<std::vector<std::string>> splitCSVRecord(std::string_view text);

// A single byte in single quotes with escapes, as a shorthand flag letter
// is shown in messages: 'o', '\n'.
std::string quoteShorthand(char c);

}  // namespace vk::cli
