// Browsing the catalog: the filtered, paged index, one manifest, and an
// agent's versions.
#include "catalog.h"
#include "core/ascii.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>
#include <vector>

namespace sim {

namespace {

// Folds both sides before searching, so case does not matter. An empty needle matches any text.
bool containsFolded(const std::string& haystack, const std::string& needle) {
    return asciiLower(haystack).find(asciiLower(needle)) != std::string::npos;
}

// Returns a copy, or an empty array so that callers can loop without testing for the key.
Json listOrEmpty(const Json& m, const char* key) { return m.contains(key) ? m[key] : Json::array(); }

Json indexItem(const CatalogAgent& agent) {
    // Refers to the stored manifest without copying it. As it is const, [] may be used only for
    // keys known to exist, so a seeded manifest needs a name and a version, and the other keys go
    // through value, contains or listOrEmpty.
    const Json& m = agent.latest();
    Json item = {
        {"id", agent.id},
        {"name", m["name"]},
        {"summary", m.value("summary", "")},
        {"category", m.value("category", "")},
        {"tags", listOrEmpty(m, "tags")},
        {"latest_version", m["version"]},
        {"required_integrations", listOrEmpty(m, "requiredIntegrations")},
        {"default_policies", listOrEmpty(m, "defaultPolicies")},
        {"governance_traits", listOrEmpty(m, "governanceTraits")},
        {"complexity", agent.complexity},
    };
    // Left out of the entry when the manifest has no such key, so clients can tell missing from
    // empty.
    if (m.contains("description")) item["description"] = m["description"];
    if (m.contains("metadata")) item["metadata"] = m["metadata"];
    return item;
}

// One match between the two lists is enough, ignoring case. An empty wanted list lets the item
// through, which is how an unused filter behaves.
bool listHasAny(const Json& list, const std::vector<std::string>& wanted) {
    if (wanted.empty()) return true;
    for (const auto& v : list)
        for (const auto& w : wanted)
            if (v.is_string() && asciiLower(v.get<std::string>()) == asciiLower(w)) return true;
    return false;
}

// An item matches when any of its name, summary, tags or integrations contains the search text.
// The entries of both lists are read as strings without a check, so the seed must hold only
// strings there.
bool matchesSearch(const Json& item, const std::string& search) {
    if (search.empty()) return true;
    if (containsFolded(item["name"].get<std::string>(), search)) return true;
    if (containsFolded(item["summary"].get<std::string>(), search)) return true;
    for (const char* key : {"tags", "required_integrations"})
        for (const auto& v : item[key])
            if (containsFolded(v.get<std::string>(), search)) return true;
    return false;
}

// Collects the values of a repeated parameter, so category=a&category=b gives both. The list is
// empty when the key is absent.
std::vector<std::string> queryValues(const httplib::Request& req, const std::string& key) {
    std::vector<std::string> out;
    auto range = req.params.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) out.push_back(it->second);
    return out;
}

// A positive page number or size; the fallback when the key is absent.
bool queryPositive(const httplib::Request& req, const std::string& key, int fallback, int& out) {
    out = fallback;
    if (!req.has_param(key)) return true;
    const std::string v = req.get_param_value(key);
    // The whole value has to be a number: "24x" leaves the pointer before the end and fails. An
    // empty or overflowing value sets ec, and zero or less is refused by the last test.
    auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    return ec == std::errc() && ptr == v.data() + v.size() && out > 0;
}

void handleList(const CatalogState& catalog, const httplib::Request& req, httplib::Response& res) {
    int page = 1, pageSize = 24;
    if (!queryPositive(req, "page", 1, page) || !queryPositive(req, "page_size", 24, pageSize))
        return replyError(res, 400, "page and page_size must be positive integers");
    const std::string search = req.has_param("search") ? req.get_param_value("search") : "";
    const auto categories = queryValues(req, "category");
    const auto tags = queryValues(req, "tag");
    const auto integrations = queryValues(req, "integration");
    const auto governance = queryValues(req, "governance");

    Json matched = Json::array();
    // The agents are read without a lock. That holds as long as the list is not changed after the
    // catalog has been loaded.
    for (const auto& agent : catalog.agents) {
        Json item = indexItem(agent);
        if (!matchesSearch(item, search)) continue;
        // Wrapping the single category in an array lets the list helper check it.
        if (!listHasAny(Json::array({item["category"]}), categories)) continue;
        if (!listHasAny(item["tags"], tags)) continue;
        if (!listHasAny(item["required_integrations"], integrations)) continue;
        if (!listHasAny(item["governance_traits"], governance)) continue;
        // Matches keep the order of the seed, which makes paging stable between requests.
        matched.push_back(std::move(item));
    }
    Json items = Json::array();
    // Widened to size_t before multiplying to avoid int overflow. Page 3 with size 24 starts at
    // index 48. If that is past the last match, the loop does not run and items stays empty, while
    // total still counts the matches.
    const size_t start = static_cast<size_t>(page - 1) * static_cast<size_t>(pageSize);
    for (size_t i = start; i < matched.size() && i < start + static_cast<size_t>(pageSize); ++i)
        items.push_back(matched[i]);
    reply(res, 200,
          Json{{"generated_at", catalog.generatedAt},
               {"items", items},
               {"total", matched.size()},
               {"page", page},
               {"page_size", pageSize}});
}

void handleManifest(const CatalogState& catalog, const httplib::Request& req, httplib::Response& res) {
    const CatalogAgent* agent = catalog.find(req.matches[1]);
    if (!agent) return replyError(res, 404, "catalog agent not found");
    // No version asked for means the latest one, which exists because CatalogState refuses an
    // agent without versions.
    if (!req.has_param("version")) return reply(res, 200, agent->latest());
    const Json* manifest = agent->version(req.get_param_value("version"));
    if (!manifest) return replyError(res, 404, "catalog version not found");
    reply(res, 200, *manifest);
}

void handleVersions(const CatalogState& catalog, const httplib::Request& req, httplib::Response& res) {
    const CatalogAgent* agent = catalog.find(req.matches[1]);
    if (!agent) return replyError(res, 404, "catalog agent not found");
    Json versions = Json::array();
    // Walks the stored order backwards to list the newest version first.
    for (auto it = agent->versions.rbegin(); it != agent->versions.rend(); ++it) {
        const Json& m = *it;
        Json v = {{"version", m["version"]}, {"published_at", m.value("publishedAt", "")}};
        // Summary and changelog are optional in a manifest and are left out here when missing,
        // while a missing publishedAt is sent as "".
        if (m.contains("summary")) v["summary"] = m["summary"];
        if (m.contains("changelog")) v["changelog"] = m["changelog"];
        versions.push_back(std::move(v));
    }
    reply(res, 200, Json{{"agent_id", agent->id}, {"versions", versions}});
}

}  // namespace

// The handlers keep a reference to the catalog, so it must outlive the server. It is const, so
// browsing cannot change it.
void registerCatalogBrowsing(httplib::Server& server, const CatalogState& catalog) {
    server.Get("/api/catalog", [&catalog](const httplib::Request& req, httplib::Response& res) {
        handleList(catalog, req, res);
    });
    server.Get(R"(/api/catalog/([^/]+)/versions)", [&catalog](const httplib::Request& req, httplib::Response& res) {
        handleVersions(catalog, req, res);
    });
    server.Get(R"(/api/catalog/([^/]+))", [&catalog](const httplib::Request& req, httplib::Response& res) {
        handleManifest(catalog, req, res);
    });
}

void registerCatalogRoutes(httplib::Server& server, Core& core, CatalogState& catalog, ResourceState& resources,
                           DeployState& deploys) {
    registerCatalogBrowsing(server, catalog);
    registerDeploy(server, catalog, resources, deploys);
    // A reset restarts the build numbering and leaves the agents as seeded.
    core.onReset([&catalog] { catalog.reset(); });
}

}  // namespace sim
