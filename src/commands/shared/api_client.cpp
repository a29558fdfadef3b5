/*
 * Turns the global flags and the configuration into a client ready to send requests.
 * newAPIClient() resolves the settings, stops on a missing endpoint or namespace, and wraps the
 * context's transport in the tracer before the client takes it over. getAnswer() builds such a
 * client for a single GET, while namedPath() needs no context and only assembles the path.
 */
#include "commands/shared/api_client.h"

#include "client/trace.h"
#include "client/url.h"
#include "config/config.h"
#include "json/credentials.h"
#include "text/controls.h"
#include "text/text.h"

namespace vk::commands {

// An empty flag counts as not given, so the configured value is used in its place. The fields may
// still be empty on return; newAPIClient() checks the two it requires.
Result<APISettings> resolvedAPISettings(const Context& ctx) {
    auto cfg = config::Load(ctx.getenv);
    if (!cfg) return wrap("failed to load config", cfg.error());
    // Moves out of the local cfg, so each configuration field may be picked only once.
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
    // VELKARION_DEBUG traces the requests on standard error, credentials
    // masked: the key in headers and URLs, and every credential a JSON body
    // holds (a connector's headers, tokens, client secrets, passwords).
    // On a terminal a body that is not JSON (which the masker re-encodes with
    // its controls escaped) shows its control characters too.
    const bool errorTerminal = ctx.isErrorTerminal && ctx.isErrorTerminal();
    // Masking runs first, on the body as it was sent or received, and the controls are made
    // visible in its result. errorTerminal is captured by value because the transport keeps this
    // function after newAPIClient() has returned.
    auto maskBody = [errorTerminal](std::string_view body) {
        std::string shown = json::maskCredentials(body, config::maskAPIKey);
        return errorTerminal ? text::showControls(shown, text::KeptControls::LineFeedsAndTabs) : shown;
    };
    auto transport = http::newTracingTransport(ctx.makeTransport(),
                                               http::parseTraceLevel(ctx.getenv(std::string(http::kTraceVariable))),
                                               ctx.err, config::maskAPIKey, maskBody);
    auto api = std::make_unique<client::Client>(std::move(settings.endpoint), std::move(settings.apiKey),
                                                std::move(settings.ns), std::move(transport));
    // This is the starting limit; a caller may change it between requests, as runWait does before
    // each poll.
    api->setTimeout(ctx.requestTimeout);
    api->setKeyMask(config::maskAPIKey);
    return api;
}

Result<std::string> getAnswer(Context& ctx, std::string_view path, const client::Values& query) {
    VK_TRY_ASSIGN(api, newAPIClient(ctx));
    return api->GetWithQuery(path, query);
}

Result<std::string> namedPath(std::string_view prefix, std::initializer_list<std::string_view> names,
                              std::string_view suffix) {
    std::string path(prefix);
    bool first = true;
    for (std::string_view name : names) {
        // Dots are ordinary characters in a URL, so escaping would leave "." and ".." to act as
        // path steps, and an empty name would leave an empty segment.
        if (name.empty() || name == "." || name == "..")
            return fail("invalid name " + text::quote(name) + ": it cannot name a resource in a request path");
        // The slash goes only between names, so the prefix brings its own: "/runs/" with "a/b" and
        // "c" and the suffix "/events" gives "/runs/a%2Fb/c/events".
        if (!first) path += '/';
        first = false;
        path += client::pathEscape(name);
    }
    path += suffix;
    return path;
}

}  // namespace vk::commands
