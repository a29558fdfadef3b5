// The local platform simulator: an in-memory stand-in for the platform
// service on 127.0.0.1, scriptable by tests.
#pragma once

#include <httplib.h>

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace sim {

using Json = nlohmann::json;

// One namespace's resources; keyed by resource name.
struct Workspace {
    std::map<std::string, Json> tools;
    std::map<std::string, Json> models;
    std::map<std::string, Json> agents;  // agent name -> agent object
};

// State shared by every route family. Handlers lock `mu` while they touch it.
struct Sim {
    std::string apiKey;  // empty: no bearer token is required
    std::mutex mu;
    std::map<std::string, Workspace> workspaces;  // namespace -> resources

    Workspace& workspace(const std::string& ns) { return workspaces[ns]; }
};

// The namespace a request names (X-Workspace-Namespace).
std::string requestNamespace(const httplib::Request& req);

// Answers with a JSON body.
void reply(httplib::Response& res, int status, const Json& body);
// Answers {"error": message} with the status.
void replyError(httplib::Response& res, int status, const std::string& message);
// Parses the request body as JSON; on failure answers 400 and returns nullopt.
std::optional<Json> parseBody(const httplib::Request& req, httplib::Response& res);

// Route families.
void registerResourceRoutes(httplib::Server& server, Sim& sim);  // agents, tools, models, starter-kit
void registerRunRoutes(httplib::Server& server, Sim& sim);       // runs and their events
void registerCatalogRoutes(httplib::Server& server, Sim& sim);   // catalog and deploy

}  // namespace sim

namespace sim {

// The simulator's own machinery: the request log, scripted answers under
// /__sim/, the namespace and bearer-token checks, and the service root.
// Call before the route families register theirs.
void installCore(httplib::Server& server, Sim& sim);

}  // namespace sim
