#include "commands/shared/output.h"

#include <cmath>
#include <optional>
#include <string>

#include "format/go_format.h"

namespace vk::commands {
namespace {

// JSON has no form for NaN and the infinities; name the first one found the
// way Go's encoder does ("json: unsupported value: NaN").
std::optional<std::string> unsupportedValue(const Json& value) {
    if (value.is_number_float()) {
        const double x = value.get<double>();
        if (!std::isfinite(x)) return "json: unsupported value: " + format::formatFloat(x);
        return std::nullopt;
    }
    if (value.is_structured()) {
        for (const auto& element : value) {
            if (auto bad = unsupportedValue(element)) return bad;
        }
    }
    return std::nullopt;
}

Status print(Context& ctx, const Json& value, int indent) {
    if (auto bad = unsupportedValue(value)) return fail("failed to render json: " + *bad);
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
