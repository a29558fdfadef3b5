// Access requests: the list, and a person's approval or rejection of a
// pending one. An approval may carry {"scope": "once" | "run" |
// "agent_user_ttl", "duration": "4h"} (a duration only with the time-window
// scope) or be the JSON value null; a rejection carries no body. The run
// waiting on a request goes on once it is decided (see runs/state.h).
//
// POST /__sim/access-requests {"count": N, "namespace": "default"} opens N
// pending requests at once, for large lists.
#include <re2/re2.h>

#include <string>

#include "governance.h"

namespace sim {

namespace {

constexpr uint64_t kMostOpenedAtOnce = 5'000'000;

// A positive duration in Go's notation: 90s, 1h30m, 1.5h.
bool isDuration(const std::string& text) {
    static const RE2 pattern(R"(([0-9]+(\.[0-9]+)?(ns|us|ms|s|m|h))+)", RE2::Latin1);
    return RE2::FullMatch(text, pattern);
}

// What an approval grants; answers 400 and gives nothing when the body is unusable.
std::optional<AccessGrant> grantOf(const httplib::Request& req, httplib::Response& res) {
    if (req.body.empty()) return AccessGrant{};
    auto body = parseBody(req, res);
    if (!body) return std::nullopt;
    if (body->is_null()) return AccessGrant{};
    if (!body->is_object()) {
        replyError(res, 400, "decision must be a JSON object or null");
        return std::nullopt;
    }
    AccessGrant grant;
    for (auto [key, target] : {std::pair{"scope", &grant.scope}, std::pair{"duration", &grant.duration}}) {
        auto it = body->find(key);
        if (it == body->end() || it->is_null()) continue;
        if (!it->is_string()) {
            replyError(res, 400, std::string(key) + " must be a string");
            return std::nullopt;
        }
        *target = it->get<std::string>();
    }
    if (!grant.scope.empty() && grant.scope != "once" && grant.scope != "run" && grant.scope != "agent_user_ttl") {
        replyError(res, 400, "unknown scope " + jsonQuoted(grant.scope));
        return std::nullopt;
    }
    if (!grant.duration.empty()) {
        if (grant.scope != "agent_user_ttl") {
            replyError(res, 400, "duration applies only to the agent_user_ttl scope");
            return std::nullopt;
        }
        if (!isDuration(grant.duration)) {
            replyError(res, 400, "invalid duration " + jsonQuoted(grant.duration));
            return std::nullopt;
        }
    }
    return grant;
}

void decide(GovernanceState& state, const httplib::Request& req, httplib::Response& res, AccessDecision decision,
            const AccessGrant& grant) {
    const std::string id = req.matches[1];
    const std::string ns = requestNamespace(req);
    std::lock_guard lock(state.mu);
    if (auto refused = state.recordAccessDecisionLocked(ns, id, decision, grant))
        return replyError(res, refused->status, refused->message);
    reply(res, 200, state.accessRequestsOf(ns).find(id)->record);
}

// Requests opened in bulk, agents and tools taking turns.
void openMany(GovernanceState& state, const httplib::Request& req, httplib::Response& res) {
    auto body = parseBody(req, res);
    if (!body) return;
    if (!body->is_object() || !body->contains("count") || !(*body)["count"].is_number_unsigned())
        return replyError(res, 400, "\"count\" is required and must be a non-negative integer");
    const uint64_t count = (*body)["count"];
    if (count > kMostOpenedAtOnce)
        return replyError(res, 400, "\"count\" may be at most " + std::to_string(kMostOpenedAtOnce));
    const std::string ns = body->value("namespace", "default");
    static const char* const agents[] = {"support-bot", "billing-agent", "research-agent", "ops-agent"};
    static const char* const tools[] = {"echo-tool", "orders", "ledger", "crm", "search-tool"};
    const auto now = std::chrono::system_clock::now();
    std::lock_guard lock(state.mu);
    for (uint64_t i = 0; i < count; ++i)
        state.openAccessRequestLocked(ns,
                                      Json{{"agent", agents[i % 4]},
                                           {"tool", tools[i % 5]},
                                           {"reason", "bulk request " + std::to_string(i + 1)}},
                                      now + std::chrono::milliseconds(i));
    reply(res, 200, Json{{"opened", count}});
}

}  // namespace

void registerAccessRequests(httplib::Server& server, GovernanceState& state) {
    server.Get("/governance/requests", [&state](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(state.mu);
        res.status = 200;
        res.set_content(state.accessRequestsOf(requestNamespace(req)).listText(), "application/json");
    });

    server.Post(R"(/governance/requests/([^/]+)/approve)",
                [&state](const httplib::Request& req, httplib::Response& res) {
                    auto grant = grantOf(req, res);
                    if (!grant) return;
                    decide(state, req, res, AccessDecision::Approved, *grant);
                });

    server.Post(R"(/governance/requests/([^/]+)/reject)",
                [&state](const httplib::Request& req, httplib::Response& res) {
                    decide(state, req, res, AccessDecision::Rejected, AccessGrant{});
                });

    server.Post("/__sim/access-requests",
                [&state](const httplib::Request& req, httplib::Response& res) { openMany(state, req, res); });
}

}  // namespace sim
