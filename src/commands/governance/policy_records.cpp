/*
 * Converts policies between JSON and records and loads a policy file into a request ready to send.
 * The readers follow the nesting of a policy, from spec to rules and approval routes to approvers
 * and delivery, and the same spec reader serves both answers and files. The writers go the other
 * way for the request body. An absent rule list, group list or delivery is kept apart from an
 * empty one, so the body can tell them apart too. A file becomes a generic document, then JSON
 * text, and only then passes through these readers.
 */
#include "commands/governance/policy_records.h"

#include "files/structured_input.h"
#include "json/json_writer.h"
#include "json/record_reader.h"
#include "text/text.h"

namespace vk::commands {

namespace {

using json::FieldReader;

// Serves the rules of a policy and those of a translation answer, so a key added here is read in
// both.
Status readRule(const FieldReader& r, cliPolicyRule& rule) {
    VK_TRY(r.text("permission", rule.Permission));
    VK_TRY(r.textList("operations", rule.Operations));
    VK_TRY(r.text("resource", rule.Resource));
    return r.textList("tags", rule.Tags);
}

Status readApprovers(const FieldReader& r, cliApprovalApprovers& approvers) {
    // Groups is set only when the key is there, which lets the writer put out [] for an empty list
    // and null for none. The local list is moved in only after it has been read without error.
    if (r.has("groups")) {
        std::vector<std::string> groups;
        VK_TRY(r.textList("groups", groups));
        approvers.Groups = std::move(groups);
    }
    return r.text("match", approvers.Match);
}

Status readDelivery(const FieldReader& r, cliApprovalDelivery& delivery) {
    VK_TRY(r.textList("connectors", delivery.Connectors));
    VK_TRY(r.text("mode", delivery.Mode));
    return r.boolean("fallbackToUI", delivery.FallbackToUI);
}

Status readApprovalRule(const FieldReader& r, cliApprovalRule& route) {
    VK_TRY(r.text("name", route.Name));
    VK_TRY(r.textList("toolIds", route.ToolIDs));
    VK_TRY(r.textList("capabilities", route.Capabilities));
    VK_TRY(r.textList("operations", route.Operations));
    VK_TRY(r.text("resource", route.Resource));
    VK_TRY(r.textList("tags", route.Tags));
    VK_TRY(r.record("approvers", "cliApprovalApprovers",
                    [&](const FieldReader& a) { return readApprovers(a, route.Approvers); }));
    VK_TRY(r.text("defaultDuration", route.DefaultDuration));
    // An empty delivery object still makes the delivery present, and it is written back as {}.
    // Without the key it stays absent and the writer leaves it out.
    if (r.has("delivery")) {
        cliApprovalDelivery delivery;
        VK_TRY(r.record("delivery", "cliApprovalDelivery",
                        [&](const FieldReader& d) { return readDelivery(d, delivery); }));
        route.Delivery = std::move(delivery);
    }
    return ok();
}

Status readPolicySpec(const FieldReader& r, cliPolicySpec& spec) {
    // The presence of the key is recorded, not just its content: an empty list yields a present,
    // empty value, and a missing key leaves the value absent.
    if (r.has("policies")) {
        std::vector<cliPolicyRule> rules;
        // Each rule is added first and then filled in place. The reference ends with the call, so
        // it does not matter that the next addition may move the elements.
        VK_TRY(r.recordList("policies", "cliPolicyRule",
                            [&](const FieldReader& f) { return readRule(f, rules.emplace_back()); }));
        spec.Policies = std::move(rules);
    }
    // Routes are appended straight to the spec, so the spec passed in must start out empty or old
    // routes would remain. Missing and empty lists both end as an empty vector here.
    return r.recordList("approvals", "cliApprovalRule",
                        [&](const FieldReader& f) { return readApprovalRule(f, spec.Approvals.emplace_back()); });
}

// Takes only the name and the spec from a request file.
Status readPolicyApplyRequest(const FieldReader& r, cliPolicyApplyRequest& request) {
    VK_TRY(r.text("name", request.Name));
    return r.record("spec", "cliPolicySpec", [&](const FieldReader& s) { return readPolicySpec(s, request.Spec); });
}

Status readStatus(const FieldReader& r, cliPolicyStatus& status) {
    VK_TRY(r.boolean("ready", status.Ready));
    return r.text("message", status.Message);
}

Status readUsage(const FieldReader& r, cliPolicyUsage& usage) {
    VK_TRY(r.text("name", usage.Name));
    return r.text("namespace", usage.Namespace);
}

Status readPolicyResponse(const FieldReader& r, cliPolicyResponse& policy) {
    VK_TRY(r.text("name", policy.Name));
    VK_TRY(r.text("namespace", policy.Namespace));
    VK_TRY(r.record("spec", "cliPolicySpec", [&](const FieldReader& s) { return readPolicySpec(s, policy.Spec); }));
    VK_TRY(r.record("status", "cliPolicyStatus", [&](const FieldReader& s) { return readStatus(s, policy.Status); }));
    // This key is spelled with an underscore, unlike toolIds or defaultDuration, and has to stay
    // so to match the answer.
    return r.recordList("used_by", "cliPolicyUsage",
                        [&](const FieldReader& u) { return readUsage(u, policy.UsedBy.emplace_back()); });
}

// The permission is written even when empty; the other keys are left out. A rule with only the
// permission allow becomes {"permission":"allow"}.
void writeRule(json::JsonWriter& w, const cliPolicyRule& rule) {
    w.beginObject();
    json::writeText(w, "permission", rule.Permission);
    json::writeOptionalTextList(w, "operations", rule.Operations);
    json::writeOptionalText(w, "resource", rule.Resource);
    json::writeOptionalTextList(w, "tags", rule.Tags);
    w.endObject();
}

// The approvers object and its groups key are written for every route, whatever they hold. A route
// with nothing set therefore becomes {"approvers":{"groups":null}}.
void writeApprovalRule(json::JsonWriter& w, const cliApprovalRule& route) {
    w.beginObject();
    json::writeOptionalText(w, "name", route.Name);
    json::writeOptionalTextList(w, "toolIds", route.ToolIDs);
    json::writeOptionalTextList(w, "capabilities", route.Capabilities);
    json::writeOptionalTextList(w, "operations", route.Operations);
    json::writeOptionalText(w, "resource", route.Resource);
    json::writeOptionalTextList(w, "tags", route.Tags);
    w.key("approvers");
    w.beginObject();
    w.key("groups");
    if (route.Approvers.Groups)
        json::writeTextArray(w, *route.Approvers.Groups);
    else
        w.null();
    json::writeOptionalText(w, "match", route.Approvers.Match);
    w.endObject();
    json::writeOptionalText(w, "defaultDuration", route.DefaultDuration);
    if (route.Delivery) {
        w.key("delivery");
        w.beginObject();
        json::writeOptionalTextList(w, "connectors", route.Delivery->Connectors);
        json::writeOptionalText(w, "mode", route.Delivery->Mode);
        // Written only when true, so a fallback of false and one that was never given look the
        // same in the body.
        if (route.Delivery->FallbackToUI) {
            w.key("fallbackToUI");
            w.boolean(true);
        }
        w.endObject();
    }
    w.endObject();
}

}  // namespace

// The name and the policies key are always written, approvals only when there are some. A request
// named x without a rule list gives {"name":"x","spec":{"policies":null}}; the loader below
// refuses such a request, so it can only come from another caller.
std::string encodePolicyApplyRequest(const cliPolicyApplyRequest& request) {
    std::string out;
    json::JsonWriter w(out);
    w.beginObject();
    json::writeText(w, "name", request.Name);
    w.key("spec");
    w.beginObject();
    w.key("policies");
    if (request.Spec.Policies) {
        w.beginArray();
        for (const auto& rule : *request.Spec.Policies) writeRule(w, rule);
        w.endArray();
    } else {
        w.null();
    }
    if (!request.Spec.Approvals.empty()) {
        w.key("approvals");
        w.beginArray();
        for (const auto& route : request.Spec.Approvals) writeApprovalRule(w, route);
        w.endArray();
    }
    w.endObject();
    w.endObject();
    return out;
}

Result<cliPolicyResponse> decodePolicyResponse(std::string_view body) {
    cliPolicyResponse policy;
    VK_TRY(json::decodeRecordBody(body, "commands.cliPolicyResponse",
                                  [&](const FieldReader& r) { return readPolicyResponse(r, policy); }));
    return policy;
}

// The list is returned only if every element was read; one bad policy fails the whole answer and
// the part already read is discarded.
Result<std::vector<cliPolicyResponse>> decodePolicyList(std::string_view body) {
    std::vector<cliPolicyResponse> policies;
    VK_TRY(json::decodeRecordList(body, "[]commands.cliPolicyResponse",
                                  [&](const FieldReader& r) { return readPolicyResponse(r, policies.emplace_back()); }));
    return policies;
}

Result<cliTranslatePolicyResponse> decodeTranslatePolicyResponse(std::string_view body) {
    cliTranslatePolicyResponse answer;
    // Only the rules are taken from the answer, through the same reader that policies use.
    VK_TRY(json::decodeRecordBody(body, "commands.cliTranslatePolicyResponse", [&](const FieldReader& r) {
        return r.recordList("rules", "cliPolicyRule",
                            [&](const FieldReader& f) { return readRule(f, answer.Rules.emplace_back()); });
    }));
    return answer;
}

// The form of the file is settled once, by its top-level spec key, and one reader then runs on it.
// The override and the two checks come last and apply to both forms.
Result<cliPolicyApplyRequest> loadPolicyApplyRequest(std::string_view path, std::string_view nameOverride) {
    // The document goes through a generic mapping and back to JSON text, so
    // YAML and JSON files are read by the same rules (the JSON reader's keys).
    json::Value document;
    // The parser reports such keys through this flag and does not fail on them, so the message can
    // be chosen below, once the form of the file is known.
    bool nonTextKeys = false;
    VK_TRY(files::decodeStructuredFile(path,
                                       files::StructuredTarget::objectAllowingNonTextKeys(document.get(), nonTextKeys)));

    cliPolicyApplyRequest request;
    // Without a top-level spec key the whole document is taken as the spec. A file with name and
    // policies side by side therefore loses its name, because the spec reader does not look for
    // one, and needs the override.
    const bool fullRequest = json::member(document.get(), "spec") != nullptr;
    // A nested YAML mapping with keys that are not text has no JSON form.
    if (nonTextKeys)
        return fail(std::string(fullRequest ? "marshal policy request" : "marshal policy spec") +
                    ": json: unsupported type: map[interface {}]interface {}");
    // Must follow the key check above, since a mapping with keys that are not text cannot be
    // turned into JSON.
    const std::string encoded = json::toJson(document.get());
    if (fullRequest) {
        auto decoded = json::decodeRecordBody(encoded, "commands.cliPolicyApplyRequest",
                                              [&](const FieldReader& r) { return readPolicyApplyRequest(r, request); });
        // The prefix tells the user which of the two forms the file was taken for, which helps
        // when a spec key is misplaced.
        if (!decoded) return wrap("decode policy request", decoded.error());
    } else {
        auto decoded = json::decodeRecordBody(encoded, "commands.cliPolicySpec",
                                              [&](const FieldReader& r) { return readPolicySpec(r, request.Spec); });
        if (!decoded) return wrap("decode policy spec", decoded.error());
    }

    // A non-blank override wins over the file's name and is stored trimmed. The file's own name is
    // only tested for being blank and otherwise stays as written.
    if (auto name = text::trimSpace(nameOverride); !name.empty()) request.Name = std::string(name);
    if (text::trimSpace(request.Name).empty())
        return fail("policy name is required; add it to the file or pass --name");
    // Approval routes do not count as rules, so a spec with routes alone is refused.
    if (request.Spec.ruleCount() == 0) return fail("policy spec must include at least one rule");
    return request;
}

}  // namespace vk::commands
