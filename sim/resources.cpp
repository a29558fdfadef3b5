// Agents, tools, model providers and the starter kit, kept per namespace.
#include <string>
#include <vector>

#include "sim.h"

namespace sim {

namespace {

using Store = std::map<std::string, Json> Workspace::*;

// One family of named resources: where it lives and how it is described.
struct Family {
    // A pointer to a member of Workspace, not to a map: `workspace.*store` picks that map out of
    // whichever namespace a request names, so one set of handlers serves both families.
    Store store;
    // Starts the 404 and 409 messages, as in: tool "x" not found.
    const char* noun;  // "tool", "model provider"
};

constexpr Family kTools{&Workspace::tools, "tool"};
constexpr Family kModels{&Workspace::models, "model provider"};

// Dumping the name as JSON adds the quotes and escapes what is inside, so a name like a"b appears
// as "a\"b" in messages.
std::string jsonQuoted(const std::string& name) { return Json(name).dump(); }

// The map iterates in key order, so the list comes out sorted by name whatever the order of
// creation. An empty map gives [] rather than null.
Json listOf(const std::map<std::string, Json>& items) {
    Json list = Json::array();
    for (const auto& [name, item] : items) list.push_back(item);
    return list;
}

// A new resource must be an object with a non-empty text name.
std::optional<std::string> validationError(const Json& body) {
    if (!body.is_object()) return "request body must be a JSON object";
    auto name = body.find("name");
    // The order of the tests matters: the type is checked before get<std::string>(), which throws
    // on a value that is not text. A missing, null, numeric or empty name all get the same
    // message.
    if (name == body.end() || !name->is_string() || name->get<std::string>().empty())
        return "\"name\" is required and must be a non-empty string";
    return std::nullopt;
}

Json toolWithDefaults(Json tool) {
    // Overwrites a status sent by the client, so a stored tool is ready whatever the request said.
    tool["status"] = "ready";
    // contains() comes first because indexing a missing key would insert it. An explicit null
    // counts as missing: {"access_mode": null} becomes "public", while any other value is kept.
    if (!tool.contains("access_mode") || tool["access_mode"].is_null()) tool["access_mode"] = "public";
    return tool;
}

Json providerWithDefaults(Json provider) {
    provider["status"] = "ready";
    return provider;
}

// The handlers outlive this call, so they copy `family` and `withDefaults`, but they hold `sim` by
// reference, and it must live as long as the server.
void registerFamily(httplib::Server& server, Sim& sim, const std::string& base, Family family,
                    Json (*withDefaults)(Json)) {
    server.Get(base, [&sim, family](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(sim.mu);
        reply(res, 200, listOf(sim.workspace(requestNamespace(req)).*family.store));
    });

    server.Post(base, [&sim, family, withDefaults](const httplib::Request& req, httplib::Response& res) {
        // Parsing and validation need no shared state and run before the lock is taken. A failed
        // parse ends the request with nothing stored.
        auto body = parseBody(req, res);
        if (!body) return;
        if (auto problem = validationError(*body)) {
            replyError(res, 400, *problem);
            return;
        }
        // Copied out now because the body is moved away below, after which its name can no longer
        // be read.
        std::string name = (*body)["name"].get<std::string>();
        std::lock_guard lock(sim.mu);
        auto& items = sim.workspace(requestNamespace(req)).*family.store;
        // The check and the insert share one hold of the lock; otherwise two requests with the
        // same name could both pass and the second overwrite the first. On a duplicate the stored
        // item stays as it was.
        if (items.contains(name)) {
            replyError(res, 409, std::string(family.noun) + " " + jsonQuoted(name) + " already exists");
            return;
        }
        Json created = withDefaults(std::move(*body));
        // Stores a copy, so the reply shows exactly what was saved, defaults included.
        items[name] = created;
        reply(res, 201, created);
    });

    // The name is one path segment, without a slash. matches[1] is that segment; matches[0] would
    // be the whole path.
    const std::string one = base + "/([^/]+)";
    server.Get(one, [&sim, family](const httplib::Request& req, httplib::Response& res) {
        std::string name = req.matches[1];
        std::lock_guard lock(sim.mu);
        auto& items = sim.workspace(requestNamespace(req)).*family.store;
        // find() leaves the map alone, where indexing with an unknown name would create an empty
        // resource.
        auto it = items.find(name);
        if (it == items.end()) {
            replyError(res, 404, std::string(family.noun) + " " + jsonQuoted(name) + " not found");
            return;
        }
        reply(res, 200, it->second);
    });

    server.Delete(one, [&sim, family](const httplib::Request& req, httplib::Response& res) {
        std::string name = req.matches[1];
        std::lock_guard lock(sim.mu);
        auto& items = sim.workspace(requestNamespace(req)).*family.store;
        // erase() returns how many entries it removed, 0 or 1 in a map, so one call both looks up
        // and deletes. A second delete of the same name gets 404.
        if (items.erase(name) == 0) {
            replyError(res, 404, std::string(family.noun) + " " + jsonQuoted(name) + " not found");
            return;
        }
        res.status = 204;
    });
}

void registerAgents(httplib::Server& server, Sim& sim) {
    server.Get("/api/agents", [&sim](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(sim.mu);
        reply(res, 200, listOf(sim.workspace(requestNamespace(req)).agents));
    });

    // The path names the agent's own namespace.
    const std::string one = "/api/agents/([^/]+)/([^/]+)";
    // Handlers capture this by value, since the local is gone once registration returns.
    auto notFound = [](httplib::Response& res, const std::string& ns, const std::string& name) {
        replyError(res, 404, "agent " + jsonQuoted(ns + "/" + name) + " not found");
    };
    server.Get(one, [&sim, notFound](const httplib::Request& req, httplib::Response& res) {
        std::string ns = req.matches[1], name = req.matches[2];
        std::lock_guard lock(sim.mu);
        // Looks in the namespace from the path, while the list route above uses the one from the
        // request.
        auto& agents = sim.workspace(ns).agents;
        auto it = agents.find(name);
        if (it == agents.end()) return notFound(res, ns, name);
        reply(res, 200, it->second);
    });
    server.Delete(one, [&sim, notFound](const httplib::Request& req, httplib::Response& res) {
        std::string ns = req.matches[1], name = req.matches[2];
        std::lock_guard lock(sim.mu);
        if (sim.workspace(ns).agents.erase(name) == 0) return notFound(res, ns, name);
        res.status = 204;
    });
}

void registerStarterKit(httplib::Server& server, Sim& sim) {
    server.Post("/api/starter-kit", [&sim](const httplib::Request& req, httplib::Response& res) {
        // Held for the whole handler, so two simultaneous calls cannot both see an item as missing
        // and both report creating it.
        std::lock_guard lock(sim.mu);
        Workspace& ws = sim.workspace(requestNamespace(req));
        Json tools = Json::array(), providers = Json::array();
        // Each item is checked on its own: a deleted one comes back on the next call, and one
        // already there keeps its content, even if a user made it.
        if (!ws.tools.contains("echo-tool")) {
            ws.tools["echo-tool"] = toolWithDefaults(Json{
                {"name", "echo-tool"},
                {"topology", "remote"},
                {"base_url", "http://echo-tool.velkarion.local:8080"},
                {"access_mode", "public"},
            });
            tools.push_back("echo-tool");
        }
        if (!ws.models.contains("playground-llm")) {
            ws.models["playground-llm"] = providerWithDefaults(Json{
                {"name", "playground-llm"},
                {"provider", "openai-compatible"},
                {"models", Json::array({"playground-small", "playground-large"})},
                {"endpoint", "http://playground-llm.velkarion.local/v1"},
            });
            providers.push_back("playground-llm");
        }
        // One added item of either sort is enough for "created"; the other message needs both
        // lists empty.
        std::string message = tools.empty() && providers.empty() ? "starter resources already present"
                                                                 : "starter resources created";
        reply(res, 200,
              Json{{"tools_created", tools}, {"model_providers_created", providers}, {"message", message}});
    });
}

}  // namespace

void registerResourceRoutes(httplib::Server& server, Sim& sim) {
    registerFamily(server, sim, "/api/tools", kTools, toolWithDefaults);
    registerFamily(server, sim, "/api/model-providers", kModels, providerWithDefaults);
    registerAgents(server, sim);
    registerStarterKit(server, sim);
}

}  // namespace sim
