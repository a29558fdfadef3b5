// Action plans: {"plan_id": text, "actions": [{"id", "type",
// "idempotency_key", "params": {...}}]}. The vocabulary:
//   create_tool      params name (required), base_url, topology, access_mode
//   delete_tool      params name; the tool must exist
//   attach_policy    params agent, policy; both must exist in the namespace
//   approve_request  params request_id; the access request must be pending
//   deploy_draft     params draft_id, agent_name; the deploy draft must exist,
//                    and deploying it runs the agent in the namespace
// Validation checks every action against the namespace as the actions
// before it in the plan leave it. Apply validates first and changes nothing
// when any action is invalid; otherwise it carries out every action. An
// action whose idempotency key was applied before (or earlier in the same
// plan) changes nothing and reports "unchanged".
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "workspace.h"

namespace sim {

namespace {

// The names a plan's checks look at, as the plan's earlier actions leave them.
struct Scratch {
    std::set<std::string> tools;
    std::set<std::string> agents;
    std::set<std::string> policies;
    std::set<std::string> pendingRequests;
    std::set<std::string> drafts;
    std::set<std::string> usedKeys;
};

struct Checked {
    Json action;  // as sent
    std::string id, type, key;
    std::vector<std::string> errors;
    std::string resourceRef;
    bool alreadyApplied = false;
};

std::string textParam(const Json& params, const char* name) {
    auto it = params.find(name);
    return it != params.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string textOf(const Json& action, const char* name) {
    return action.is_object() ? textParam(action, name) : std::string();
}

void check(Checked& c, Scratch& s, const std::map<std::string, std::string>& appliedKeys) {
    const Json& a = c.action;
    if (!a.is_object()) {
        c.errors.push_back("action must be a JSON object");
        return;
    }
    if (c.id.empty()) c.errors.push_back("id is required");
    if (!c.key.empty() && (s.usedKeys.contains(c.key) || appliedKeys.contains(c.key))) {
        c.alreadyApplied = true;
        if (auto it = appliedKeys.find(c.key); it != appliedKeys.end()) c.resourceRef = it->second;
        return;
    }
    const Json params = a.contains("params") && a["params"].is_object() ? a["params"] : Json::object();
    if (c.type == "create_tool") {
        std::string name = textParam(params, "name");
        c.resourceRef = "tool/" + name;
        if (name.empty()) c.errors.push_back("params.name is required");
        else if (s.tools.contains(name)) c.errors.push_back("tool " + jsonQuoted(name) + " already exists");
        else if (c.errors.empty()) s.tools.insert(name);
    } else if (c.type == "delete_tool") {
        std::string name = textParam(params, "name");
        c.resourceRef = "tool/" + name;
        if (name.empty()) c.errors.push_back("params.name is required");
        else if (!s.tools.contains(name)) c.errors.push_back("tool " + jsonQuoted(name) + " not found");
        else if (c.errors.empty()) s.tools.erase(name);
    } else if (c.type == "attach_policy") {
        std::string agent = textParam(params, "agent"), policy = textParam(params, "policy");
        c.resourceRef = "agent/" + agent;
        if (agent.empty()) c.errors.push_back("params.agent is required");
        else if (!s.agents.contains(agent)) c.errors.push_back("agent " + jsonQuoted(agent) + " not found");
        if (policy.empty()) c.errors.push_back("params.policy is required");
        else if (!s.policies.contains(policy)) c.errors.push_back("policy " + jsonQuoted(policy) + " not found");
    } else if (c.type == "approve_request") {
        std::string id = textParam(params, "request_id");
        c.resourceRef = "approval/" + id;
        if (id.empty()) c.errors.push_back("params.request_id is required");
        else if (!s.pendingRequests.contains(id)) c.errors.push_back("access request " + jsonQuoted(id) + " is not pending");
        else if (c.errors.empty()) s.pendingRequests.erase(id);
    } else if (c.type == "deploy_draft") {
        std::string draft = textParam(params, "draft_id"), agent = textParam(params, "agent_name");
        c.resourceRef = "agent/" + agent;
        if (draft.empty()) c.errors.push_back("params.draft_id is required");
        else if (!s.drafts.contains(draft)) c.errors.push_back("deploy draft " + jsonQuoted(draft) + " not found");
        if (agent.empty()) c.errors.push_back("params.agent_name is required");
        else if (c.errors.empty()) s.agents.insert(agent);
    } else if (c.type.empty()) {
        c.errors.push_back("type is required");
        c.resourceRef.clear();
    } else {
        c.errors.push_back("unknown action type " + jsonQuoted(c.type));
    }
    if (c.errors.empty() && !c.key.empty()) s.usedKeys.insert(c.key);
}

// What a plan is checked against beside the workspace's tools and agents:
// the other families' names, read under their locks.
struct Known {
    std::set<std::string> policies;
    std::set<std::string> pendingRequests;
    std::set<std::string> drafts;
};

// Checks a plan body; returns false with the reason when it is not a plan.
bool checkPlan(const Json& plan, std::string& problem, Workspace& ws, WorkspaceLists& lists, const Known& known,
               std::vector<Checked>& out) {
    if (!plan.is_object()) return problem = "action plan must be a JSON object", false;
    auto actions = plan.find("actions");
    if (actions == plan.end() || !actions->is_array())
        return problem = "action plan needs an \"actions\" list", false;
    Scratch s;
    for (const auto& [name, tool] : ws.tools) s.tools.insert(name);
    for (const auto& [name, agent] : ws.agents) s.agents.insert(name);
    s.policies = known.policies;
    s.pendingRequests = known.pendingRequests;
    s.drafts = known.drafts;
    std::set<std::string> ids;
    out.reserve(actions->size());
    for (const auto& action : *actions) {
        Checked& c = out.emplace_back();
        c.action = action;
        c.id = textOf(action, "id");
        c.type = textOf(action, "type");
        c.key = textOf(action, "idempotency_key");
        if (!c.id.empty() && !ids.insert(c.id).second) c.errors.push_back("duplicate action id " + jsonQuoted(c.id));
        check(c, s, lists.appliedKeys);
    }
    return true;
}

Json resultHead(const Checked& c) {
    Json r = {{"id", c.id}, {"type", c.type}};
    if (!c.key.empty()) r["idempotency_key"] = c.key;
    if (!c.resourceRef.empty()) r["resource_ref"] = c.resourceRef;
    return r;
}

std::string joined(const std::vector<std::string>& errors) {
    std::string out;
    for (const auto& e : errors) out.append(out.empty() ? "" : "; ").append(e);
    return out;
}

std::string planID(const Json& plan) { return textOf(plan, "plan_id"); }

// Access requests are decided in the governance family, whose lock the
// caller holds; deploy drafts are marked in the deploy family's state.
void carryOut(const Checked& c, const std::string& ns, Workspace& ws, WorkspaceLists& lists, WorkspaceState& state) {
    const Json params = c.action.value("params", Json::object());
    if (c.type == "create_tool") {
        Json tool = params;
        ws.tools[textParam(params, "name")] = toolWithDefaults(std::move(tool));
    } else if (c.type == "delete_tool") {
        ws.tools.erase(textParam(params, "name"));
    } else if (c.type == "attach_policy") {
        // Kept where a deploy keeps the policies it attaches, so the policy
        // lists the agent among its users.
        auto& attached = ws.agentPolicies[textParam(params, "agent")];
        const std::string policy = textParam(params, "policy");
        if (std::find(attached.begin(), attached.end(), policy) == attached.end()) attached.push_back(policy);
    } else if (c.type == "approve_request") {
        state.governance.recordAccessDecisionLocked(ns, textParam(params, "request_id"), AccessDecision::Approved, {});
    } else if (c.type == "deploy_draft") {
        const std::string draft = textParam(params, "draft_id"), name = textParam(params, "agent_name");
        ws.agents[name] = Json{{"name", name},
                               {"namespace", ns},
                               {"status", "running"},
                               {"image", "registry.local/" + ns + "/" + name + ":" + draft},
                               {"draft_id", draft},
                               {"required_tools", Json::array()},
                               {"llm_config", nullptr}};
        ws.agentPolicies[name].clear();
        std::lock_guard deployLock(state.deploys.mu);
        if (auto it = state.deploys.objects(ns).drafts.find(draft); it != state.deploys.objects(ns).drafts.end()) {
            it->second["status"] = "deployed";
            it->second["agent_name"] = name;
        }
    }
    if (!c.key.empty()) lists.appliedKeys[c.key] = c.resourceRef;
}

// The names a plan may refer to, read with the governance lock held.
Known knownNames(WorkspaceState& state, const std::string& ns) {
    Known known{state.policyNamesLocked(ns), state.pendingRequestIDsLocked(ns), {}};
    std::lock_guard lock(state.deploys.mu);
    for (const auto& [id, draft] : state.deploys.objects(ns).drafts) known.drafts.insert(id);
    return known;
}

}  // namespace

bool validateActionPlan(WorkspaceState& state, ResourceState& resources, const std::string& ns, const Json& plan,
                        Json& answer, std::string& problem) {
    std::vector<Checked> checked;
    std::lock_guard governance(state.governance.mu);  // before taking the other locks
    const Known known = knownNames(state, ns);
    std::scoped_lock lock(resources.mu, state.mu);
    if (!checkPlan(plan, problem, resources.workspace(ns), state.lists(ns), known, checked)) return false;
    bool valid = true;
    Json results = Json::array();
    for (const auto& c : checked) {
        Json r = resultHead(c);
        r["valid"] = c.errors.empty();
        if (!c.errors.empty()) r["errors"] = c.errors;
        valid = valid && c.errors.empty();
        results.push_back(std::move(r));
    }
    answer = {{"namespace", ns}, {"valid", valid}, {"results", std::move(results)}};
    if (auto id = planID(plan); !id.empty()) answer["plan_id"] = id;
    return true;
}

bool applyActionPlan(WorkspaceState& state, ResourceState& resources, const std::string& ns, const Json& plan,
                     Json& answer, std::string& problem) {
    std::vector<Checked> checked;
    std::lock_guard governance(state.governance.mu);  // before taking the other locks
    const Known known = knownNames(state, ns);
    std::scoped_lock lock(resources.mu, state.mu);
    Workspace& ws = resources.workspace(ns);
    WorkspaceLists& lists = state.lists(ns);
    if (!checkPlan(plan, problem, ws, lists, known, checked)) return false;
    int failed = 0;
    for (const auto& c : checked) failed += c.errors.empty() ? 0 : 1;
    int applied = 0;
    Json results = Json::array();
    for (const auto& c : checked) {
        Json r = resultHead(c);
        if (failed > 0) {
            r["status"] = c.errors.empty() ? "skipped" : "failed";
            if (!c.errors.empty()) r["error"] = joined(c.errors);
        } else if (c.alreadyApplied) {
            r["status"] = "unchanged";
        } else {
            carryOut(c, ns, ws, lists, state);
            r["status"] = "applied";
            ++applied;
        }
        results.push_back(std::move(r));
    }
    answer = {{"namespace", ns},
              {"applied", failed == 0},
              {"applied_count", applied},
              {"failed_count", failed},
              {"results", std::move(results)}};
    if (auto id = planID(plan); !id.empty()) answer["plan_id"] = id;
    return true;
}

void registerActions(httplib::Server& server, WorkspaceState& state, ResourceState& resources) {
    using Run = bool (*)(WorkspaceState&, ResourceState&, const std::string&, const Json&, Json&, std::string&);
    auto route = [&](const char* path, Run run) {
        server.Post(path, [&state, &resources, run](const httplib::Request& req, httplib::Response& res) {
            auto plan = parseBody(req, res);
            if (!plan) return;
            Json answer;
            std::string problem;
            if (!run(state, resources, requestNamespace(req), *plan, answer, problem))
                return replyError(res, 400, problem);
            reply(res, 200, answer);
        });
    };
    route("/api/actions/validate", validateActionPlan);
    route("/api/actions/apply", applyActionPlan);
}

}  // namespace sim
