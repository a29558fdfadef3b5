// The ready-made context export, assembled from the current state of the
// resource, governance and deploy families: every list of the namespace, the endpoint the request was sent to, and a
// count per list. With --context-export partial it carries only agents,
// tools and model providers; with off the route answers 404.
#include <string>

#include "core/clock.h"
#include "workspace.h"

namespace sim {

namespace {

Json countOf(const Json& list) { return list.size(); }

}  // namespace

void registerContextExport(httplib::Server& server, WorkspaceState& state, ResourceState& resources) {
    server.Get("/api/context/export", [&](const httplib::Request& req, httplib::Response& res) {
        if (state.exportMode == ExportMode::Off) return replyError(res, 404, "context export is not available");
        const std::string ns = requestNamespace(req);
        Json resources_ = Json::object();
        {
            std::lock_guard lock(resources.mu);
            Workspace& ws = resources.workspace(ns);
            resources_["agents"] = listOf(ws.agents);
            resources_["tools"] = listOf(ws.tools);
            resources_["model_providers"] = listOf(ws.models);
        }
        if (state.exportMode == ExportMode::Full) {
            resources_["policies"] = state.policyList(ns);
            resources_["identity_providers"] = state.identityProviderList(ns);
            resources_["approvals"] = state.accessRequestList(ns);
            resources_["approval_connectors"] = state.approvalConnectorList(ns);
            resources_["deploy_drafts"] = state.deploys.draftList(ns);
        }
        Json meta = Json::object();
        for (const auto& [key, list] : resources_.items()) meta[key + "_count"] = countOf(list);
        reply(res, 200,
              Json{{"generated_at", nowRFC3339()},
                   {"endpoint", "http://" + req.get_header_value("Host")},
                   {"namespace", ns},
                   {"source", "velkarion-sim"},
                   {"resources", std::move(resources_)},
                   {"meta", std::move(meta)}});
    });
}

void registerWorkspaceRoutes(httplib::Server& server, Core& core, WorkspaceState& state, ResourceState& resources) {
    registerContextExport(server, state, resources);
    registerAnalyze(server);
    registerActions(server, state, resources);
    core.onReset([&state] { state.reset(); });
}

}  // namespace sim
