// Tools and model providers: named resources of a namespace with list,
// create, get and delete.
#include <optional>
#include <string>

#include "resources.h"

namespace sim {

namespace {

using Store = std::map<std::string, Json> Workspace::*;

// One kind of named resource: where it lives and how it is described.
struct Kind {
    Store store;
    const char* noun;  // "tool", "model provider"
    // Applied to each new item just before it is stored; a plain function pointer, so it cannot
    // carry state.
    Json (*withDefaults)(Json);
};

// Sorted by name, because the map iterates in key order; [] when nothing is stored.
Json listOf(const std::map<std::string, Json>& items) {
    Json list = Json::array();
    for (const auto& [name, item] : items) list.push_back(item);
    return list;
}

// A new resource must be an object with a non-empty text name.
std::optional<std::string> validationError(const Json& body) {
    if (!body.is_object()) return "request body must be a JSON object";
    if (!isFilledText(body, "name")) return "\"name\" is required and must be a non-empty string";
    return std::nullopt;
}

// Shared by get and delete, so both word a missing resource the same way.
void resourceNotFound(httplib::Response& res, const Kind& kind, const std::string& name) {
    replyError(res, 404, std::string(kind.noun) + " " + jsonQuoted(name) + " not found");
}

// `kind` is taken by value and copied into each handler, which runs long after this call; `state`
// is held by reference and must outlive the server.
void registerKind(httplib::Server& server, ResourceState& state, const std::string& base, Kind kind) {
    server.Get(base, [&state, kind](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(state.mu);
        reply(res, 200, listOf(state.workspace(requestNamespace(req)).*kind.store));
    });

    server.Post(base, [&state, kind](const httplib::Request& req, httplib::Response& res) {
        auto body = parseBody(req, res);
        if (!body) return;
        if (auto problem = validationError(*body)) return replyError(res, 400, *problem);
        // Must precede the move of the body below, which leaves nothing to read the name from.
        std::string name = (*body)["name"].get<std::string>();
        std::lock_guard lock(state.mu);
        auto& items = state.workspace(requestNamespace(req)).*kind.store;
        // Looked up under the same lock as the insert, so of two simultaneous creates with one
        // name, one gets 201 and the other 409.
        if (items.contains(name))
            return replyError(res, 409, std::string(kind.noun) + " " + jsonQuoted(name) + " already exists");
        Json created = kind.withDefaults(std::move(*body));
        items[name] = created;
        reply(res, 201, created);
    });

    const std::string one = base + "/([^/]+)";
    server.Get(one, [&state, kind](const httplib::Request& req, httplib::Response& res) {
        std::string name = req.matches[1];
        std::lock_guard lock(state.mu);
        auto& items = state.workspace(requestNamespace(req)).*kind.store;
        auto it = items.find(name);
        if (it == items.end()) return resourceNotFound(res, kind, name);
        reply(res, 200, it->second);
    });

    server.Delete(one, [&state, kind](const httplib::Request& req, httplib::Response& res) {
        std::string name = req.matches[1];
        std::lock_guard lock(state.mu);
        // The parentheses are needed: a call binds tighter than .*, so without them erase would be
        // looked up on the member pointer.
        if ((state.workspace(requestNamespace(req)).*kind.store).erase(name) == 0) return resourceNotFound(res, kind, name);
        res.status = 204;
    });
}

}  // namespace

// Outside the unnamed namespace because the starter kit also uses it, which gives its items the
// same defaults as posted ones.
Json toolWithDefaults(Json tool) {
    tool["status"] = "ready";
    // Null is treated like a missing field; testing contains() first avoids inserting the key just
    // by looking.
    if (!tool.contains("access_mode") || tool["access_mode"].is_null()) tool["access_mode"] = "public";
    return tool;
}

Json providerWithDefaults(Json provider) {
    provider["status"] = "ready";
    return provider;
}

void registerNamedResources(httplib::Server& server, ResourceState& state) {
    // A further kind needs a map in Workspace, a noun, a defaults function and a line like this.
    registerKind(server, state, "/api/tools", Kind{&Workspace::tools, "tool", toolWithDefaults});
    registerKind(server, state, "/api/model-providers",
                 Kind{&Workspace::models, "model provider", providerWithDefaults});
}

void registerResourceRoutes(httplib::Server& server, Core& core, ResourceState& state) {
    registerNamedResources(server, state);
    registerAgents(server, state);
    registerStarterKit(server, state);
    // reset() takes the state's mutex itself, so the callback must not run on a thread that
    // already holds it. Afterwards every namespace is empty again.
    core.onReset([&state] { state.reset(); });
}

}  // namespace sim
