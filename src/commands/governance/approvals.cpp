// velkarion approvals: list the workspace's access requests and approve or
// reject one.
#include "commands/governance/approvals.h"

#include <string>

#include "commands/shared/api_client.h"
#include "commands/shared/output.h"
#include "commands/shared/resource_commands.h"
#include "json/json_writer.h"
#include "text/text.h"

namespace vk::commands {

namespace {

constexpr std::string_view kOnce = "once";
constexpr std::string_view kRun = "run";
// This is the word the request carries when the user types window or ttl. The code that prints the
// confirmation never tests for it: any scope other than once or run is treated as the time window.
constexpr std::string_view kWindow = "agent_user_ttl";

// For the decision approve the path ends in the id followed by /approve. The result can be a
// failure, so both callers resolve it before they post anything.
Result<std::string> requestPath(std::string_view id, std::string_view decision) {
    return namedPath("/governance/requests/", {id}, "/" + std::string(decision));
}

Status runApprovalsList(Context& ctx, const NoOptions&, const cli::Args&) {
    VK_TRY_ASSIGN(api, newAPIClient(ctx));
    VK_TRY_ASSIGN(body, api->Get("/governance/requests"));
    // JSON output is the body as received, printed before any decoding, so fields the table has no
    // column for are kept. An empty list is printed raw here too; the "No access requests found."
    // message belongs to the table layout alone.
    if (isJSONOutput(ctx)) {
        printRawBody(ctx, body);
        return ok();
    }
    // The creation time is shown as the service wrote it.
    VK_TRY_ASSIGN(table, tableFromList(body, {{"ID", "id"},
                                              {"AGENT", "agent"},
                                              {"TOOL", "tool"},
                                              {"STATUS", "status"},
                                              {"CREATED", "created_at"}}));
    // Swapping with a temporary releases the buffer at once, whereas clear() may keep its
    // capacity.
    std::string().swap(body);  // the rows hold all that is still needed
    if (table.rowCount() == 0) {
        ctx.out << "No access requests found.\n";
        return ok();
    }
    table.render(ctx.out);
    return ok();
}

// The confirmation names what was granted.
std::string approvedLine(const std::string& id, const std::optional<approvalDecisionBody>& decision) {
    // Each return below finishes this one sentence. With scope agent_user_ttl and duration 4h it
    // ends in "approved for 4h."; with the same scope and no duration it ends in "approved for a
    // time window."
    std::string line = "Access request " + text::quote(id) + " approved";
    if (!decision) return line + ".\n";
    // Once and run can be tested ahead of the duration because normalizeApprovalScope refuses to
    // pair either of them with one.
    if (decision->Scope == kOnce) return line + " for one action.\n";
    if (decision->Scope == kRun) return line + " for the current run.\n";
    if (!decision->Duration.empty()) return line + " for " + decision->Duration + ".\n";
    return line + " for a time window.\n";
}

// Everything that can fail locally (client, scope rules, path) runs before the post, so a bad flag
// never reaches the service. The confirmation comes last and is printed only once the post has
// succeeded.
Status runApprovalsApprove(Context& ctx, const ApprovalApproveOptions& opts, const cli::Args& args) {
    // The client comes first, so a configuration error outranks a scope error.
    VK_TRY_ASSIGN(api, newAPIClient(ctx));
    // The flags arrive as typed; trimming, lower-casing and the scope rules are applied in this
    // call.
    VK_TRY_ASSIGN(decision, buildApprovalDecision(opts.scope, opts.duration));
    // Without a decision the body is still sent: the JSON value null.
    const std::string body = decision ? encodeApprovalDecision(*decision) : std::string("null");
    VK_TRY_ASSIGN(path, requestPath(args[0], "approve"));
    VK_TRY(api->Post(path, body));
    ctx.out << approvedLine(args[0], decision);
    return ok();
}

Status runApprovalsReject(Context& ctx, const NoOptions&, const cli::Args& args) {
    VK_TRY_ASSIGN(api, newAPIClient(ctx));
    VK_TRY_ASSIGN(path, requestPath(args[0], "reject"));
    // A rejection has no scope or duration to send, so it posts no body at all, unlike an
    // approval, which sends the JSON value null when there is no decision.
    VK_TRY(api->Post(path, std::nullopt));
    ctx.out << "Access request " << text::quote(args[0]) << " rejected.\n";
    return ok();
}

}  // namespace

// The duration matters here only as blank or not blank. Its text is neither returned nor checked
// for format, so buildApprovalDecision has to trim it again for itself.
Result<std::string> normalizeApprovalScope(std::string_view scope, std::string_view duration) {
    const std::string normalized = text::toLower(text::trimSpace(scope));
    const bool withDuration = !text::trimSpace(duration).empty();
    // With no scope, a duration of 4h yields agent_user_ttl, while two blank values yield "",
    // which buildApprovalDecision turns into no decision.
    if (normalized.empty()) return std::string(withDuration ? kWindow : "");
    if (normalized == kOnce || normalized == kRun) {
        if (withDuration) return fail("--duration can only be used with --scope window");
        return normalized;
    }
    // A window without a duration is accepted; the body then holds the scope alone.
    if (normalized == "window" || normalized == "ttl" || normalized == kWindow) return std::string(kWindow);
    return fail("invalid approval scope " + text::quote(normalized) + " (expected once, run, or window)");
}

Result<std::optional<approvalDecisionBody>> buildApprovalDecision(std::string_view scope, std::string_view duration) {
    VK_TRY_ASSIGN(normalized, normalizeApprovalScope(scope, duration));
    std::string trimmedDuration(text::trimSpace(duration));
    // A duration that is not blank has by now either produced a scope or failed, so an empty scope
    // goes together with an empty duration.
    if (normalized.empty() && trimmedDuration.empty()) return std::optional<approvalDecisionBody>();
    return std::optional<approvalDecisionBody>(
        approvalDecisionBody{.Scope = std::move(normalized), .Duration = std::move(trimmedDuration)});
}

std::string encodeApprovalDecision(const approvalDecisionBody& decision) {
    std::string out;
    json::JsonWriter w(out);
    w.beginObject();
    if (!decision.Scope.empty()) {
        w.key("scope");
        w.string(decision.Scope);
    }
    if (!decision.Duration.empty()) {
        w.key("duration");
        w.string(decision.Duration);
    }
    w.endObject();
    return out;
}

CommandPtr newApprovalsApproveCmd(RunFunc<ApprovalApproveOptions> runF) {
    // The rule of exactly one argument is what lets the run function read args[0] without checking
    // the count; reject relies on the same rule.
    return newLeafCmd<ApprovalApproveOptions>(
        "approve <id>", "Approve an access request", cli::ArgRule::exactly(1),
        [](cli::FlagSet& f, ApprovalApproveOptions& opts) {
            // Both flags default to the empty string, and an empty value counts as not given, so
            // an empty --scope behaves like leaving the flag out.
            f.text("scope", 0, &opts.scope, "", "Approval scope: once, run, or window");
            f.text("duration", 0, &opts.duration, "", "Approval duration for window scope (for example 1h or 4h)");
        },
        runApprovalsApprove, std::move(runF));
}

void addApprovalsCommands(cli::Command& group) {
    group.add(newLeafCmd("list", "List access requests", cli::ArgRule::none(), runApprovalsList));
    group.add(newApprovalsApproveCmd());
    group.add(newLeafCmd("reject <id>", "Reject an access request", cli::ArgRule::exactly(1), runApprovalsReject));
}

}  // namespace vk::commands
