// Identity providers: list, show and delete per namespace; one POST creates
// a provider or replaces the one of that name (201 when created, 200 when
// replaced).
#include <optional>
#include <string>

#include "governance.h"

namespace sim {

namespace {

// Why the body cannot be stored, or nothing when it can.
std::optional<std::string> providerError(const Json& body, const std::string& ns) {
    // The checks run in order and the first failure is the answer, so a later check may rely on an
    // earlier one: spec is known to be an object before its keys are read.
    if (!body.is_object()) return "request body must be a JSON object";
    if (!isFilledText(body, "name")) return "\"name\" is required and must be a non-empty string";
    // A missing, null or empty namespace stands for the request's own. One that is named has to
    // equal it, because stored() writes ns whatever the body says.
    if (body.contains("namespace") && !body["namespace"].is_null()) {
        if (!body["namespace"].is_string()) return "\"namespace\" must be a string";
        const std::string named = body["namespace"];
        if (!named.empty() && named != ns)
            return "namespace " + jsonQuoted(named) + " does not match the workspace namespace " + jsonQuoted(ns);
    }
    auto spec = body.find("spec");
    if (spec == body.end() || !spec->is_object()) return "\"spec\" is required and must be an object";
    for (const char* key : {"host", "userIDClaim"})
        if (!isFilledText(*spec, key)) return "spec." + std::string(key) + " is required";
    auto issuer = spec->find("identityProvider");
    if (issuer == spec->end() || !issuer->is_object()) return "spec.identityProvider is required";
    for (const char* key : {"issuer", "jwksUri"})
        if (!isFilledText(*issuer, key)) return "spec.identityProvider." + std::string(key) + " is required";
    // Optional, so an absent key passes. A null does not count as absent here, unlike for
    // namespace: it goes to isTextList like any other value.
    if (issuer->contains("audiences") && !isTextList((*issuer)["audiences"]))
        return "spec.identityProvider.audiences must be a list of texts";
    if (spec->contains("allowedDomains") && !isTextList((*spec)["allowedDomains"]))
        return "spec.allowedDomains must be a list of texts";
    return std::nullopt;
}

// The provider as stored: the keys the platform knows, nothing else.
Json stored(const Json& body, const std::string& ns) {
    // Reads the required keys without looking for them first, so providerError must have accepted
    // the body before this is called.
    const Json& spec = body["spec"];
    const Json& issuer = spec["identityProvider"];
    Json provider = {{"issuer", issuer["issuer"]}, {"jwksUri", issuer["jwksUri"]}};
    if (issuer.contains("audiences")) provider["audiences"] = issuer["audiences"];
    Json kept = {{"host", spec["host"]}, {"identityProvider", provider}, {"userIDClaim", spec["userIDClaim"]}};
    if (spec.contains("allowedDomains")) kept["allowedDomains"] = spec["allowedDomains"];
    return Json{{"name", body["name"]}, {"namespace", ns}, {"spec", kept}};
}

void identityProviderNotFound(httplib::Response& res, const std::string& name) {
    replyError(res, 404, "identity provider " + jsonQuoted(name) + " not found");
}

}  // namespace

// The handlers keep a reference to state, which therefore has to outlive the server. Looking up a
// namespace that has no entry creates an empty one, so listing it answers an empty array, not 404.
void registerIdentityProviders(httplib::Server& server, GovernanceState& state) {
    server.Get("/api/identity-providers", [&state](const httplib::Request& req, httplib::Response& res) {
        Json list = Json::array();
        std::lock_guard lock(state.mu);
        for (const auto& [name, provider] : state.identityProvidersOf(requestNamespace(req))) list.push_back(provider);
        reply(res, 200, list);
    });

    server.Post("/api/identity-providers", [&state](const httplib::Request& req, httplib::Response& res) {
        auto body = parseBody(req, res);
        if (!body) return;
        const std::string ns = requestNamespace(req);
        // Checked before the lock is taken, so a refused body never touches the shared map.
        if (auto problem = providerError(*body, ns)) return replyError(res, 400, *problem);
        Json provider = stored(*body, ns);
        std::lock_guard lock(state.mu);
        auto& providers = state.identityProvidersOf(ns);
        // Has to be asked before the assignment below, which creates the entry. A first POST of
        // "main" finds nothing and answers 201, a second one finds it and answers 200.
        const bool created = !providers.contains(provider["name"]);
        // Replaces the whole provider and merges nothing: allowedDomains sent the first time and
        // left out the second time are gone.
        providers[provider["name"]] = provider;
        reply(res, created ? 201 : 200, provider);
    });

    const std::string one = "/api/identity-providers/([^/]+)";
    server.Get(one, [&state](const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.matches[1];
        std::lock_guard lock(state.mu);
        auto& providers = state.identityProvidersOf(requestNamespace(req));
        auto it = providers.find(name);
        if (it == providers.end()) return identityProviderNotFound(res, name);
        reply(res, 200, it->second);
    });

    server.Delete(one, [&state](const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.matches[1];
        std::lock_guard lock(state.mu);
        // erase gives the number of entries removed, 0 or 1, so the lookup and the removal are one
        // step; repeating the DELETE answers 404.
        if (state.identityProvidersOf(requestNamespace(req)).erase(name) == 0) return identityProviderNotFound(res, name);
        res.status = 204;
    });
}

}  // namespace sim
