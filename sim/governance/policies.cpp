// Policies: list, create, show, replace and delete per namespace, and the
// translation of a description into rules.
#include <algorithm>
#include <optional>
#include <string>

#include "governance.h"

namespace sim {

namespace {

// Why a policy's rule set cannot be stored, or nothing when it can.
std::optional<std::string> ruleSetError(const Json& ruleSet) {
    if (!ruleSet.is_object()) return "the rule set must be an object";
    auto rules = ruleSet.find("policies");
    // An empty list is refused as well as a missing one, so a stored policy has one rule or more.
    if (rules == ruleSet.end() || !rules->is_array() || rules->empty())
        return "the rule set must hold at least one rule";
    for (const auto& rule : *rules) {
        if (!rule.is_object()) return "every rule must be an object";
        if (!isFilledText(rule, "permission")) return "every rule needs a permission";
        // Both lists are optional, but a key that is present must pass, even when its value is
        // null.
        for (const char* key : {"operations", "tags"})
            if (rule.contains(key) && !isTextList(rule[key])) return std::string(key) + " must be a list of texts";
    }
    // Here null counts as absent. Of each route only the shape is checked: it must be an object,
    // and approvers, if given, must be one too.
    if (ruleSet.contains("approvals") && !ruleSet["approvals"].is_null()) {
        if (!ruleSet["approvals"].is_array()) return "approvals must be a list";
        for (const auto& route : ruleSet["approvals"]) {
            if (!route.is_object()) return "every approval route must be an object";
            auto approvers = route.find("approvers");
            if (approvers != route.end() && !approvers->is_object()) return "approvers must be an object";
        }
    }
    return std::nullopt;
}

// The agents of the namespace whose deploy attached the policy.
Json usedBy(ResourceState& resources, const std::string& ns, const std::string& name) {
    Json users = Json::array();
    // Taken while the caller holds the governance lock, which is the order state.h lays down. Code
    // that holds resources.mu must not go on to take state.mu, or the two could deadlock.
    std::lock_guard lock(resources.mu);
    const Workspace& ws = resources.workspace(ns);
    for (const auto& [agentName, agent] : ws.agents) {
        // An agent without an entry in agentPolicies attached nothing and is skipped. The match is
        // by policy name alone, so a policy replaced under the same name keeps its users.
        auto attached = ws.agentPolicies.find(agentName);
        if (attached == ws.agentPolicies.end()) continue;
        if (std::find(attached->second.begin(), attached->second.end(), name) != attached->second.end())
            users.push_back(Json{{"name", agentName}, {"namespace", ns}});
    }
    return users;
}

// Adds used_by to a copy, so the stored policy never carries it and each answer reflects the
// agents as they are at that moment. Takes resources.mu through usedBy, so the caller must not
// hold that lock.
Json shown(const Json& stored, ResourceState& resources) {
    Json policy = stored;
    policy["used_by"] = usedBy(resources, stored["namespace"].get<std::string>(), stored["name"].get<std::string>());
    return policy;
}

// Builds the whole record anew, with the rule set kept as it was sent. Needs a rule set that
// ruleSetError accepted, since "policies" is read unchecked. One rule gives the message "active: 1
// rule", three give "active: 3 rules".
Json stored(const std::string& name, const std::string& ns, const Json& ruleSet) {
    const size_t rules = ruleSet["policies"].size();
    return Json{{"name", name},
                {"namespace", ns},
                {"spec", ruleSet},
                {"status",
                 {{"ready", true},
                  {"message", "active: " + std::to_string(rules) + (rules == 1 ? " rule" : " rules")}}}};
}

void policyNotFound(httplib::Response& res, const std::string& name) {
    replyError(res, 404, "policy " + jsonQuoted(name) + " not found");
}

// The body of a create or replace; answers 400 and gives nothing when it is unusable.
std::optional<Json> applyBody(const httplib::Request& req, httplib::Response& res) {
    // When parsing fails nothing more is written to res here; callers simply return on an empty
    // result.
    auto body = parseBody(req, res);
    if (!body) return std::nullopt;
    if (!body->is_object()) {
        replyError(res, 400, "request body must be a JSON object");
        return std::nullopt;
    }
    // A body without spec yields null here, which ruleSetError refuses as not being an object, so
    // a missing spec needs no check of its own.
    if (auto problem = ruleSetError(body->value("spec", Json()))) {
        replyError(res, 400, *problem);
        return std::nullopt;
    }
    return body;
}

}  // namespace

// The handlers keep references to state and resources, so both have to outlive the server. Bodies
// are parsed and checked before state.mu is taken, and the policy is shown while it is still held.
void registerPolicies(httplib::Server& server, GovernanceState& state, ResourceState& resources) {
    server.Get("/api/policies", [&state, &resources](const httplib::Request& req, httplib::Response& res) {
        Json list = Json::array();
        std::lock_guard lock(state.mu);
        // shown() locks and releases the resource family once per policy, so an agent deployed
        // during the loop may appear in later entries and not in earlier ones.
        for (const auto& [name, policy] : state.policiesOf(requestNamespace(req))) list.push_back(shown(policy, resources));
        reply(res, 200, list);
    });

    server.Post("/api/policies/translate", [](const httplib::Request& req, httplib::Response& res) {
        auto body = parseBody(req, res);
        if (!body) return;
        // An empty text is accepted: it names no permission and so gives an empty rules list with
        // status 200. The route reads no shared state and takes no lock.
        if (!body->is_object() || !body->contains("text") || !(*body)["text"].is_string())
            return replyError(res, 400, "\"text\" is required and must be a string");
        reply(res, 200, Json{{"rules", translatePolicyText((*body)["text"].get<std::string>())}});
    });

    server.Post("/api/policies", [&state, &resources](const httplib::Request& req, httplib::Response& res) {
        auto body = applyBody(req, res);
        if (!body) return;
        // applyBody has already checked the spec, so a body that lacks both a name and a spec is
        // answered with the rule set's error.
        auto name = body->find("name");
        if (name == body->end() || !name->is_string() || name->get<std::string>().empty())
            return replyError(res, 400, "\"name\" is required and must be a non-empty string");
        const std::string ns = requestNamespace(req);
        std::lock_guard lock(state.mu);
        auto& policies = state.policiesOf(ns);
        // Unlike identity providers, a POST never replaces: an existing name gives 409 and stays
        // as it was. The check and the insert share one lock, so two simultaneous creates of a
        // name cannot both succeed.
        if (policies.contains(*name)) return replyError(res, 409, "policy " + jsonQuoted(*name) + " already exists");
        Json policy = stored(*name, ns, (*body)["spec"]);
        policies[*name] = policy;
        reply(res, 201, shown(policy, resources));
    });

    const std::string one = "/api/policies/([^/]+)";
    server.Get(one, [&state, &resources](const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.matches[1];
        std::lock_guard lock(state.mu);
        auto& policies = state.policiesOf(requestNamespace(req));
        auto it = policies.find(name);
        if (it == policies.end()) return policyNotFound(res, name);
        reply(res, 200, shown(it->second, resources));
    });

    server.Put(one, [&state, &resources](const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.matches[1];
        auto body = applyBody(req, res);
        if (!body) return;
        // The name may be left out, as the path decides it. If present it must equal the path's,
        // so a null or a number is refused too, and a policy cannot be renamed this way.
        if (body->contains("name") && (*body)["name"] != name)
            return replyError(res, 400, "name in body does not match " + jsonQuoted(name));
        const std::string ns = requestNamespace(req);
        std::lock_guard lock(state.mu);
        auto& policies = state.policiesOf(ns);
        auto it = policies.find(name);
        if (it == policies.end()) return policyNotFound(res, name);
        // The old rule set is dropped whole and the status message is counted again from the new
        // one.
        it->second = stored(name, ns, (*body)["spec"]);
        reply(res, 200, shown(it->second, resources));
    });

    server.Delete(one, [&state](const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.matches[1];
        std::lock_guard lock(state.mu);
        // Agents that attached the policy do not prevent its deletion, and their attachments are
        // not touched here.
        if (state.policiesOf(requestNamespace(req)).erase(name) == 0) return policyNotFound(res, name);
        res.status = 204;
    });
}

void registerGovernanceRoutes(httplib::Server& server, Core& core, GovernanceState& state, ResourceState& resources) {
    registerPolicies(server, state, resources);
    registerApprovalConnectors(server, state);
    registerIdentityProviders(server, state);
    registerAccessRequests(server, state);
    // reset() takes state.mu itself, so the reset hooks must not be run by a thread that holds it.
    core.onReset([&state] { state.reset(); });
}

}  // namespace sim
