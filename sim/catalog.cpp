// Simulator routes for the catalog of ready-made agents and for deploys.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>
#include <vector>

#include "sim.h"

namespace sim {

namespace {

// The text is taken by value, so the folding changes a copy and the caller's string keeps its
// case.
std::string lower(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Both sides are folded, so "SLACK" finds "slack-notify". An empty needle is found at position 0
// and so matches.
bool containsFolded(const std::string& haystack, const std::string& needle) {
    return lower(haystack).find(lower(needle)) != std::string::npos;
}

// Content for a version other than "1.1.0" is that of the first release. The function rejects
// nothing, so callers pass a version taken from, or checked against, the agent's own list.
Json supportBotManifest(const std::string& version) {
    const bool latest = version == "1.1.0";
    std::string agent =
        "from lib.util import greet\n\n"
        "def handler(event):\n"
        "    return {\"reply\": greet(event.get(\"user\", \"there\"))}\n";
    // The extra line makes agent.py differ between the two versions while the other source files
    // stay the same, so comparing the versions shows one changed file.
    if (latest) agent += "\n# escalates when the customer asks for a human\n";
    // A braced list of pairs that start with a string becomes a JSON object, so this is a map from
    // path to contents and not an array.
    Json files = {
        {"agent.py", agent},
        {"lib/util.py", "def greet(name):\n    return f\"Hello, {name}!\"\n"},
        {"requirements.txt", "requests>=2.31\n"},
    };
    // Plain strings in braces become arrays, even a single one as in useCases. The extra braces
    // around prompts make it an array that holds one object. handleManifest sends this whole
    // value, while indexItem copies chosen keys.
    Json m = {
        {"id", "support-bot"},
        {"version", version},
        {"name", "Support Bot"},
        {"summary", "Answers customer questions from the help centre"},
        {"description", "Answers <support> questions & hands over to people when asked."},
        {"category", "support"},
        {"tags", {"support", "helpdesk"}},
        {"defaultModel", "gpt-4o-mini"},
        {"requiredIntegrations", {"zendesk", "slack"}},
        {"defaultPolicies", {"pii-redaction"}},
        {"governanceTraits", {"pii", "customer-facing"}},
        {"useCases", {"Deflect common tickets"}},
        {"prompts", {{{"title", "Greeting"}, {"content", "Say hello & offer help."}}}},
        {"deploymentTemplate",
         {{"agentName", "support-bot"},
          {"sourceType", "inline"},
          {"sourceFiles", files},
          {"systemPrompt", "  You are a helpful support agent.  "},
          {"requiredTools", {"zendesk-search", "slack-notify"}},
          {"recommendedTools", {"kb-lookup"}},
          {"policies", {"pii-redaction"}},
          {"accessMode", "read"},
          {"identityProvider", "google-oidc"}}},
        {"metadata", {{"owner", "support-team"}, {"tier", 1}}},
        {"changelog", latest ? "Adds escalation to people." : "First release."},
        {"publishedAt", latest ? "2026-03-02T09:30:00Z" : "2026-01-15T12:00:00Z"},
        {"unknownKey", "dropped by clients"},
    };
    return m;
}

// This manifest has no description, defaultPolicies or metadata. In the index, default_policies
// therefore comes out as an empty list and the other two keys are left out.
Json billingManifest(const std::string& version) {
    const bool latest = version == "2.1.0";
    Json files = {
        {"main.py", std::string("import invoices\n\ndef run(event):\n    return invoices.summary(event)\n") +
                        (latest ? "# retries failed charges\n" : "")},
        {"invoices.py", "def summary(event):\n    return {\"total\": event.get(\"total\", 0)}\n"},
    };
    // The newer publishedAt carries a +02:00 offset, so it stands for 06:00 UTC. Readers have to
    // parse the offset and cannot compare these texts as they are.
    return Json{
        {"id", "billing-assistant"},
        {"version", version},
        {"name", "Billing Assistant"},
        {"summary", "Explains invoices and retries failed charges"},
        {"category", "finance"},
        {"tags", {"billing", "finance"}},
        {"defaultModel", "anthropic/claude-3-5-sonnet"},
        {"requiredIntegrations", {"stripe"}},
        {"governanceTraits", {"payments", "approval-required"}},
        {"accessRecommendations", {"Require approval for refunds"}},
        {"deploymentTemplate",
         {{"sourceFiles", files},
          {"systemPrompt", "You explain invoices."},
          {"requiredTools", {"stripe-read"}},
          {"policies", {"billing-write-approval"}}}},
        {"changelog", latest ? "Retries failed charges." : "First release."},
        {"publishedAt", latest ? "2026-04-01T08:00:00+02:00" : "2026-02-01T08:00:00Z"},
    };
}

// The template names a workflow and an artifact instead of source files. The artifact id follows
// the version, so 1.0.0 gives "art_triage_1.0.0". There is no changelog, so handleVersions leaves
// that key out for this agent.
Json triageManifest(const std::string& version) {
    return Json{
        {"id", "incident-triage"},
        {"version", version},
        {"name", "Incident Triage"},
        {"summary", "Routes alerts to the on-call engineer"},
        {"category", "operations"},
        {"tags", {"ops", "alerts"}},
        {"requiredIntegrations", {"pagerduty", "slack"}},
        {"governanceTraits", {"read-only"}},
        {"deploymentTemplate", {{"workflowRef", "wf-triage"}, {"artifactId", "art_triage_" + version}}},
        {"publishedAt", version == "1.0.0" ? "2026-05-05T10:00:00Z" : "2026-04-20T10:00:00Z"},
    };
}

// One agent of the catalog. Manifests are built on request by the function pointer and not stored,
// so the version list and the builder have to agree.
struct CatalogAgent {
    std::string id;
    std::vector<std::string> versions;  // oldest first
    // Builds a fresh manifest for the given version. The builder does not check the version, so
    // the caller must.
    Json (*manifest)(const std::string& version);
    // Kept outside the manifest, so it shows in the index and not in a manifest reply.
    const char* complexity;
};

// The list is built on the first call and then lives until the program ends, so pointers into it
// stay valid between requests. Initialising a local static is thread-safe, and the list is const
// afterwards.
const std::vector<CatalogAgent>& catalogAgents() {
    // The last version of an agent counts as its latest. The builders compare against fixed
    // version texts, so a version added here also needs its case in the builder.
    static const std::vector<CatalogAgent> agents = {
        {"support-bot", {"1.0.0", "1.1.0"}, supportBotManifest, "starter"},
        {"billing-assistant", {"2.0.0", "2.1.0"}, billingManifest, "intermediate"},
        {"incident-triage", {"0.9.0", "1.0.0"}, triageManifest, "advanced"},
    };
    return agents;
}

// The id must match exactly, including case. The result points into the static list and is null
// for an unknown id.
const CatalogAgent* findAgent(const std::string& id) {
    for (const auto& a : catalogAgents())
        if (a.id == id) return &a;
    return nullptr;
}

// The contains check has to come first, because reading a missing key of a const Json with [] is
// undefined.
Json listOrEmpty(const Json& m, const char* key) {
    return m.contains(key) ? m[key] : Json::array();
}

// Builds the index entry from the latest manifest, turning its camelCase keys into snake_case
// ones. Missing lists become empty arrays and missing texts become "", so the filters can read
// these fields without checking for them.
Json indexItem(const CatalogAgent& agent) {
    Json m = agent.manifest(agent.versions.back());
    Json item = {
        {"id", agent.id},
        {"name", m["name"]},
        {"summary", m.value("summary", "")},
        {"category", m.value("category", "")},
        {"tags", listOrEmpty(m, "tags")},
        {"latest_version", agent.versions.back()},
        {"required_integrations", listOrEmpty(m, "requiredIntegrations")},
        {"default_policies", listOrEmpty(m, "defaultPolicies")},
        {"governance_traits", listOrEmpty(m, "governanceTraits")},
        {"complexity", agent.complexity},
    };
    // Optional keys are left out when the manifest lacks them, not sent as null.
    if (m.contains("description")) item["description"] = m["description"];
    if (m.contains("metadata")) item["metadata"] = m["metadata"];
    return item;
}

// The values of one filter are alternatives: tag=ops&tag=finance keeps both incident-triage and
// billing-assistant. No wanted values means that the filter is off.
bool listHasAny(const Json& list, const std::vector<std::string>& wanted) {
    if (wanted.empty()) return true;
    for (const auto& v : list)
        for (const auto& w : wanted)
            if (v.is_string() && lower(v.get<std::string>()) == lower(w)) return true;
    return false;
}

// Looks for the search text inside the name, the summary, the tags and the integrations, but not
// the category or description. "slack" finds support-bot and incident-triage through their
// integrations.
bool matchesSearch(const Json& item, const std::string& search) {
    if (search.empty()) return true;
    if (containsFolded(item["name"].get<std::string>(), search)) return true;
    if (containsFolded(item["summary"].get<std::string>(), search)) return true;
    for (const char* key : {"tags", "required_integrations"})
        for (const auto& v : item[key])
            if (containsFolded(v.get<std::string>(), search)) return true;
    return false;
}

// Query parameters are a multimap, so a repeated key such as tag=a&tag=b yields both values. A
// missing key yields an empty list, which listHasAny takes as no filter.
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
    // from_chars stops at the first character that is not part of the number, so the end pointer
    // must be checked too: "12abc" parses 12 but is refused. Empty, signed with "+", or too large
    // values fail as well, and "0" and "-3" fail the test for a positive number.
    auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    return ec == std::errc() && ptr == v.data() + v.size() && out > 0;
}

void handleList(const httplib::Request& req, httplib::Response& res) {
    int page = 1, pageSize = 24;
    if (!queryPositive(req, "page", 1, page) || !queryPositive(req, "page_size", 24, pageSize)) {
        replyError(res, 400, "page and page_size must be positive integers");
        return;
    }
    const std::string search = req.has_param("search") ? req.get_param_value("search") : "";
    const auto categories = queryValues(req, "category");
    const auto tags = queryValues(req, "tag");
    const auto integrations = queryValues(req, "integration");
    const auto governance = queryValues(req, "governance");

    Json matched = Json::array();
    for (const auto& agent : catalogAgents()) {
        // The entry is built before filtering because the filters read the index fields, not the
        // manifest.
        Json item = indexItem(agent);
        if (!matchesSearch(item, search)) continue;
        // The category is a single text, so it is wrapped in an array to go through the same
        // helper as the lists. Different filters must all match, while values within one are
        // alternatives.
        if (!listHasAny(Json::array({item["category"]}), categories)) continue;
        if (!listHasAny(item["tags"], tags)) continue;
        if (!listHasAny(item["required_integrations"], integrations)) continue;
        if (!listHasAny(item["governance_traits"], governance)) continue;
        matched.push_back(std::move(item));
    }
    Json items = Json::array();
    // Both factors are widened before multiplying so that large page numbers do not overflow int.
    // With three matches, page=2 and page_size=2 start at index 2 and return one item. A page past
    // the end returns no items but still the full total.
    const size_t start = static_cast<size_t>(page - 1) * static_cast<size_t>(pageSize);
    for (size_t i = start; i < matched.size() && i < start + static_cast<size_t>(pageSize); ++i)
        items.push_back(matched[i]);
    reply(res, 200,
          Json{{"generated_at", "2026-06-01T00:00:00Z"},
               {"items", items},
               {"total", matched.size()},
               {"page", page},
               {"page_size", pageSize}});
}

void handleManifest(const httplib::Request& req, httplib::Response& res) {
    const CatalogAgent* agent = findAgent(req.matches[1]);
    if (!agent) {
        replyError(res, 404, "catalog agent not found");
        return;
    }
    // Without a version parameter the latest manifest is sent.
    std::string version = agent->versions.back();
    if (req.has_param("version")) {
        version = req.get_param_value("version");
        // The builders accept any text, so an unknown version must be stopped here, or it would be
        // answered with a manifest carrying that made-up version.
        if (std::find(agent->versions.begin(), agent->versions.end(), version) == agent->versions.end()) {
            replyError(res, 404, "catalog version not found");
            return;
        }
    }
    reply(res, 200, agent->manifest(version));
}

void handleVersions(const httplib::Request& req, httplib::Response& res) {
    const CatalogAgent* agent = findAgent(req.matches[1]);
    if (!agent) {
        replyError(res, 404, "catalog agent not found");
        return;
    }
    Json versions = Json::array();
    // Versions are stored oldest first and walked backwards, so support-bot lists 1.1.0 before
    // 1.0.0.
    for (auto it = agent->versions.rbegin(); it != agent->versions.rend(); ++it) {
        Json m = agent->manifest(*it);
        Json v = {{"version", *it}, {"published_at", m.value("publishedAt", "")}};
        if (m.contains("summary")) v["summary"] = m["summary"];
        if (m.contains("changelog")) v["changelog"] = m["changelog"];
        versions.push_back(std::move(v));
    }
    reply(res, 200, Json{{"agent_id", agent->id}, {"versions", versions}});
}

// A key set to null counts as absent, so a client may send all source keys and fill in one.
bool present(const Json& body, const char* key) {
    return body.contains(key) && !body[key].is_null();
}

// The body is checked in full before the lock is taken and the build number advances. A rejected
// deploy therefore uses up no number and leaves the workspace as it was.
void handleDeploy(Sim& sim, int& builds, const httplib::Request& req, httplib::Response& res) {
    auto parsed = parseBody(req, res);
    if (!parsed) return;
    const Json& body = *parsed;
    if (!body.is_object()) {
        replyError(res, 400, "deploy body must be a JSON object");
        return;
    }
    if (!body.contains("agent_name") || !body["agent_name"].is_string() ||
        body["agent_name"].get<std::string>().empty()) {
        replyError(res, 400, "agent_name is required");
        return;
    }
    // Each test adds 0 or 1. A body with source_files and draft_id adds up to 2 and is refused, as
    // is one with none of the three.
    const int sources = present(body, "source_files") + present(body, "draft_id") + present(body, "artifact_id");
    if (sources != 1) {
        replyError(res, 400, "exactly one of source_files, draft_id or artifact_id is required");
        return;
    }
    if (present(body, "source_files") && !body["source_files"].is_object()) {
        replyError(res, 400, "source_files must be an object");
        return;
    }
    // A missing required_tools, or one that is not an array, counts as an empty list. Only an
    // entry that is not a string is an error, since get<std::string> below would throw on it.
    Json tools = body.contains("required_tools") && body["required_tools"].is_array() ? body["required_tools"]
                                                                                     : Json::array();
    for (const auto& t : tools)
        if (!t.is_string()) {
            replyError(res, 400, "required_tools must hold texts");
            return;
        }
    // Just the first configuration is kept. Without one the agent records a null llm_config.
    Json llm = nullptr;
    if (body.contains("llm_configs") && body["llm_configs"].is_array() && !body["llm_configs"].empty())
        llm = body["llm_configs"][0];

    const std::string name = body["agent_name"].get<std::string>();
    const std::string ns = requestNamespace(req);
    // Held until the function returns, because the build counter, the workspace reference and its
    // maps are all used below.
    std::lock_guard lock(sim.mu);
    const std::string build = "build-" + std::to_string(++builds);
    Workspace& ws = sim.workspace(ns);
    Json created = Json::array();
    for (const auto& t : tools) {
        const std::string tool = t.get<std::string>();
        // The lookup also handles repeats: for ["kb", "kb"] the first pass adds the tool and the
        // second finds it. A tool that already exists keeps its record and is not reported as
        // created.
        if (tool.empty() || ws.tools.count(tool)) continue;
        ws.tools[tool] = Json{{"name", tool}, {"topology", "shared"}, {"access_mode", "read"}, {"status", "pending"}};
        created.push_back(tool);
    }
    // Namespace "demo", name "bot" and the first build give the image
    // "registry.local/demo/bot:build-1". required_tools keeps the list as requested, including
    // tools that were already there.
    Json agent = {
        {"name", name},
        {"namespace", ns},
        {"status", "running"},
        {"image", "registry.local/" + ns + "/" + name + ":" + build},
        {"required_tools", tools},
        {"llm_config", llm},
    };
    // Deploying again under the same name replaces the earlier agent record.
    ws.agents[name] = agent;
    reply(res, 200, Json{{"agent", agent}, {"build_id", build}, {"tools_created", created}});
}

}  // namespace

void registerCatalogRoutes(httplib::Server& server, Sim& sim) {
    // Static, so the handler can go on using it after this function returns, and without capturing
    // it.
    static int builds = 0;  // guarded by sim.mu
    server.Get("/api/catalog", handleList);
    server.Get(R"(/api/catalog/([^/]+)/versions)", handleVersions);
    // The group cannot contain a slash, so a path ending in /versions does not fit this pattern
    // and goes to handleVersions.
    server.Get(R"(/api/catalog/([^/]+))", handleManifest);
    // The handler holds a reference to sim, which must therefore outlive the server.
    server.Post("/api/deploy", [&sim](const httplib::Request& req, httplib::Response& res) {
        handleDeploy(sim, builds, req, res);
    });
}

}  // namespace sim
