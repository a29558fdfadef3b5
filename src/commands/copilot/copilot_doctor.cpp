// The doctor: one line per readiness check, failing when any check fails.

#include "client/http.h"
#include "client/url.h"
#include "commands/copilot/copilot_doctor.h"
#include "commands/copilot/project_state.h"
#include "commands/shared/api_client.h"
#include "commands/shared/output.h"
#include "config/config.h"
#include "format/colour.h"
#include "format/shown_text.h"
#include "json/json_writer.h"
#include "text/text.h"

namespace vk::commands::copilot {

// The parsed value is dropped; only success or the parser's error matters. The probe and
// endpointCheck share this test, so the two cannot disagree on which endpoints are malformed.
Status checkRequestURI(std::string_view text) {
    VK_TRY(client::parseRequestURI(text));
    return ok();
}

Result<int> probeEndpointReachability(Context& ctx, std::string_view endpoint) {
    std::string_view trimmed = text::trimSpace(endpoint);
    if (trimmed.empty()) return fail("endpoint is empty");
    // An absolute path such as "/api" passes this test and is stopped by the scheme test further
    // down.
    if (auto valid = checkRequestURI(trimmed); !valid) return wrap("invalid endpoint URL", valid.error());
    std::string probed(trimmed);
    while (!probed.empty() && probed.back() == '/') probed.pop_back();
    probed.push_back('/');
    // Only HTTP can answer; an address without a scheme (an absolute path,
    // or "host:port" read as scheme and opaque part) is not guessed at.
    auto target = client::parseURL(probed);
    if (!target) return wrap("failed to prepare request", target.error());
    if (target->scheme != "http" && target->scheme != "https")
        return fail("failed to reach endpoint " + probed + ": Get " + text::quote(probed) +
                    ": unsupported protocol scheme " + text::quote(target->scheme));

    // A client of its own: no workspace or credential headers, a short limit.
    auto transport = ctx.makeTransport();
    // The address and the limit are all that is set: no headers and no body, so the answer says
    // nothing about the API key or namespace.
    http::Request request{
        .method = "GET",
        .url = probed,
        .headers = {},
        .body = std::nullopt,
        .timeout = ctx.probeTimeout,
    };
    bool readFailed = false;
    auto response = transport->send(std::move(request), &readFailed);
    if (!response) return wrap("failed to reach endpoint " + probed, response.error());
    // A 404 or 500 is a success here too, since it proves that something answered; authProbeCheck
    // is the one that judges status codes.
    return response->status;
}

namespace {

// One line of the report. Only "fail" adds to the failure count, so a report with nothing worse
// than "warn" still ends as OK. The strings are compared and printed as they are, so a new status
// needs care in runCopilotDoctor.
struct DoctorCheck {
    std::string name;
    std::string status;  // pass, warn, fail
    std::string details;
};

// Judges the form alone, without any network use. The details may hold the endpoint with its
// password, which runCopilotDoctor redacts before printing.
DoctorCheck endpointCheck(const std::string& endpoint) {
    if (endpoint.empty())
        return {"config.endpoint", "fail",
                "Endpoint is not configured. Set via 'velkarion config set endpoint <url>' or --endpoint."};
    if (auto valid = checkRequestURI(endpoint); !valid)
        return {"config.endpoint", "fail", "Endpoint is not a valid URL: " + valid.error().message};
    return {"config.endpoint", "pass", endpoint};
}

DoctorCheck namespaceCheck(const std::string& ns) {
    if (ns.empty())
        return {"config.namespace", "fail",
                "Namespace is not configured. Set via 'velkarion config set namespace <name>' or --namespace."};
    return {"config.namespace", "pass", ns};
}

// A missing key is a warning, not a failure, so it cannot by itself make the doctor fail.
DoctorCheck apiKeyCheck(const std::string& key) {
    if (key.empty())
        return {"config.api_key", "warn",
                "API key is empty. Authenticated API operations may fail. Set via 'velkarion config set api-key "
                "<key>' or --api-key."};
    return {"config.api_key", "pass", config::maskAPIKey(key)};
}

DoctorCheck reachabilityCheck(Context& ctx, const std::string& endpoint) {
    auto status = probeEndpointReachability(ctx, endpoint);
    if (!status) return {"network.endpoint_reachability", "fail", status.error().message};
    std::string probed = endpoint;
    while (!probed.empty() && probed.back() == '/') probed.pop_back();
    return {"network.endpoint_reachability", "pass", "HTTP " + std::to_string(*status) + " from " + probed + "/"};
}

// Unlike the reachability probe, this sends the key and namespace through the API client, under
// the ordinary request timeout.
DoctorCheck authProbeCheck(Context& ctx, const APISettings& settings) {
    client::Client api(settings.endpoint, settings.apiKey, settings.ns, ctx.makeTransport());
    api.setKeyMask(config::maskAPIKey);
    api.setTimeout(ctx.requestTimeout);
    auto answer = api.Get("/api/tools");
    if (answer) return {"api.auth_probe", "pass", "GET /api/tools succeeded with current credentials and namespace."};
    const int status = answer.error().httpStatus;
    const std::string failed = "GET /api/tools failed: " + answer.error().message;
    // The order sorts the failures: status 0 and 5xx fail with the message itself, 401, 403 and
    // 404 fail with advice, and what remains, such as 429, only warns.
    if (status == 0 || status >= 500) return {"api.auth_probe", "fail", failed};
    if (status == 401 || status == 403)
        return {"api.auth_probe", "fail",
                "Authentication/authorization failed for GET /api/tools. Check api key and namespace."};
    if (status == 404)
        return {"api.auth_probe", "fail",
                "GET /api/tools returned 404. Verify endpoint points to Velkarion governance API."};
    return {"api.auth_probe", "warn", failed};
}

// Gives no line at all when the working directory is unknown. An unreadable state or a missing
// session is a warning, so this check cannot fail the doctor.
std::optional<DoctorCheck> sessionCheck(const Context& ctx) {
    if (ctx.workingDir.path.empty()) return std::nullopt;
    auto state = LoadProjectState(ctx.workingDir.path);
    if (!state) return DoctorCheck{"project.session_state", "warn", state.error().message};
    // The view points into state, so the id is copied into the details before state goes away. An
    // id of blanks counts as no session.
    if (std::string_view session = text::trimSpace(state->SessionID); !session.empty())
        return DoctorCheck{"project.session_state", "pass", "session_id=" + std::string(session)};
    return DoctorCheck{"project.session_state", "warn", "No active local Daravor session in this project yet."};
}

}  // namespace

// Settings that cannot be resolved end the run before any report is written.
Status runCopilotDoctor(Context& ctx) {
    VK_TRY_ASSIGN(settings, resolvedAPISettings(ctx));
    // Trimming comes first so that a value made only of blanks counts as not configured in the
    // checks and conditions below.
    settings.endpoint = std::string(text::trimSpace(settings.endpoint));
    settings.apiKey = std::string(text::trimSpace(settings.apiKey));
    settings.ns = std::string(text::trimSpace(settings.ns));

    std::vector<DoctorCheck> checks;
    checks.push_back(endpointCheck(settings.endpoint));
    checks.push_back(namespaceCheck(settings.ns));
    checks.push_back(apiKeyCheck(settings.apiKey));
    // The condition is presence, not validity: a malformed endpoint therefore gives two failures,
    // config.endpoint and network.endpoint_reachability.
    if (!settings.endpoint.empty()) checks.push_back(reachabilityCheck(ctx, settings.endpoint));
    // With any of the three settings empty the auth probe has no line, rather than a failing one.
    if (!settings.endpoint.empty() && !settings.ns.empty() && !settings.apiKey.empty())
        checks.push_back(authProbeCheck(ctx, settings));
    if (auto session = sessionCheck(ctx)) checks.push_back(std::move(*session));

    int failures = 0;
    // Runs before either form of output, so JSON and text both get the cleaned details.
    for (auto& c : checks) {
        failures += c.status == "fail" ? 1 : 0;
        // The endpoint's password is not shown, nor the key where it is
        // echoed or is the endpoint's user name.
        c.details = client::redactPasswords(c.details);
        text::replaceAll(c.details, settings.apiKey, config::maskAPIKey(settings.apiKey));
    }

    if (isJSONOutput(ctx)) {
        std::string out;
        json::JsonWriter w(out);
        w.beginObject();
        w.key("checks");
        w.beginArray();
        for (const auto& c : checks) {
            w.beginObject();
            w.key("name");
            w.string(c.name);
            w.key("status");
            w.string(c.status);
            w.key("details");
            w.string(c.details);
            w.endObject();
        }
        w.endArray();
        w.key("failures");
        w.integer(failures);
        w.key("ok");
        w.boolean(failures == 0);
        w.endObject();
        ctx.out << out << "\n";
    } else {
        ctx.out << "Velkarion Daravor doctor\n";
        const format::Colours colours(ctx.out);
        for (const auto& c : checks)
            ctx.out << "- [" << colours.paint(text::toUpper(c.status), format::checkColour(c.status)) << "] " << c.name
                    << ": " << format::ShownText(ctx.out).line(c.details) << "\n";
        if (failures == 0) {
            ctx.out << "Doctor result: OK\n";
        } else {
            ctx.out << "Doctor result: " << failures << " failing checks\n";
        }
    }
    // The failure is returned after the whole report is out, in JSON mode as well, so a caller
    // gets both the details and a failed command.
    if (failures > 0) return fail("doctor found " + std::to_string(failures) + " failing checks");
    return ok();
}

}  // namespace vk::commands::copilot
