// Deploys: validate the body, check that the draft or artifact it names
// exists, then run the agent in its namespace and add the tools it requires
// that the namespace lacks. A deployed draft records the agent and build.
#include <string>
#include <tuple>

#include "catalog.h"

namespace sim {

namespace {

// Null is treated like a missing key, so "draft_id": null does not count as a source.
bool present(const Json& body, const char* key) { return body.contains(key) && !body[key].is_null(); }

// Why the body cannot be deployed, or nothing when it can.
std::optional<std::string> deployError(const Json& body) {
    // This test comes first because the later ones look up keys, which needs an object. The first
    // problem found is the one reported.
    if (!body.is_object()) return "deploy body must be a JSON object";
    if (!body.contains("agent_name") || !body["agent_name"].is_string() ||
        body["agent_name"].get<std::string>().empty())
        return "agent_name is required";
    // The three tests add up as 0 or 1 each, so both no source and two sources are refused.
    const int sources = present(body, "source_files") + present(body, "draft_id") + present(body, "artifact_id");
    if (sources != 1) return "exactly one of source_files, draft_id or artifact_id is required";
    if (present(body, "source_files") && !body["source_files"].is_object()) return "source_files must be an object";
    // A value that is not an array passes here, and handleDeploy then treats it as an empty list.
    if (body.contains("required_tools") && body["required_tools"].is_array())
        for (const auto& t : body["required_tools"])
            if (!t.is_string()) return "required_tools must hold texts";
    return std::nullopt;
}

// The draft or artifact the body names must exist in the namespace.
bool sourceExists(DeployState& deploys, const std::string& ns, const Json& body, httplib::Response& res) {
    // Released on return, before handleDeploy locks the resources. The draft can therefore
    // disappear before markDraftDeployed looks for it again.
    std::lock_guard lock(deploys.mu);
    DeployObjects& o = deploys.objects(ns);
    // The tuples hold pointers, so the maps are looked at in place and not copied. A body with
    // source_files has neither key and falls through to true.
    for (auto [key, noun, items] : {std::tuple{"draft_id", "deploy draft", &o.drafts},
                                    std::tuple{"artifact_id", "workflow artifact", &o.artifacts}}) {
        if (!present(body, key)) continue;
        if (!body[key].is_string()) {
            replyError(res, 400, std::string(key) + " must be a string");
            return false;
        }
        const std::string id = body[key].get<std::string>();
        if (!items->contains(id)) {
            replyError(res, 404, std::string(noun) + " " + jsonQuoted(id) + " not found");
            return false;
        }
    }
    return true;
}

// Does nothing for deploys from source files or an artifact. The id can be read as a string
// because sourceExists has already checked its type.
void markDraftDeployed(DeployState& deploys, const std::string& ns, const Json& body, const std::string& agent,
                       const std::string& build) {
    if (!present(body, "draft_id")) return;
    std::lock_guard lock(deploys.mu);
    auto& drafts = deploys.objects(ns).drafts;
    auto it = drafts.find(body["draft_id"].get<std::string>());
    if (it == drafts.end()) return;  // removed by a reset in between
    it->second["status"] = "deployed";
    it->second["agent_name"] = agent;
    it->second["build_id"] = build;
}

// Checks come first, in the order body, then source, so a refused deploy takes no build number and
// changes no agent or tool.
void handleDeploy(CatalogState& catalog, ResourceState& resources, DeployState& deploys, const httplib::Request& req,
                  httplib::Response& res) {
    auto parsed = parseBody(req, res);
    if (!parsed) return;
    const Json& body = *parsed;
    if (auto problem = deployError(body)) return replyError(res, 400, *problem);
    if (!sourceExists(deploys, requestNamespace(req), body, res)) return;

    Json tools = body.contains("required_tools") && body["required_tools"].is_array() ? body["required_tools"]
                                                                                     : Json::array();
    Json llm = nullptr;
    if (body.contains("llm_configs") && body["llm_configs"].is_array() && !body["llm_configs"].empty())
        llm = body["llm_configs"][0];

    const std::string name = body["agent_name"].get<std::string>();
    const std::string ns = requestNamespace(req);
    // Held to the end, so nextBuild and markDraftDeployed take their own locks while this one is
    // held. Code that locks deploys.mu first and then resources.mu could deadlock with it.
    std::lock_guard lock(resources.mu);
    const std::string build = catalog.nextBuild();
    Workspace& ws = resources.workspace(ns);
    Json created = Json::array();
    for (const auto& t : tools) {
        const std::string tool = t.get<std::string>();
        // Skips empty names and tools the namespace already has. A name listed twice is found on
        // its second turn, so it is created and reported once.
        if (tool.empty() || ws.tools.count(tool)) continue;
        ws.tools[tool] = Json{{"name", tool}, {"topology", "shared"}, {"access_mode", "read"}, {"status", "pending"}};
        created.push_back(tool);
    }
    Json agent = {
        {"name", name},
        {"namespace", ns},
        {"status", "running"},
        {"image", "registry.local/" + ns + "/" + name + ":" + build},
        {"required_tools", tools},
        {"llm_config", llm},
    };
    // A second deploy under the same name overwrites the record of the first.
    ws.agents[name] = agent;
    // The policies the deploy attaches; the governance family reports them as used_by.
    auto& attached = ws.agentPolicies[name];
    // Cleared even when the body has no policies, so a new deploy drops those of the earlier one.
    // Entries that are not strings are skipped.
    attached.clear();
    if (body.contains("policies") && body["policies"].is_array())
        for (const auto& p : body["policies"])
            if (p.is_string()) attached.push_back(p.get<std::string>());
    // Runs after the agent is stored, so the draft is marked with an agent and build that exist.
    markDraftDeployed(deploys, ns, body, name, build);
    reply(res, 200, Json{{"agent", agent}, {"build_id", build}, {"tools_created", created}});
}

}  // namespace

void registerDeploy(httplib::Server& server, CatalogState& catalog, ResourceState& resources, DeployState& deploys) {
    server.Post("/api/deploy", [&catalog, &resources, &deploys](const httplib::Request& req, httplib::Response& res) {
        handleDeploy(catalog, resources, deploys, req, res);
    });
}

}  // namespace sim
