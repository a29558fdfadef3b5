// velkarion policies: list, get, apply, delete and translate the workspace's
// policies.
#include <string>

#include "commands/commands.h"
#include "commands/governance/policies.h"
#include "commands/shared/api_client.h"
#include "commands/shared/command_binding.h"
#include "commands/shared/detail_view.h"
#include "commands/shared/output.h"
#include "commands/shared/show_answer.h"
#include "format/colour.h"
#include "format/go_format.h"
#include "format/shown_text.h"
#include "format/table.h"
#include "text/text.h"

namespace vk::commands {

namespace {

// Shared by get, apply and delete. The name may not yield a path, so the result is unwrapped
// before a request is made.
Result<std::string> policyPath(std::string_view name) { return namedPath("/api/policies/", {name}); }

Status runPoliciesList(Context& ctx, const NoOptions&, const cli::Args&) {
    return showListAnswer(ctx, "/api/policies", decodePolicyList, "No policies found.",
                          {"NAME", "READY", "RULES", "APPROVALS", "USED BY"}, [](const cliPolicyResponse& p) {
                              // The cells follow the headings by position. The last three are
                              // counts, not contents: a policy with two rules, one approval route
                              // and no users ends in 2, 1, 0. The column number given with the
                              // readiness colour counts from 0, so 1 means READY and has to change
                              // if that column moves.
                              return TableRow{p.Name, format::boolWord(p.Status.Ready),
                                              std::to_string(p.Spec.ruleCount()),
                                              std::to_string(p.Spec.Approvals.size()), std::to_string(p.UsedBy.size())};
                          },
                          {{1, format::readinessColour}});
}

// Writes the detail view first, then the numbered lists, which are gathered in one string. The
// "Policy rules:" heading appears even for a policy without rules, while "Approval routes:" needs
// at least one route.
void printPolicy(std::ostream& out, const cliPolicyResponse& policy) {
    std::vector<std::string> usedBy;
    // Only the names of the users are shown; their namespaces are dropped.
    for (const auto& usage : policy.UsedBy) usedBy.push_back(usage.Name);
    DetailView()
        .valuesFrom(13)
        .line("Name", policy.Name)
        .line("Namespace", policy.Namespace)
        .line("Ready", format::boolWord(policy.Status.Ready), format::readinessColour)
        .optional("Status", policy.Status.Message)
        .lineIf(!policy.UsedBy.empty(), "Used by", text::join(usedBy, ", "))
        .write(out);
    // The rules and routes are numbered items, each on one line.
    const format::ShownText shown(out);
    // Texts that come from the policy pass through here before they are joined to the program's
    // own numbers, brackets and labels.
    auto item = [&shown](std::string_view text) { return shown.line(text); };
    std::string lists = "\nPolicy rules:\n";
    // The rule list is optional, so it is tested before it is dereferenced. An absent list and an
    // empty one print the same.
    if (policy.Spec.Policies) {
        size_t n = 0;
        for (const auto& rule : *policy.Spec.Policies) {
            // Each later part brings its own leading space and is skipped when empty, so no gaps
            // appear. Permission allow with operations read and write, resource db and tag prod
            // gives "  1. allow read,write db [tags: prod]".
            lists += "  " + std::to_string(++n) + ". " + item(rule.Permission);
            if (!rule.Operations.empty()) lists += " " + item(text::join(rule.Operations, ","));
            if (!rule.Resource.empty()) lists += " " + item(rule.Resource);
            if (!rule.Tags.empty()) lists += " [tags: " + item(text::join(rule.Tags, ", ")) + "]";
            lists += "\n";
        }
    }
    if (!policy.Spec.Approvals.empty()) {
        lists += "\nApproval routes:\n";
        size_t n = 0;
        for (const auto& route : policy.Spec.Approvals) {
            ++n;
            const std::string name = route.Name.empty() ? "approval-" + std::to_string(n) : route.Name;
            // Groups may be absent, which prints like an empty list: nothing follows "groups:".
            const std::string groups =
                route.Approvers.Groups ? text::join(*route.Approvers.Groups, ", ") : std::string();
            lists += "  " + std::to_string(n) + ". " + item(name) + " -> groups: " + item(groups) + "\n";
        }
    }
    out << lists;
}

// The path is built from the single argument that the registration guarantees, and printPolicy
// runs on the decoded answer.
Status runPoliciesGet(Context& ctx, const NoOptions&, const cli::Args& args) {
    VK_TRY_ASSIGN(api, newAPIClient(ctx));
    VK_TRY_ASSIGN(path, policyPath(args[0]));
    VK_TRY_ASSIGN(body, api->Get(path));
    return showAnswer(ctx, body, decodePolicyResponse,
                      [&](const cliPolicyResponse& policy) { printPolicy(ctx.out, policy); });
}

// The name is the one the request used, but both counts come from the server's answer, so they
// reflect the policy it returned and not the file.
Status printAppliedPolicy(Context& ctx, const std::string& name, std::string_view verb, std::string_view body) {
    return showAnswer(ctx, body, decodePolicyResponse, [&](const cliPolicyResponse& policy) {
        ctx.out << "Policy " << text::quote(name) << " " << verb << ".\n"
                << "Rules: " << policy.Spec.ruleCount() << ", approvals: " << policy.Spec.Approvals.size() << "\n";
    });
}

Status runPoliciesApply(Context& ctx, const PolicyApplyOptions& opts, const cli::Args&) {
    // Whitespace alone counts as a missing flag. Loading and encoding follow before any client
    // exists, so a faulty file never leads to a request.
    if (text::trimSpace(opts.file).empty()) return fail("--file is required");
    VK_TRY_ASSIGN(request, loadPolicyApplyRequest(opts.file, opts.name));
    const std::string body = encodePolicyApplyRequest(request);

    VK_TRY_ASSIGN(path, policyPath(request.Name));
    VK_TRY_ASSIGN(api, newAPIClient(ctx));
    // The probe decides the verb: only a missing policy (404) is created;
    // any other failure stops before anything is written.
    VK_TRY_ASSIGN(exists, api->Exists(path));
    // An update addresses the policy by its path, while a creation goes to the collection and
    // names the policy only in the body. The same flag later picks the verb, so the message
    // matches the request that was sent.
    auto answer = exists ? api->Put(path, body) : api->Post("/api/policies", body);
    // Both calls leave their result in one variable, so the error is handed on here unchanged;
    // below this line the answer holds a body.
    if (!answer) return std::unexpected(answer.error());
    return printAppliedPolicy(ctx, request.Name, exists ? "updated" : "created", *answer);
}

// A failed delete returns before the message, so "deleted" is printed only after success.
Status runPoliciesDelete(Context& ctx, const NoOptions&, const cli::Args& args) {
    VK_TRY_ASSIGN(path, policyPath(args[0]));
    VK_TRY_ASSIGN(api, newAPIClient(ctx));
    VK_TRY(api->Delete(path));
    ctx.out << "Policy " << text::quote(args[0]) << " deleted.\n";
    return ok();
}

Status runPoliciesTranslate(Context& ctx, const PolicyTranslateOptions& opts, const cli::Args&) {
    // Trimming serves this test alone; the description is sent exactly as it was typed, outer
    // spaces included.
    if (text::trimSpace(opts.from).empty()) return fail("--from is required");
    VK_TRY_ASSIGN(api, newAPIClient(ctx));
    std::string body;
    // The description is free text that may hold quotes or line breaks, so the body is built by
    // the JSON writer and not by joining strings.
    json::JsonWriter w(body);
    w.beginObject();
    w.key("text");
    w.string(opts.from);
    w.endObject();
    VK_TRY_ASSIGN(answer, api->Post("/api/policies/translate", body));
    // The generated rules are only displayed. To put them into force they have to be written to a
    // file and applied.
    return showAnswer(ctx, answer, decodeTranslatePolicyResponse, [&](const auto& translated) {
        printListTable(ctx.out, translated.Rules, "No rules generated.", {"PERMISSION", "OPERATIONS", "RESOURCE", "TAGS"},
                       [](const cliPolicyRule& rule) {
                           return TableRow{rule.Permission, text::join(rule.Operations, ", "), rule.Resource,
                                           text::join(rule.Tags, ", ")};
                       });
    });
}

}  // namespace

// The name flag ends up as the loader's override. A file that holds only a spec has no other
// source for its name, so the flag is needed there.
CommandPtr newPoliciesApplyCmd(RunFunc<PolicyApplyOptions> runF) {
    return newLeafCmd<PolicyApplyOptions>(
        "apply -f <file>", "Create or update a policy from YAML or JSON", cli::ArgRule::none(),
        [](cli::FlagSet& f, PolicyApplyOptions& opts) {
            f.text("file", 'f', &opts.file, "", "Policy YAML or JSON file").takesPath = true;
            f.text("name", 0, &opts.name, "",
                   "Override the policy name (required when the file contains only a raw spec)");
        },
        runPoliciesApply, std::move(runF));
}

// The flag defaults to an empty text, which the handler refuses, so leaving it out and giving it
// blank end in the same error.
CommandPtr newPoliciesTranslateCmd(RunFunc<PolicyTranslateOptions> runF) {
    return newLeafCmd<PolicyTranslateOptions>(
        "translate --from <text>", "Translate natural language into policy rules", cli::ArgRule::none(),
        [](cli::FlagSet& f, PolicyTranslateOptions& opts) {
            f.text("from", 0, &opts.from, "", "Natural-language policy description");
        },
        runPoliciesTranslate, std::move(runF));
}

// Get and delete read args[0] unchecked and depend on the rule of exactly one argument set here.
// Apply and translate take their input from flags alone and accept no arguments.
void addPoliciesCommands(cli::Command& group) {
    group.add(newLeafCmd("list", "List policies in the current workspace", cli::ArgRule::none(), runPoliciesList));
    group.add(newLeafCmd("get <name>", "Get a policy and its usage details", cli::ArgRule::exactly(1), runPoliciesGet));
    group.add(newPoliciesApplyCmd());
    group.add(newLeafCmd("delete <name>", "Delete a policy", cli::ArgRule::exactly(1), runPoliciesDelete));
    group.add(newPoliciesTranslateCmd());
}

}  // namespace vk::commands
