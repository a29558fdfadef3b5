/*
 * Decides from the output setting whether a command speaks JSON, and writes built values as JSON
 * text or received bodies byte for byte, each followed by a line feed.
 */
#include "commands/shared/output.h"

#include <string>

namespace vk::commands {
namespace {

Status print(Context& ctx, const Json& value, int indent) {
    // Checked before rendering, so a value JSON cannot express returns an error with nothing
    // written.
    if (auto bad = json::unsupportedValue(value)) return fail("failed to render json: " + *bad);
    std::string text = json::toJson(value, indent);
    text.push_back('\n');
    ctx.out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return ok();
}

}  // namespace

bool isJSONOutput(const Context& ctx) { return ctx.globals.output == "json"; }

Status printJSONValue(Context& ctx, const Json& value) { return print(ctx, value, 0); }

Status printIndentedJSONValue(Context& ctx, const Json& value) { return print(ctx, value, 2); }

void printRawBody(Context& ctx, std::string_view body) {
    ctx.out.write(body.data(), static_cast<std::streamsize>(body.size()));
    ctx.out.put('\n');
}

}  // namespace vk::commands
