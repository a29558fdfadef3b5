/*
 * Attaches completers to the arguments and flags of the command tree, and holds the functions that
 * produce their candidates. addCompletions only does the wiring: it builds completers and finds
 * their commands by path, without asking the service for anything. Once a completer is called with
 * the context and the arguments already given, it queries the service through forEachServiceItem,
 * reads the project's state file, or returns a fixed list. byPosition chooses among completers by
 * the number of arguments given so far. Sources that can't be read yield an empty completion.
 */
#include "commands/completions.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cli/framework.h"
#include "commands/copilot/project_state.h"
#include "commands/shared/api_client.h"
#include "json/parse.h"
#include "text/text.h"

namespace vk::commands {
namespace {

using cli::Args;
using cli::Candidate;
using cli::Completer;
using cli::Completion;

// ---- sources ----

// Hands over each object of a list the service answers at path: the answer
// itself, or its member listKey. Any failure (no settings, no answer in
// time, an error status, another shape) is an empty list: a completion
// offers nothing rather than report.
void forEachServiceItem(Context& ctx, const std::string& path, const std::function<void(const Json& item)>& onItem,
                        std::string_view listKey = {}) {
    auto api = newAPIClient(ctx);
    if (!api) return;
    auto body = (*api)->Get(path);
    if (!body) return;
    auto document = json::parseValue(*body);
    if (!document) return;
    // This points into document, which therefore has to live until the loop below is done.
    // Callbacks copy the texts they need and keep no reference to an item.
    const Json* list = &document->get();
    // Without a listKey the answer itself is the list, as for /api/tools; with "items" the
    // catalog's list is taken out of its enclosing object. A missing member gives the null tested
    // next.
    if (!listKey.empty()) list = json::member(*list, listKey);
    if (!list) return;
    json::forEachElement(*list, [&onItem](const Json& item) {
        // Elements that aren't objects are skipped, so callbacks can look up members without
        // checking the shape first.
        if (json::isObject(item)) onItem(item);
    });
}

// The texts of the keys given, those not empty, joined by ", ".
std::string describe(const Json& object, std::span<const std::string_view> keys) {
    std::string out;
    for (std::string_view key : keys) {
        const std::string value = json::memberText(object, key);
        if (value.empty()) continue;
        // The separator goes in only once something has been written, so an empty first text
        // leaves no stray comma: status "" and description "Mail bot" give "Mail bot", while
        // status "active" gives "active, Mail bot".
        if (!out.empty()) out += ", ";
        out += value;
    }
    return out;
}

// Lets callers write the keys in braces, which a span parameter doesn't accept directly. The view
// over the list is used only during this call, while the list still exists.
std::string describe(const Json& object, std::initializer_list<std::string_view> keys) {
    return describe(object, std::span<const std::string_view>(keys.begin(), keys.size()));
}

// Each item's nameKey, described by the texts of descKeys.
Completer namesFrom(std::string path, std::string nameKey, std::initializer_list<std::string_view> descKeys,
                    std::string listKey = {}) {
    // The completer outlives the braced list, so the views are copied into a vector. Only the
    // views are copied, not their characters: callers must pass string literals or other text that
    // lasts as long as the completer.
    std::vector<std::string_view> keys(descKeys.begin(), descKeys.end());
    return [path, nameKey, keys, listKey](Context& ctx, const Args&) {
        Completion c;
        forEachServiceItem(
            ctx, path,
            [&](const Json& item) {
                // An item without a text under nameKey is dropped, as there would be nothing to
                // insert on the command line.
                if (std::string name = json::memberText(item, nameKey); !name.empty())
                    c.candidates.push_back({std::move(name), describe(item, keys)});
            },
            listKey);
        return c;
    };
}

Completer values(std::vector<Candidate> fixed) {
    // The list is captured by value, because the completer is called long after the temporary it
    // was built from is gone.
    return [fixed](Context&, const Args&) { return Completion{.candidates = fixed}; };
}

// One completer per argument position; none past the last.
Completer byPosition(std::vector<Completer> positions) {
    return [positions](Context& ctx, const Args& args) {
        // The number of arguments already given is the index of the one being completed. For
        // agents get, none given selects agentNamespaces, one selects agentNames, and two are past
        // the end. An empty completer counts as nothing to offer, since calling it would throw.
        if (args.size() >= positions.size() || !positions[args.size()]) return Completion{};
        return positions[args.size()](ctx, args);
    };
}

// Free text: nothing to offer, and no file names either.
Completer freeText() {
    return [](Context&, const Args&) { return Completion{}; };
}

// ---- the families ----

Completion agentNamespaces(Context& ctx, const Args&) {
    Completion c;
    std::set<std::string> seen;
    forEachServiceItem(ctx, "/api/agents", [&](const Json& item) {
        std::string ns = json::memberText(item, "namespace");
        // Several agents can share a namespace, so only its first appearance is offered, in the
        // order of the answer. The set takes a copy before ns is moved into the candidate; moving
        // first would leave the set an unspecified text.
        if (!ns.empty() && seen.insert(ns).second) c.candidates.push_back({std::move(ns), ""});
    });
    return c;
}

// The agents of the namespace given as the first argument.
Completion agentNames(Context& ctx, const Args& args) {
    // Must come before forEachServiceItem, which creates the client from this context; the
    // namespace stays set in ctx afterwards. at(0) throws on an empty list, but byPosition calls
    // this only when exactly one argument is given.
    ctx.globals.ns = args.at(0);
    Completion c;
    forEachServiceItem(ctx, "/api/agents", [&](const Json& item) {
        const std::string ns = json::memberText(item, "namespace");
        // Only agents that name a different namespace are dropped; one whose answer carries no
        // namespace is still offered.
        if (!ns.empty() && ns != args[0]) return;
        if (std::string name = json::memberText(item, "name"); !name.empty())
            c.candidates.push_back({std::move(name), describe(item, {"status", "description"})});
    });
    return c;
}

// Connectors by id and by name, each described by the other.
Completion connectors(Context& ctx, const Args&) {
    Completion c;
    forEachServiceItem(ctx, "/api/settings/approval-connectors", [&c](const Json& item) {
        const std::string id = json::memberText(item, "id"), name = json::memberText(item, "name");
        if (!id.empty()) c.candidates.push_back({id, describe(item, {"name", "type"})});
        // A connector whose name equals its id is offered once. With id c1, name ops and type
        // webhook there are two candidates: c1 described as "ops, webhook" and ops as "c1,
        // webhook".
        if (!name.empty() && name != id) c.candidates.push_back({name, describe(item, {"id", "type"})});
    });
    return c;
}

// Access requests that wait for a decision.
Completion pendingRequests(Context& ctx, const Args&) {
    Completion c;
    forEachServiceItem(ctx, "/governance/requests", [&c](const Json& item) {
        // The status is compared without regard to ASCII case, so PENDING and Pending count too; a
        // missing status doesn't.
        if (text::toLowerASCII(json::memberText(item, "status")) != "pending") return;
        if (std::string id = json::memberText(item, "id"); !id.empty())
            c.candidates.push_back({std::move(id), describe(item, {"agent", "tool", "reason"})});
    });
    return c;
}

// The published versions of the catalog agent given as the first argument.
Completion catalogVersions(Context& ctx, const Args& args) {
    // This completes a flag, so no byPosition stands in front of it, and the flag can be typed
    // before any agent id.
    if (args.empty()) return {};
    auto path = namedPath("/api/catalog/", {args[0]}, "/versions");
    if (!path) return {};
    // The path depends on the argument, so the completer can't be built during wiring; it is made
    // here and called at once.
    return namesFrom(*path, "version", {"published_at"}, "versions")(ctx, args);
}

// The actions Daravor staged for this project, as its state file lists them.
Completion stagedActions(Context& ctx, const Args&) {
    // Without a known working directory there is no project to look up, so nothing is offered.
    if (!ctx.workingDir.failure.empty()) return {};
    auto state = copilot::LoadProjectState(ctx.workingDir.path);
    if (!state) return {};
    Completion c;
    for (const auto& id : state->PendingActionIDs) c.candidates.push_back({id, "staged action"});
    return c;
}

const std::vector<Candidate> kEventTypes = {
    {"RUN_CREATED", "Run created"},
    {"USER_MESSAGE", "User message"},
    {"AGENT_MESSAGE", "Agent message"},
    {"INVOKE_REQUESTED", "Agent invocation requested"},
    {"INVOKE_COMPLETED", "Agent invocation completed"},
    {"INVOKE_FAILED", "Agent invocation failed"},
    {"TOOL_REQUEST", "Tool request"},
    {"TOOL_CALLED", "Tool called"},
    {"TOOL_RESPONSE", "Tool response"},
    {"CONSENT_REQUIRED", "Consent required"},
    {"APPROVAL_REQUIRED", "Approval required"},
    {"APPROVED", "Approval granted"},
    {"REJECTED", "Approval rejected"},
    {"RESUMED", "Run resumed"},
    {"COMPLETED", "Run completed"},
    {"FAILED", "Run failed"},
};

// ---- wiring ----

cli::Command* commandAt(cli::Command& root, std::string_view path) {
    std::vector<std::string> words;
    for (size_t start = 0; start < path.size();) {
        size_t end = path.find(' ', start);
        if (end == std::string_view::npos) end = path.size();
        words.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    // findCommand is handed words itself, and an empty list afterwards is taken as a full match,
    // so the count is saved beforehand. "tools get" splits into two words; if one is left over,
    // the result is null, not the nearest parent. An empty path has depth 0 and gives null as
    // well.
    const size_t depth = words.size();
    cli::Command& found = cli::findCommand(root, words);
    return words.empty() && depth > 0 ? &found : nullptr;
}

void onArgs(cli::Command& root, std::initializer_list<std::string_view> paths, const Completer& completer) {
    // A path that finds no command is passed over silently, so after renaming a command its path
    // here must change too, or its completions vanish without an error.
    for (std::string_view path : paths)
        if (cli::Command* cmd = commandAt(root, path)) cmd->completeArgs = completer;
}

void onFlag(cli::Command& root, std::initializer_list<std::string_view> paths, std::string_view flag,
            const Completer& completer) {
    for (std::string_view path : paths) {
        // An empty path stands for the root, which commandAt would answer with null. There the
        // flag is looked up among the persistent flags, elsewhere among the command's own. An
        // unknown flag name is skipped without notice, like an unknown path.
        cli::Command* cmd = path.empty() ? &root : commandAt(root, path);
        if (!cmd) continue;
        if (cli::Flag* f = path.empty() ? cmd->persistentFlags().find(flag) : cmd->flags().find(flag))
            f->completeValue = completer;
    }
}

}  // namespace

void addCompletions(cli::Command& root) {
    // These completers are built once and copied to each place that uses them; tools, policies and
    // identityProviders serve both arguments here and deploy flags further down.
    const Completer tools = namesFrom("/api/tools", "name", {"description"});
    const Completer models = namesFrom("/api/model-providers", "name", {"provider", "description"});
    const Completer policies = namesFrom("/api/policies", "name", {"description"});
    const Completer identityProviders = namesFrom("/api/identity-providers", "name", {"host"});
    const Completer runs = namesFrom("/runs", "id", {"status", "agent_id"});
    const Completer catalog = namesFrom("/api/catalog", "id", {"name"}, "items");

    onArgs(root, {"tools get", "tools delete"}, byPosition({tools}));
    onArgs(root, {"models get", "models delete"}, byPosition({models}));
    // The order matters: agentNames reads the namespace from the first argument.
    onArgs(root, {"agents get", "agents delete"}, byPosition({agentNamespaces, agentNames}));
    onArgs(root, {"policies get", "policies delete"}, byPosition({policies}));
    onArgs(root, {"identity-providers get", "identity-providers delete"}, byPosition({identityProviders}));
    onArgs(root, {"approval-connectors get", "approval-connectors delete", "approval-connectors test"},
           byPosition({connectors}));
    onArgs(root, {"approvals approve", "approvals reject"}, byPosition({pendingRequests}));
    onArgs(root, {"runs get", "runs events", "runs timeline", "runs export", "runs wait"}, byPosition({runs}));
    onArgs(root, {"catalog show", "catalog versions", "catalog deploy"}, byPosition({catalog}));
    // The second argument is a folder on the user's machine, so the completion carries no
    // candidates and asks for folder names instead.
    onArgs(root, {"catalog init"},
           byPosition({catalog, [](Context&, const Args&) { return Completion{.candidates = {}, .paths = Completion::Paths::Folders}; }}));
    onArgs(root, {"copilot confirm", "copilot reject"}, byPosition({stagedActions}));
    onArgs(root, {"copilot chat"}, freeText());
    onArgs(root, {"config set"},
           byPosition({values({{"endpoint", "API endpoint URL"},
                               {"api-key", "API key"},
                               {"namespace", "workspace namespace"},
                               {"assistant-mode", "external, velkarion or off"}}),
                       [](Context& ctx, const Args& args) {
                           // Values are offered for this one key only. Sitting in the second
                           // position, the lambda runs with exactly one argument, so at(0) finds
                           // the key.
                           if (args.at(0) != "assistant-mode") return Completion{};
                           return values({{"external", "an outside assistant"},
                                          {"velkarion", "Daravor, the platform's assistant"},
                                          {"off", "no assistant"}})(ctx, args);
                       }}));

    onFlag(root, {""}, "output", values({{"table", "tables and text"}, {"json", "JSON for scripts"}}));
    // Attached without byPosition, because a flag can follow any number of arguments: after
    // catalog init with an id and a folder, two are given, and the id is still the first.
    onFlag(root, {"catalog show", "catalog init", "catalog deploy"}, "version", catalogVersions);
    onFlag(root, {"approvals approve"}, "scope",
           values({{"once", "this one action"}, {"run", "the current run"}, {"window", "a time window"}}));
    onFlag(root, {"approval-connectors defaults set"}, "delivery-mode",
           values({{"first_success", "stop at the first connector that delivers"}, {"all", "every connector"}}));
    onFlag(root, {"runs events"}, "type", values(kEventTypes));
    // Takes agents from all namespaces in the answer, without removing duplicates; a name used in
    // two namespaces appears twice, told apart by the description.
    onFlag(root, {"runs list"}, "agent", namesFrom("/api/agents", "name", {"namespace"}));
    onFlag(root, {"deploy", "catalog deploy"}, "tool", tools);
    onFlag(root, {"deploy", "catalog deploy"}, "policy", policies);
    onFlag(root, {"deploy", "catalog deploy"}, "identity-provider", identityProviders);
}

}  // namespace vk::commands
