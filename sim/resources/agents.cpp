// Agents: listed by the workspace's namespace, addressed by their own.
#include <string>

#include "resources.h"

namespace sim {

// Registers three agent routes: list, get and delete. The list reads the namespace of the request,
// while get and delete take it from the path. Each handler locks the shared state for its whole
// body, and looking up an unknown namespace adds an empty workspace for it, which still lists as
// [] or answers 404.
void registerAgents(httplib::Server& server, ResourceState& state) {
    server.Get("/api/agents", [&state](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(state.mu);
        Json list = Json::array();
        for (const auto& [name, agent] : state.workspace(requestNamespace(req)).agents) list.push_back(agent);
        reply(res, 200, list);
    });

    // The path names the agent's own namespace.
    const std::string one = "/api/agents/([^/]+)/([^/]+)";
    auto notFound = [](httplib::Response& res, const std::string& ns, const std::string& name) {
        replyError(res, 404, "agent " + jsonQuoted(ns + "/" + name) + " not found");
    };
    server.Get(one, [&state, notFound](const httplib::Request& req, httplib::Response& res) {
        std::string ns = req.matches[1], name = req.matches[2];
        std::lock_guard lock(state.mu);
        auto& agents = state.workspace(ns).agents;
        auto it = agents.find(name);
        if (it == agents.end()) return notFound(res, ns, name);
        reply(res, 200, it->second);
    });
    server.Delete(one, [&state, notFound](const httplib::Request& req, httplib::Response& res) {
        std::string ns = req.matches[1], name = req.matches[2];
        std::lock_guard lock(state.mu);
        if (state.workspace(ns).agents.erase(name) == 0) return notFound(res, ns, name);
        // Runs only after an agent was really removed. Left behind, the policies would seem to
        // belong to a later agent of the same name.
        state.workspace(ns).agentPolicies.erase(name);
        res.status = 204;
    });
}

}  // namespace sim
