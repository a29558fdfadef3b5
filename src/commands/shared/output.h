// Choosing between the human form and JSON, and the two JSON printers.
#pragma once

#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "json/json_writer.h"

namespace vk::commands {

// JSON output only when --output is exactly "json".
bool isJSONOutput(const Context& ctx);

// Printers for what a command computes itself (exports, plans, records
// built from several answers).
// Writes the value as compact JSON and a line break.
Status printJSONValue(Context& ctx, const Json& value);
// Writes the value indented by two blanks and a line break.
Status printIndentedJSONValue(Context& ctx, const Json& value);
// Writes an answer body exactly as received, then a line break.
void printRawBody(Context& ctx, std::string_view body);

}  // namespace vk::commands
