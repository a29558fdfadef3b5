#include "commands/shared/api_client.h"

#include "config/config.h"

namespace vk::commands {

Result<APISettings> resolvedAPISettings(const Context& ctx) {
    auto cfg = config::Load(ctx.getenv);
    if (!cfg) return wrap("failed to load config", cfg.error());
    auto pick = [](const std::string& flag, std::string& fromConfig) {
        return flag.empty() ? std::move(fromConfig) : flag;
    };
    return APISettings{
        .endpoint = pick(ctx.globals.endpoint, cfg->Endpoint),
        .apiKey = pick(ctx.globals.apiKey, cfg->APIKey),
        .ns = pick(ctx.globals.ns, cfg->Namespace),
    };
}

Result<std::unique_ptr<client::Client>> newAPIClient(Context& ctx) {
    VK_TRY_ASSIGN(settings, resolvedAPISettings(ctx));
    if (settings.endpoint.empty())
        return fail("no endpoint configured; run 'velkarion config set endpoint <url>' or use --endpoint");
    if (settings.ns.empty())
        return fail("no namespace configured; run 'velkarion config set namespace <name>' or use --namespace");
    return std::make_unique<client::Client>(std::move(settings.endpoint), std::move(settings.apiKey),
                                            std::move(settings.ns), ctx.makeTransport());
}

}  // namespace vk::commands
