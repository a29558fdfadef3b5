// The starter kit: adds the tools and model providers of the
// starter_kit.json fixture that the namespace does not have yet.
#include <memory>
#include <string>

#include "core/fixtures.h"
#include "resources.h"

namespace sim {

namespace {

// Adds each named item of `kit` missing from `items`; returns the added names.
Json addMissing(std::map<std::string, Json>& items, const Json& kit, Json (*withDefaults)(Json)) {
    Json added = Json::array();
    for (const auto& item : kit) {
        const std::string name = item.at("name").get<std::string>();
        if (items.contains(name)) continue;
        items[name] = withDefaults(item);
        added.push_back(name);
    }
    return added;
}

}  // namespace

void registerStarterKit(httplib::Server& server, ResourceState& state) {
    auto kit = std::make_shared<const Json>(loadFixture("starter_kit.json"));
    server.Post("/api/starter-kit", [&state, kit](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(state.mu);
        Workspace& ws = state.workspace(requestNamespace(req));
        Json tools = addMissing(ws.tools, kit->at("tools"), toolWithDefaults);
        Json providers = addMissing(ws.models, kit->at("model_providers"), providerWithDefaults);
        std::string message = tools.empty() && providers.empty() ? "starter resources already present"
                                                                 : "starter resources created";
        reply(res, 200,
              Json{{"tools_created", tools}, {"model_providers_created", providers}, {"message", message}});
    });
}

}  // namespace sim
