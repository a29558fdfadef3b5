// velkarion action validate|apply: sends an action plan file to the
// platform, which checks or carries out its actions, and prints the outcome
// of each action.
#include <string>

#include "commands/shared/api_client.h"
#include "commands/shared/detail_view.h"
#include "commands/shared/output.h"
#include "commands/workspace/actions.h"
#include "files/atomic_file.h"
#include "format/go_format.h"
#include "format/shown_text.h"
#include "json/json_writer.h"
#include "json/parse.h"
#include "json/record_reader.h"
#include "json/reencode.h"
#include "text/text.h"

namespace vk::commands {

namespace {

using json::FieldReader;

// Each VK_TRY returns at the first field that fails, so the order of the reads decides which error
// is reported, and the payload may then be partly filled.
Status readValidateResult(const FieldReader& r, actionValidateResultPayload& out) {
    VK_TRY(r.text("id", out.ID));
    VK_TRY(r.text("type", out.Type));
    VK_TRY(r.text("idempotency_key", out.IdempotencyKey));
    VK_TRY(r.boolean("valid", out.Valid));
    VK_TRY(r.textList("errors", out.Errors));
    return r.text("resource_ref", out.ResourceRef);
}

// Reads the plan's own fields first, then has readValidateResult fill one payload for each element
// of results.
Status readValidateResponse(const FieldReader& r, actionValidateResponsePayload& out) {
    VK_TRY(r.text("plan_id", out.PlanID));
    VK_TRY(r.text("namespace", out.Namespace));
    VK_TRY(r.boolean("valid", out.Valid));
    return json::readRecordList(r, "results", "commands.actionValidateResultPayload", out.Results,
                                readValidateResult);
}

// Unlike a validate result, the outcome is a status text instead of a flag, and there is a single
// error text instead of a list.
Status readApplyResult(const FieldReader& r, actionApplyResultPayload& out) {
    VK_TRY(r.text("id", out.ID));
    VK_TRY(r.text("type", out.Type));
    VK_TRY(r.text("idempotency_key", out.IdempotencyKey));
    VK_TRY(r.text("status", out.Status));
    VK_TRY(r.text("resource_ref", out.ResourceRef));
    return r.text("error", out.Error);
}

// The two counts are read as sent; they are not derived from or compared with the results list.
Status readApplyResponse(const FieldReader& r, actionApplyResponsePayload& out) {
    VK_TRY(r.text("plan_id", out.PlanID));
    VK_TRY(r.text("namespace", out.Namespace));
    VK_TRY(r.boolean("applied", out.Applied));
    VK_TRY(r.integer("applied_count", out.AppliedCount));
    VK_TRY(r.integer("failed_count", out.FailedCount));
    return json::readRecordList(r, "results", "commands.actionApplyResultPayload", out.Results, readApplyResult);
}

// The per-action line: "- [OK] id (type)".
void appendResultHead(std::string& out, const format::ShownText& shown, std::string_view mark, std::string_view id,
                      std::string_view type) {
    // An empty id is replaced so the line keeps its shape: mark OK, no id and type note give "-
    // [OK] (no-id) (note)".
    out.append("- [").append(shown.line(mark)).append("] ").append(shown.line(format::emptyFallback(id, "(no-id)")));
    out.append(" (").append(shown.line(type)).append(")\n");
}

// The plan file's bytes as a generic object, with the messages of a bad file.
Result<json::Value> decodeActionPlan(const std::string& path, std::string contents) {
    auto value = json::parseGenericObject(contents);
    contents = std::string();  // the value alone from here on
    if (!value) return wrap("invalid JSON in " + text::quote(path), value.error());
    // An object without members is well-formed JSON but holds no plan, so it is refused here,
    // before any request is made.
    if (json::sizeOf(value->get()) == 0) return fail("action plan file " + text::quote(path) + " is empty");
    return std::move(*value);
}

// The plan as it is sent. Plain JSON is re-encoded in one pass over the
// file; anything else is decoded into a generic value first, which words
// what is wrong with it or repairs it as the slow path always has.
Result<std::string> readEncodedActionPlan(std::string_view given) {
    // The trimmed path is used both for reading and in the messages, so a path of blanks only
    // counts as missing.
    const std::string path(text::trimSpace(given));
    if (path.empty()) return fail("file path is required");
    auto contents = files::readFile(path);
    if (!contents) return wrap("failed to read " + text::quote(path), contents.error());
    auto fast = json::reencodeJson(*contents);
    // Only an object with members takes the short way. An empty object, a list or null is
    // encodable too, but falls through so that decodeActionPlan can decide on it. The file's text
    // is moved only after this test, as the slow path still needs it.
    if (fast && fast->kind == "object" && !fast->empty) return std::move(fast->json);
    VK_TRY_ASSIGN(plan, decodeActionPlan(path, std::move(*contents)));
    return encodeActionPlan(plan);
}

// Shared by validate and apply, which differ in the API path and in the printer. The printer is
// called only outside JSON mode; there the body goes out as received.
Status runPlan(Context& ctx, const ActionPlanOptions& opts, std::string_view path,
               Status (*print)(Context&, std::string_view)) {
    // The plan is read and encoded before the client is made, so a bad file fails without a
    // request.
    VK_TRY_ASSIGN(body, readEncodedActionPlan(opts.file));
    VK_TRY_ASSIGN(api, newAPIClient(ctx));
    VK_TRY_ASSIGN(answer, api->Post(path, std::move(body)));
    if (isJSONOutput(ctx)) {
        printRawBody(ctx, answer);
        return ok();
    }
    return print(ctx, answer);
}

Status runValidate(Context& ctx, const ActionPlanOptions& opts, const cli::Args&) {
    return runPlan(ctx, opts, "/api/actions/validate", printActionValidateResponse);
}

Status runApply(Context& ctx, const ActionPlanOptions& opts, const cli::Args&) {
    return runPlan(ctx, opts, "/api/actions/apply", printActionApplyResponse);
}

// Both commands take the same flag. It writes straight into opts.file, so opts must stay alive
// until the flags are parsed.
void bindPlanFlags(cli::FlagSet& flags, ActionPlanOptions& opts) {
    auto& file = flags.text("file", 0, &opts.file, "", "Path to action plan JSON file");
    file.required = true;
    file.takesPath = true;
}

}  // namespace

// Gives the plan as a value where readEncodedActionPlan gives text to send. The trimming and the
// messages for a missing or unreadable file are the same in both, so a change to one belongs in
// the other.
Result<json::Value> loadActionPlanFile(std::string_view given) {
    const std::string path(text::trimSpace(given));
    if (path.empty()) return fail("file path is required");
    auto contents = files::readFile(path);
    if (!contents) return wrap("failed to read " + text::quote(path), contents.error());
    return decodeActionPlan(path, std::move(*contents));
}

std::string encodeActionPlan(const json::Value& plan) { return json::toJson(plan.get()); }

// The whole body is decoded before the first write, so a bad answer prints nothing. The heading
// comes from the answer's own valid flag and is not worked out from the results: a plan marked
// valid shows VALID whatever its results say.
Status printActionValidateResponse(Context& ctx, std::string_view body) {
    actionValidateResponsePayload resp;
    auto decoded = json::decodeRecordBody(body, "commands.actionValidateResponsePayload",
                                          [&](const FieldReader& r) { return readValidateResponse(r, resp); });
    if (!decoded) return wrap("failed to decode action validate response", decoded.error());
    DetailView()
        .line("Plan", format::emptyFallback(resp.PlanID, "(none)"))
        .line("Namespace", format::emptyFallback(resp.Namespace, "(none)"))
        .line("Status", resp.Valid ? "VALID" : "INVALID")
        .write(ctx.out);
    // Tied to the same stream as the heading, so the result lines follow what that stream shows.
    // They are gathered in one string and written after the heading.
    const format::ShownText shown(ctx.out);
    std::string out;
    for (const auto& result : resp.Results) {
        appendResultHead(out, shown, result.Valid ? "OK" : "FAIL", result.ID, result.Type);
        if (!result.ResourceRef.empty()) out.append("  resource: ").append(shown.line(result.ResourceRef)).append("\n");
        // The errors share one line, so two errors a and b give "errors: a; b". An action without
        // errors gets no such line.
        if (!result.Errors.empty())
            out.append("  errors: ").append(shown.line(text::join(result.Errors, "; "))).append("\n");
    }
    ctx.out << out;
    return ok();
}

Status printActionApplyResponse(Context& ctx, std::string_view body) {
    actionApplyResponsePayload resp;
    auto decoded = json::decodeRecordBody(body, "commands.actionApplyResponsePayload",
                                          [&](const FieldReader& r) { return readApplyResponse(r, resp); });
    if (!decoded) return wrap("failed to decode action apply response", decoded.error());
    // Without the fixed column the widest label, "Namespace:" with 10 bytes, would put the values
    // at column 12. Asking for 15 pads each label to 14 bytes, so "Plan:" is followed by nine
    // blanks.
    DetailView()
        .valuesFrom(15)
        .line("Plan", format::emptyFallback(resp.PlanID, "(none)"))
        .line("Namespace", format::emptyFallback(resp.Namespace, "(none)"))
        .line("Status", resp.Applied ? "APPLIED" : "FAILED")
        .line("Applied", std::to_string(resp.AppliedCount))
        .line("Failed", std::to_string(resp.FailedCount))
        .write(ctx.out);
    const format::ShownText shown(ctx.out);
    std::string out;
    for (const auto& result : resp.Results) {
        // The mark is the service's status in capitals, so failed shows as [FAILED]; a status not
        // known here is printed the same way.
        appendResultHead(out, shown, text::toUpper(result.Status), result.ID, result.Type);
        if (!result.ResourceRef.empty()) out.append("  resource: ").append(shown.line(result.ResourceRef)).append("\n");
        if (!result.Error.empty()) out.append("  error: ").append(shown.line(result.Error)).append("\n");
    }
    ctx.out << out;
    return ok();
}

// Both commands get their own copy of runF, so it must not be moved into the first. When given, it
// stands in for the run function of both.
void addActionCommands(cli::Command& group, RunFunc<ActionPlanOptions> runF) {
    group.add(newLeafCmd<ActionPlanOptions>("validate", "Validate an action plan JSON without applying changes",
                                            cli::ArgRule::none(), bindPlanFlags, runValidate, runF));
    group.add(newLeafCmd<ActionPlanOptions>("apply", "Apply an action plan JSON through governance APIs",
                                            cli::ArgRule::none(), bindPlanFlags, runApply, runF));
}

}  // namespace vk::commands
