// velkarion starter-kit: asks the platform to seed the workspace.
#include <string_view>

#include "commands/commands.h"
#include "commands/shared/api_client.h"
#include "commands/shared/command_binding.h"
#include "commands/shared/output.h"
#include "format/go_format.h"
#include "format/shown_text.h"
#include "json/parse.h"

namespace vk::commands {

namespace {

// Posts a request without a body to the seeding endpoint and reports the result. A failure to
// build the client or to post returns early, so success is printed only after the platform has
// answered. With JSON output the body goes out unparsed; otherwise the summary lines follow.
Status runStarterKit(Context& ctx, const NoOptions&, const cli::Args&) {
    VK_TRY_ASSIGN(api, newAPIClient(ctx));
    VK_TRY_ASSIGN(body, api->Post("/api/starter-kit", std::nullopt));
    if (isJSONOutput(ctx)) {
        printRawBody(ctx, body);
        return ok();
    }
    ctx.out << "Starter kit seeded successfully.\n";
    // The summary is a courtesy: an answer that is not an object shows none.
    auto answer = json::parseValue(body);
    if (!answer || !json::isObject(answer->get())) return ok();
    static constexpr std::pair<std::string_view, std::string_view> kSummary[] = {
        {"Tools created:           ", "tools_created"},
        {"Model providers created:  ", "model_providers_created"},
        {"Message: ", "message"},
    };
    // Lines come in table order, and a key the answer lacks is skipped without a message.
    // ShownText is tied to ctx.out because Execute sets on that stream whether control characters
    // are made visible.
    for (const auto& [label, key] : kSummary) {
        if (const Json* value = json::member(answer->get(), key))
            ctx.out << label << format::ShownText(ctx.out).value(format::formatValue(*value)) << '\n';
    }
    return ok();
}

}  // namespace

CommandPtr newStarterKitCmd() {
    auto cmd = std::make_unique<cli::Command>("starter-kit",
                                              "Seed the platform with starter resources (echo-tool, playground-llm)");
    bindCommand(*cmd, runStarterKit);
    return cmd;
}

}  // namespace vk::commands
