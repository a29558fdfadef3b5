// Approval connectors: list, create, show, patch and delete per namespace,
// the delivery defaults, the activity log, and connector tests that really
// call the connector's endpoint.
//
// A test runs four checks in order, each skipped once one before it failed:
//   config    "Configuration valid": a known type, an http(s) endpoint, a
//             time-out of 0 (the default) or within the allowed range;
//   endpoint  "Endpoint reachable": a test approval is POSTed to the
//             endpoint with the connector's headers; only endpoints on
//             127.0.0.1 are called, any other fails with the reason;
//   auth      "Authentication accepted": the answer is not 401 or 403;
//   delivery  "Test approval delivered": the answer is a 2xx.
// Every test appends a "connector.test" event to the activity log,
// attributed to the stored connector with the same endpoint (and type).
//
// POST /__sim/hooks/<anything> is a receiver to point connectors at: it
// answers 401 without an Authorization header and 200 otherwise.
#include <httplib.h>

#include <chrono>
#include <optional>
#include <string>

#include "core/clock.h"
#include "governance.h"

namespace sim {

namespace {

// The error text in connectorBodyError spells these out again; change both together.
constexpr const char* kKnownTypes[] = {"webhook", "slack", "teams"};
constexpr const char* kDeliveryModes[] = {"first_success", "all"};
constexpr int64_t kDefaultActivityLimit = 50;
// A larger limit is cut down to this, not refused.
constexpr int64_t kMaxActivityLimit = 500;

bool isKnownType(const std::string& type) {
    for (const char* t : kKnownTypes)
        if (type == t) return true;
    return false;
}

bool isDeliveryMode(const std::string& mode) {
    for (const char* m : kDeliveryModes)
        if (mode == m) return true;
    return false;
}

void connectorNotFound(httplib::Response& res, const std::string& id) {
    replyError(res, 404, "approval connector " + jsonQuoted(id) + " not found");
}

// The match is case-sensitive. loopbackEndpoint depends on it, since it cuts off the scheme by its
// length alone.
bool isHttpURL(const std::string& text) { return text.starts_with("http://") || text.starts_with("https://"); }

// Why a time-out cannot be used under the defaults, or nothing.
std::optional<std::string> timeoutError(const Json& value, const Json& defaults) {
    // Refuses 5.0 as well as "5", since a JSON number written with a fraction is not an integer.
    if (!value.is_number_integer()) return "timeout_seconds must be an integer";
    const int64_t seconds = value.get<int64_t>();
    // Both bounds must be present in the defaults: they are read with no fallback.
    const int64_t lo = defaults["min_timeout_seconds"].get<int64_t>();
    const int64_t hi = defaults["max_timeout_seconds"].get<int64_t>();
    // Let through before the range check, which would refuse 0 whenever the minimum is above it.
    if (seconds == 0) return std::nullopt;  // the workspace default
    if (seconds < lo || seconds > hi)
        return "timeout_seconds must be 0 or between " + std::to_string(lo) + " and " + std::to_string(hi);
    return std::nullopt;
}

// Why a create (creating = true) or patch body cannot be applied, or nothing.
std::optional<std::string> connectorBodyError(const Json& body, bool creating, const Json& defaults) {
    // Works in two passes: first the kind of each field, then the contents. The second pass can
    // read texts without checking their kind again. The first problem found is the one reported.
    if (!body.is_object()) return "request body must be a JSON object";
    for (const auto& [key, value] : body.items()) {
        if (key == "name" || key == "type" || key == "endpoint" || key == "slack_security_mode") {
            if (!value.is_string()) return key + " must be a string";
        } else if (key == "headers") {
            if (!value.is_object()) return "headers must be an object of strings";
            for (const auto& [name, header] : value.items())
                if (!header.is_string() || name.empty()) return "headers must be an object of strings";
        } else if (key == "enabled") {
            if (!value.is_boolean()) return "enabled must be a boolean";
        } else if (key == "timeout_seconds") {
            if (auto problem = timeoutError(value, defaults)) return problem;
        } else {
            // Refusing unknown fields also protects the record: a patch copies each key of the
            // body into it, so "id" or "created_at" must not get past here.
            return "unknown field " + jsonQuoted(key);
        }
    }
    // Gives an empty text for a field left out, so one test covers both missing and empty.
    auto text = [&](const char* key) { return body.contains(key) ? body[key].get<std::string>() : std::string(); };
    if (creating && text("name").empty()) return "name is required";
    // Reached with an empty name only by a patch, since a create has already failed above. A patch
    // without a name passes, because the stored one stays.
    if (body.contains("name") && text("name").empty()) return "name must not be empty";
    if (creating && text("endpoint").empty()) return "endpoint is required";
    if (body.contains("endpoint") && !isHttpURL(text("endpoint"))) return "endpoint must be an http or https URL";
    if (body.contains("type") && !isKnownType(text("type")))
        return "unknown connector type " + jsonQuoted(text("type")) + " (expected webhook, slack or teams)";
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Tests against the endpoint.

struct Endpoint {
    std::string host;
    int port = 80;
    std::string path = "/";
};

// An http URL on 127.0.0.1, or the reason it cannot be called.
std::optional<Endpoint> loopbackEndpoint(const std::string& url, std::string& reason) {
    if (url.starts_with("https://")) {
        reason = "the simulator calls only plain http endpoints on 127.0.0.1";
        return std::nullopt;
    }
    const std::string rest = url.substr(7);
    const size_t slash = rest.find('/');
    // Without a slash the position is npos and substr takes all that is left, so the whole rest is
    // the authority. The host below is cut at the colon in the same way.
    const std::string authority = rest.substr(0, slash);
    Endpoint e;
    if (slash != std::string::npos) e.path = rest.substr(slash);
    const size_t colon = authority.rfind(':');
    e.host = authority.substr(0, colon);
    if (colon != std::string::npos) {
        try {
            size_t used = 0;
            e.port = std::stoi(authority.substr(colon + 1), &used);
            // std::stoi stops at the first character that is no digit, so the count of characters
            // used must match the port's length: "8080x" uses 4 of 5 and is refused. An empty or
            // overflowing port makes stoi throw, and the throw here joins it in the same handler.
            if (used != authority.size() - colon - 1 || e.port <= 0 || e.port > 65535) throw std::out_of_range("port");
        } catch (const std::exception&) {
            reason = "invalid port in endpoint " + jsonQuoted(url);
            return std::nullopt;
        }
    }
    // Compares the text and resolves no names, so "localhost" is refused too. A bad port is
    // reported before a bad host.
    if (e.host != "127.0.0.1") {
        reason = "host " + jsonQuoted(e.host) + " is not reachable from the simulator (only 127.0.0.1 is called)";
        return std::nullopt;
    }
    return e;
}

// Uses the steady clock, so a change of the system time during a test cannot distort the duration.
// Part milliseconds are dropped.
int64_t millisSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Builds one entry of the report; checks that measure nothing leave the duration at 0.
Json check(const char* id, const char* label, const std::string& status, const std::string& message,
           int64_t durationMs = 0) {
    return Json{{"id", id}, {"label", label}, {"status", status}, {"message", message}, {"duration_ms", durationMs}};
}

// The time-out serves only the wording here and should be the one the client was given.
std::string probeFailure(httplib::Error error, int64_t timeoutSeconds) {
    switch (error) {
    case httplib::Error::Connection: return "connection refused";
    case httplib::Error::ConnectionTimeout:
        return "no connection within " + std::to_string(timeoutSeconds) + "s";
    case httplib::Error::Read:
        return "the connection closed before a complete answer, or none came within " +
               std::to_string(timeoutSeconds) + "s";
    case httplib::Error::Write: return "the connection closed while the test approval was sent";
    default: return "request failed: " + httplib::to_string(error);
    }
}

// What one test hands back: the report is the HTTP answer, while the other fields feed the
// activity log.
struct TestOutcome {
    Json report;           // {"status", "connector_type", "endpoint", "checks"}
    int statusCode = 0;    // the endpoint's answer, 0 when none came
    int64_t durationMs = 0;
    std::string summary;   // for the activity log
};

// Runs the checks; called without the governance lock, since the endpoint
// may be this simulator.
TestOutcome runConnectorTest(const Json& config, const Json& defaults) {
    TestOutcome outcome;
    const std::string type = config.value("type", std::string("webhook"));
    const std::string url = config.value("endpoint", std::string());
    // Each path below adds four entries, in the order config, endpoint, auth, delivery, so a
    // reader of the report finds the same checks whatever failed.
    Json checks = Json::array();
    // Holds the failure that ended the test. Left empty it means the test passed, and both the
    // summary and the report's status are derived from it.
    std::string failure;
    const auto skip = [&](const char* id, const char* label) {
        checks.push_back(check(id, label, "skipped", "not run after an earlier failure"));
    };

    std::optional<std::string> configProblem;
    // Stops at the first problem. The time-out is checked only when given, because one left out
    // means the same as 0.
    if (!isKnownType(type)) configProblem = "unknown connector type " + jsonQuoted(type);
    else if (!isHttpURL(url)) configProblem = "endpoint must be an http or https URL";
    else if (config.contains("timeout_seconds")) configProblem = timeoutError(config["timeout_seconds"], defaults);
    if (configProblem) {
        failure = *configProblem;
        checks.push_back(check("config", "Configuration valid", "failed", *configProblem));
        skip("endpoint", "Endpoint reachable");
        skip("auth", "Authentication accepted");
        skip("delivery", "Test approval delivered");
    } else {
        checks.push_back(check("config", "Configuration valid", "passed", "type " + type));
        int64_t timeout = config.value("timeout_seconds", int64_t{0});
        // Turns 0 into the namespace's default before the client sees it.
        if (timeout == 0) timeout = defaults["default_timeout_seconds"].get<int64_t>();
        std::string reason;
        const auto start = std::chrono::steady_clock::now();
        // Has two levels: the optional is empty when the URL was refused and no call was made, and
        // the result inside it is false when the call was made but failed.
        std::optional<httplib::Result> answer;
        if (auto endpoint = loopbackEndpoint(url, reason)) {
            httplib::Client client(endpoint->host, endpoint->port);
            // Each limit covers its own phase, so with a time-out of 10 a slow endpoint can hold
            // the whole test for more than 10 seconds.
            client.set_connection_timeout(std::chrono::seconds(timeout));
            client.set_read_timeout(std::chrono::seconds(timeout));
            client.set_write_timeout(std::chrono::seconds(timeout));
            httplib::Headers headers;
            // Kept in a named variable because items() only refers to its object; called on a
            // temporary, it would be left dangling during the loop.
            const Json given = config.value("headers", Json::object());
            for (const auto& [name, value] : given.items()) headers.emplace(name, value.get<std::string>());
            // The slack type gets a body with just a text; the other types get an event with its
            // connector type and message.
            const Json payload = type == "slack"
                                     ? Json{{"text", "Test approval request from Velkarion"}}
                                     : Json{{"event", "approval.test"},
                                            {"connector_type", type},
                                            {"message", "Test approval request from Velkarion"}};
            answer = client.Post(endpoint->path, headers, dumpSafe(payload), "application/json");
            if (!*answer) reason = probeFailure(answer->error(), timeout);
        }
        outcome.durationMs = millisSince(start);
        // The order of the two tests matters: an empty optional must not be dereferenced. In both
        // cases the reason has been filled in, by loopbackEndpoint or by probeFailure.
        if (!answer || !*answer) {
            failure = reason;
            checks.push_back(check("endpoint", "Endpoint reachable", "failed", reason, outcome.durationMs));
            skip("auth", "Authentication accepted");
            skip("delivery", "Test approval delivered");
        } else {
            const int status = (*answer)->status;
            outcome.statusCode = status;
            const std::string answered = "endpoint answered HTTP " + std::to_string(status);
            checks.push_back(check("endpoint", "Endpoint reachable", "passed", answered, outcome.durationMs));
            // Only these two codes count against the credentials. A 500 passes the auth check and
            // fails delivery, and so does a 404.
            if (status == 401 || status == 403) {
                failure = answered;
                checks.push_back(check("auth", "Authentication accepted", "failed", answered));
                skip("delivery", "Test approval delivered");
            } else {
                checks.push_back(check("auth", "Authentication accepted", "passed", answered));
                if (status >= 200 && status < 300) {
                    checks.push_back(check("delivery", "Test approval delivered", "passed", answered));
                } else {
                    failure = answered;
                    checks.push_back(check("delivery", "Test approval delivered", "failed", answered));
                }
            }
        }
    }
    // Reads, for example, "test failed: endpoint answered HTTP 500".
    outcome.summary = failure.empty() ? "test passed" : "test failed: " + failure;
    outcome.report = Json{{"status", failure.empty() ? "passed" : "failed"},
                          {"connector_type", type},
                          {"endpoint", url},
                          {"checks", std::move(checks)}};
    return outcome;
}

// The stored connector a test's configuration belongs to: the first with
// the same endpoint and type.
const Json* connectorFor(const std::map<std::string, Json>& connectors, const Json& config) {
    // A type left out counts as webhook, the same default a create stores, so such a configuration
    // still finds its connector.
    const std::string type = config.value("type", std::string("webhook"));
    // Goes in order of id, so of two connectors with the same endpoint and type the lower id is
    // taken. The pointer leads into the map and is good only while the caller holds the lock.
    for (const auto& [id, c] : connectors)
        if (c["endpoint"] == config.value("endpoint", std::string()) && c["type"] == type) return &c;
    return nullptr;
}

std::optional<int64_t> parseLimit(const std::string& text) {
    // Nine digits at most keep the conversion below from overflowing: the largest value is
    // 999999999.
    if (text.empty() || text.size() > 9) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    const int64_t n = std::stoll(text);
    // Refuses "0" and "000", which pass the digit test.
    if (n <= 0) return std::nullopt;
    return n;
}

void registerDefaults(httplib::Server& server, GovernanceState& state) {
    const std::string path = "/api/settings/approval-connectors/defaults";
    server.Get(path, [&state](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(state.mu);
        reply(res, 200, state.connectorDefaultsOf(requestNamespace(req)));
    });
    server.Put(path, [&state](const httplib::Request& req, httplib::Response& res) {
        auto body = parseBody(req, res);
        if (!body) return;
        if (!body->is_object()) return replyError(res, 400, "request body must be a JSON object");
        if (body->empty()) return replyError(res, 400, "no setting given");
        std::lock_guard lock(state.mu);
        Json& defaults = state.connectorDefaultsOf(requestNamespace(req));
        // Changes are gathered in a copy and stored only after the last field has passed. A valid
        // delivery mode sent with a bad time-out thus changes neither.
        Json next = defaults;
        for (const auto& [key, value] : body->items()) {
            if (key == "default_delivery_mode") {
                if (!value.is_string() || !isDeliveryMode(value.get<std::string>()))
                    return replyError(res, 400, "default_delivery_mode must be first_success or all");
            } else if (key == "default_fallback_to_ui") {
                if (!value.is_boolean()) return replyError(res, 400, "default_fallback_to_ui must be a boolean");
            } else if (key == "default_timeout_seconds") {
                // The bounds come from the stored defaults and cannot be set here: their keys fall
                // to the unknown field answer. Zero gets no exception as it does for a connector,
                // since a connector's 0 resolves to this very value.
                const int64_t lo = defaults["min_timeout_seconds"].get<int64_t>();
                const int64_t hi = defaults["max_timeout_seconds"].get<int64_t>();
                if (!value.is_number_integer() || value.get<int64_t>() < lo || value.get<int64_t>() > hi)
                    return replyError(res, 400, "default_timeout_seconds must be between " + std::to_string(lo) +
                                                    " and " + std::to_string(hi));
            } else {
                return replyError(res, 400, "unknown field " + jsonQuoted(key));
            }
            next[key] = value;
        }
        defaults = std::move(next);
        reply(res, 200, defaults);
    });
}

void registerActivity(httplib::Server& server, GovernanceState& state) {
    server.Get("/api/settings/approval-connectors/activity", [&state](const httplib::Request& req,
                                                                      httplib::Response& res) {
        int64_t limit = kDefaultActivityLimit;
        if (req.has_param("limit")) {
            auto parsed = parseLimit(req.get_param_value("limit"));
            if (!parsed) return replyError(res, 400, "limit must be a positive integer");
            // A limit of 800 gives at most 500 events, while 0 or "abc" is answered with 400.
            limit = std::min(*parsed, kMaxActivityLimit);
        }
        std::lock_guard lock(state.mu);
        const auto& log = state.connectorActivity[requestNamespace(req)];
        Json events = Json::array();
        // Newest first.
        for (auto it = log.rbegin(); it != log.rend() && static_cast<int64_t>(events.size()) < limit; ++it)
            events.push_back(*it);
        reply(res, 200, events);
    });
}

void registerTest(httplib::Server& server, GovernanceState& state) {
    server.Post("/api/settings/approval-connectors/test", [&state](const httplib::Request& req,
                                                                   httplib::Response& res) {
        auto body = parseBody(req, res);
        if (!body) return;
        if (!body->is_object()) return replyError(res, 400, "request body must be a JSON object");
        for (const auto& [key, value] : body->items()) {
            if (key == "type" || key == "endpoint" || key == "slack_security_mode") {
                if (!value.is_string()) return replyError(res, 400, key + " must be a string");
            } else if (key == "headers") {
                bool textValues = value.is_object();
                // The flag starts false for a value that is no object, and the loop can only lower
                // it, so a plain string or a list is refused.
                for (const auto& header : value) textValues = textValues && header.is_string();
                if (!textValues) return replyError(res, 400, "headers must be an object of strings");
            } else if (key != "timeout_seconds") {
                return replyError(res, 400, "unknown field " + jsonQuoted(key));
            }
        }
        if (!body->contains("endpoint")) return replyError(res, 400, "endpoint is required");
        const std::string ns = requestNamespace(req);
        Json defaults;
        {
            std::lock_guard lock(state.mu);
            // Copied so that the lock can be let go before the call, which may last for seconds.
            // Defaults changed meanwhile do not affect a running test.
            defaults = state.connectorDefaultsOf(ns);
        }
        TestOutcome outcome = runConnectorTest(*body, defaults);
        {
            std::lock_guard lock(state.mu);
            Json entry = {{"event", "connector.test"},
                          {"status_code", outcome.statusCode},
                          {"duration_ms", outcome.durationMs},
                          {"message", outcome.summary}};
            // Looked up after the call, so the connectors as they are now decide. Without a match
            // the event is still logged, but has no connector id or name.
            if (const Json* c = connectorFor(state.approvalConnectorsOf(ns), *body)) {
                entry["connector_id"] = (*c)["id"];
                entry["connector_name"] = (*c)["name"];
            }
            state.appendActivityLocked(ns, std::move(entry));
        }
        // A failed test is also answered with 200; the outcome is in the report's "status".
        reply(res, 200, outcome.report);
    });
}

}  // namespace

void registerApprovalConnectors(httplib::Server& server, GovernanceState& state) {
    const std::string all = "/api/settings/approval-connectors";
    // The fixed paths first: the pattern for one connector would take them.
    registerDefaults(server, state);
    registerActivity(server, state);
    registerTest(server, state);

    server.Get(all, [&state](const httplib::Request& req, httplib::Response& res) {
        Json list = Json::array();
        std::lock_guard lock(state.mu);
        for (const auto& [id, c] : state.approvalConnectorsOf(requestNamespace(req))) list.push_back(c);
        reply(res, 200, list);
    });

    server.Post(all, [&state](const httplib::Request& req, httplib::Response& res) {
        auto body = parseBody(req, res);
        if (!body) return;
        const std::string ns = requestNamespace(req);
        std::lock_guard lock(state.mu);
        // Checked under the lock because the time-out bounds belong to the state. The number is
        // drawn afterwards, so a refused body uses none up.
        if (auto problem = connectorBodyError(*body, true, state.connectorDefaultsOf(ns)))
            return replyError(res, 400, *problem);
        const std::string now = nowRFC3339();
        char id[32];
        // Number 7 becomes "apc-0007". The zeros make the order of the texts follow the numbers up
        // to 9999; "apc-10000" sorts before "apc-9999". The longest possible number has 20 digits
        // and fits the buffer.
        std::snprintf(id, sizeof id, "apc-%04llu", static_cast<unsigned long long>(state.nextConnectorNumber++));
        // A time-out left out is stored as 0 and not as today's default, so later changes to the
        // defaults still reach this connector.
        Json c = {{"id", id},
                  {"name", (*body)["name"]},
                  {"type", body->value("type", std::string("webhook"))},
                  {"endpoint", (*body)["endpoint"]},
                  {"headers", body->value("headers", Json::object())},
                  {"enabled", body->value("enabled", true)},
                  {"timeout_seconds", body->value("timeout_seconds", int64_t{0})},
                  {"created_at", now},
                  {"updated_at", now}};
        // Left out of the record unless given, so readers must allow for the missing key.
        if (body->contains("slack_security_mode")) c["slack_security_mode"] = (*body)["slack_security_mode"];
        state.approvalConnectorsOf(ns)[id] = c;
        reply(res, 201, c);
    });

    // Matches one path segment, so an id cannot contain a slash.
    const std::string one = all + "/([^/]+)";
    server.Get(one, [&state](const httplib::Request& req, httplib::Response& res) {
        const std::string id = req.matches[1];
        std::lock_guard lock(state.mu);
        auto& connectors = state.approvalConnectorsOf(requestNamespace(req));
        auto it = connectors.find(id);
        if (it == connectors.end()) return connectorNotFound(res, id);
        reply(res, 200, it->second);
    });

    server.Patch(one, [&state](const httplib::Request& req, httplib::Response& res) {
        const std::string id = req.matches[1];
        auto body = parseBody(req, res);
        if (!body) return;
        const std::string ns = requestNamespace(req);
        std::lock_guard lock(state.mu);
        auto& connectors = state.approvalConnectorsOf(ns);
        auto it = connectors.find(id);
        if (it == connectors.end()) return connectorNotFound(res, id);
        // The whole body is checked before the first field is written, so a refused patch leaves
        // the connector as it was.
        if (auto problem = connectorBodyError(*body, false, state.connectorDefaultsOf(ns)))
            return replyError(res, 400, *problem);
        // Values are replaced, not merged: a patch with one header drops the headers stored
        // before.
        for (const auto& [key, value] : body->items()) it->second[key] = value;
        // Moves even for an empty object, which passes the check and changes nothing else.
        it->second["updated_at"] = nowRFC3339();
        reply(res, 200, it->second);
    });

    server.Delete(one, [&state](const httplib::Request& req, httplib::Response& res) {
        const std::string id = req.matches[1];
        std::lock_guard lock(state.mu);
        // The number of entries erased tells whether the connector existed, so deleting it a
        // second time gives 404.
        if (state.approvalConnectorsOf(requestNamespace(req)).erase(id) == 0) return connectorNotFound(res, id);
        res.status = 204;
    });

    // A receiver for connectors to call: it wants credentials, nothing more.
    server.Post(R"(/__sim/hooks/.*)", [](const httplib::Request& req, httplib::Response& res) {
        // Looks only for the header's presence. A connector pointed here without it fails the auth
        // check of its test; with it, all four checks pass. No lock is needed, as no state is
        // used.
        if (!req.has_header("Authorization")) return replyError(res, 401, "missing credentials");
        reply(res, 200, Json{{"received", true}});
    });
}

}  // namespace sim
