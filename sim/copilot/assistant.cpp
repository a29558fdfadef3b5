// The simulator's rule-based assistant: a handful of phrases, matched
// without regard to case, each answered from or staged against the
// simulator's own state.
#include <re2/re2.h>

#include <algorithm>
#include <string>

#include "copilot.h"
#include "workspace/workspace.h"
#include "core/ascii.h"

namespace sim {
namespace {

// Compares case as it stands, so callers pass text that is already lowercased, and lowercase
// words.
bool has(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

bool asks(const std::string& text) {
    return has(text, "list") || has(text, "which") || has(text, "what") || has(text, "show");
}

// The map is sorted by key, so the names come out in a fixed order.
std::string joinNames(const std::map<std::string, Json>& items) {
    std::string out;
    for (const auto& [name, item] : items) out.append(out.empty() ? "" : ", ").append(name);
    return out;
}

// Lines are gathered first because the heading in front of them needs the count. A run without a
// namespace or status reads as "" and does not count as failed.
std::string failingRuns(AssistantWorld& world) {
    std::string lines;
    int count = 0;
    for (const auto& run : world.runs.runs()) {
        if (run.value("namespace", "") != world.ns || run.value("status", "") != "FAILED") continue;
        ++count;
        lines += "\n- " + run.value("id", "") + " (agent " + run.value("agent_id", "") + ")";
    }
    if (count == 0) return "No failing runs in namespace " + world.ns + ".";
    return "Failing runs in namespace " + world.ns + " (" + std::to_string(count) + "):" + lines;
}

// The member pointer picks which map of the workspace to list, so tools and agents share this
// code. The lock is held while the reference into the workspace is in use.
std::string resourceList(AssistantWorld& world, const char* kind, std::map<std::string, Json> Workspace::*member) {
    std::lock_guard lock(world.resources.mu);
    const auto& items = world.resources.workspace(world.ns).*member;
    if (items.empty()) return std::string("No ") + kind + " exist in namespace " + world.ns + " yet.";
    // Capitalises the first letter and appends the rest: "tools" becomes "T" plus "ools". kind
    // must not be empty.
    return std::string(1, static_cast<char>(std::toupper(kind[0]))) + (kind + 1) + " in namespace " + world.ns +
           " (" + std::to_string(items.size()) + "): " + joinNames(items) + ".";
}

constexpr const char* kVocabulary =
    "I can answer \"list failing runs\", \"which tools exist\" and \"which agents exist\", and stage "
    "\"delete tool NAME\", \"approve request ID\" or \"deploy draft ID as NAME\" for you to confirm.";

// Stages one action after checking it against the namespace the way an
// action plan would be checked; an invalid one is explained instead.
AssistantReply stage(AssistantWorld& world, const std::vector<StagedAction>& alreadyPending, StagedAction action,
                     const std::string& what) {
    // Compares the function and parameters but not the id, since a new action arrives with an
    // empty one. The same request made twice thus points to the first.
    for (const auto& p : alreadyPending)
        if (p.function == action.function && p.params == action.params)
            return {"That is already staged as " + p.id + "; confirm or reject it.", {}};
    // The plan holds a single action, which is why the answer is read at results[0] below.
    const Json plan = {{"actions", Json::array({{{"id", "check"}, {"type", action.function}, {"params", action.params}}})}};
    Json answer;
    std::string problem;
    // A false return means that the plan as a whole could not be checked. Errors of the action
    // itself are in its result and are handled next.
    if (!validateActionPlan(world.workspace, world.resources, world.ns, plan, answer, problem))
        return {"Cannot stage " + what + ": " + problem + ".", {}};
    const Json& result = answer["results"][0];
    // A result without "valid" counts as invalid.
    if (!result.value("valid", false)) {
        std::string why;
        for (const auto& e : result.value("errors", Json::array()))
            why.append(why.empty() ? "" : "; ").append(e.get<std::string>());
        return {"Cannot stage " + what + ": " + why + ".", {}};
    }
    return {"Staged: " + what + ". Confirm it to go ahead, or reject it.", {std::move(action)}};
}

}  // namespace

// Commands are tried before questions, so a prompt that holds both is staged and not answered. The
// patterns run on the original prompt to keep the case of names, while the word tests use the
// lowercased copy.
AssistantReply respondToPrompt(const std::string& prompt, AssistantWorld& world,
                               const std::vector<StagedAction>& alreadyPending) {
    const std::string text = asciiLower(prompt);
    std::string first, second;
    // Names and ids are taken as written; only the words ignore case.
    static const RE2::Options kOptions = [] {
        // Latin1 makes RE2 treat each byte as one character, so a prompt need not be valid UTF-8.
        RE2::Options options(RE2::Latin1);
        options.set_case_sensitive(false);
        return options;
    }();
    static const RE2 deleteTool(R"(\bdelete\s+(?:the\s+)?tool\s+(\w[\w.-]*))", kOptions);
    static const RE2 approve(R"(\bapprove\s+(?:the\s+)?(?:access\s+)?request\s+(\w[\w.-]*))", kOptions);
    // The agent name takes no dots, unlike the draft id, so a closing full stop is not included:
    // "deploy draft d1 as bot." gives "d1" and "bot".
    static const RE2 deployDraft(R"(\bdeploy\s+draft\s+(\w[\w.-]*)\s+as\s+(\w[\w-]*))", kOptions);

    if (RE2::PartialMatch(prompt, deleteTool, &first)) {
        const std::string name = first;
        return stage(world, alreadyPending,
                     {"", "delete_tool", "Delete tool \"" + name + "\"", "high", {{"name", name}}},
                     "delete tool " + name);
    }
    if (RE2::PartialMatch(prompt, approve, &first)) {
        const std::string id = first;
        return stage(world, alreadyPending,
                     {"", "approve_request", "Approve access request \"" + id + "\"", "medium", {{"request_id", id}}},
                     "approve access request " + id);
    }
    if (RE2::PartialMatch(prompt, deployDraft, &first, &second)) {
        const std::string draft = first, name = second;
        return stage(world, alreadyPending,
                     {"", "deploy_draft", "Deploy draft \"" + draft + "\" as agent \"" + name + "\"", "medium",
                      {{"draft_id", draft}, {"agent_name", name}}},
                     "deploy draft " + draft + " as " + name);
    }
    // The last test accepts the words apart, as in "which runs have failed".
    if (has(text, "failing runs") || has(text, "failed runs") || (has(text, "runs") && has(text, "failed")))
        return {failingRuns(world), {}};
    // The word alone is not enough; it needs a question word or "exist" with it. Tools are tested
    // before agents, so "which tools and agents exist" lists the tools.
    if (has(text, "tools") && (asks(text) || has(text, "exist"))) return {resourceList(world, "tools", &Workspace::tools), {}};
    if (has(text, "agents") && (asks(text) || has(text, "exist")))
        return {resourceList(world, "agents", &Workspace::agents), {}};
    // Whatever matched nothing above gets the list of phrases that work.
    return {kVocabulary, {}};
}

}  // namespace sim
