// Runs and their events. A few finished runs are seeded with fixed times;
// two live runs progress with the time elapsed since the simulator started:
// run-live-1 completes about 4 seconds in, run-live-2 fails about 6 seconds in.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "sim.h"

namespace sim {

namespace {

using Clock = std::chrono::system_clock;
using Millis = std::chrono::milliseconds;

struct SeedEvent {
    // Events must be listed in ascending order of this offset, because liveSnapshot stops at the
    // first one still in the future.
    long atMs;  // since the run started
    std::string type;
    // Empty leaves the "actor" field out of the event, just as null `data` leaves out "data".
    std::string actor;
    Json data;
};

struct LiveRun {
    // Its status and created_at are empty strings and its updated_at null until liveSnapshot fills
    // in a copy.
    Json base;  // the run without status and times
    std::vector<SeedEvent> events;
    // The status reported until an event changes it.
    std::string runningStatus = "RUNNING";
};

struct RunState {
    // Fixed when the state is built; every time shown for a live run is this moment plus an
    // event's offset.
    Clock::time_point start = Clock::now();
    std::vector<Json> runs;                       // seeded runs
    // A run needs an entry here even when it has no events, since a missing one makes the events
    // route answer 404.
    std::map<std::string, Json> seededEvents;     // run id -> list of events
    std::vector<LiveRun> live;
};

// Formats UTC with milliseconds. For example, 1500 ms after the epoch splits into second 1 and
// remainder 500, giving 1970-01-01T00:00:01.500Z.
std::string rfc3339(Clock::time_point t) {
    auto ms = std::chrono::duration_cast<Millis>(t.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    // The reentrant form writes to our own struct; plain gmtime returns a buffer shared between
    // threads.
    gmtime_r(&secs, &tm);
    char buf[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
    return buf;
}

Json event(const std::string& runId, int64_t seq, const std::string& type, const std::string& actor,
           const std::string& timestamp, Json data) {
    // Ids follow from the run and the sequence number, so they are the same on each request: event
    // 4 of run-1001 is "run-1001-ev-4". The payload hash is only a label made from the number,
    // here "sha256:1004", not a digest of the data.
    Json e = {{"event_id", runId + "-ev-" + std::to_string(seq)},
              {"run_id", runId},
              {"seq", seq},
              {"type", type},
              {"payload_hash", "sha256:" + std::to_string(1000 + seq)},
              {"timestamp", timestamp}};
    if (!actor.empty()) e["actor"] = actor;
    if (!data.is_null()) e["data"] = std::move(data);
    return e;
}

// `updated` is Json rather than a string so that a run can carry null there. The conversation id
// and agent uid are derived, as in "conv-run-1001" and "uid-support-bot".
Json run(const std::string& id, const std::string& agent, const std::string& user, const std::string& status,
         const std::string& created, const Json& updated) {
    return {{"id", id},
            {"conversation_id", "conv-" + id},
            {"agent_id", agent},
            {"agent_uid", "uid-" + agent},
            {"namespace", "default"},
            {"user_id", user},
            {"status", status},
            {"created_at", created},
            {"updated_at", updated}};
}

void seed(RunState& s) {
    s.runs.push_back(run("run-1001", "support-bot", "alice", "COMPLETED", "2026-03-01T10:00:00Z",
                         "2026-03-01T10:02:30Z"));
    // back() means the run just pushed, so such extra fields must be set before the next
    // push_back.
    s.runs.back()["initial_message"] = "Reset my password";
    s.seededEvents["run-1001"] = Json::array({
        event("run-1001", 1, "RUN_CREATED", "system", "2026-03-01T10:00:00Z", nullptr),
        event("run-1001", 2, "USER_MESSAGE", "alice", "2026-03-01T10:00:01Z", {{"content", "Reset my password"}}),
        event("run-1001", 3, "INVOKE_REQUESTED", "system", "2026-03-01T10:00:02Z", nullptr),
        event("run-1001", 4, "TOOL_REQUEST", "support-bot", "2026-03-01T10:00:05Z",
              {{"tool_id", "directory"}, {"capability", "users.reset"}, {"tool_method", "POST"},
               {"tool_url", "https://directory.example/reset"}}),
        event("run-1001", 5, "TOOL_RESPONSE", "directory", "2026-03-01T10:00:07Z",
              {{"tool_id", "directory"}, {"status_code", 200}}),
        event("run-1001", 6, "AGENT_MESSAGE", "support-bot", "2026-03-01T10:02:29Z",
              {{"content", "Your password has been reset."}}),
        event("run-1001", 7, "COMPLETED", "system", "2026-03-01T10:02:30Z", nullptr),
    });

    // This run's times carry a +02:00 offset, and its last one a fraction of a second, unlike the
    // UTC times above.
    s.runs.push_back(run("run-1002", "billing-agent", "bob", "FAILED", "2026-03-02T09:15:00+02:00",
                         "2026-03-02T09:16:45.250+02:00"));
    // These events name the tool under "tool", where run-1001 uses "tool_id"; a reader of the
    // events meets both keys.
    s.seededEvents["run-1002"] = Json::array({
        event("run-1002", 1, "RUN_CREATED", "system", "2026-03-02T09:15:00+02:00", nullptr),
        event("run-1002", 2, "TOOL_REQUEST", "billing-agent", "2026-03-02T09:15:10+02:00",
              {{"tool", "ledger"}, {"tool_method", "GET"}}),
        event("run-1002", 3, "TOOL_RESPONSE", "ledger", "2026-03-02T09:15:12+02:00",
              {{"tool", "ledger"}, {"status_code", 503}}),
        event("run-1002", 4, "FAILED", "system", "2026-03-02T09:16:45.250+02:00",
              {{"error", "ledger unavailable"}}),
    });

    s.runs.push_back(run("run-1003", "support-bot", "carol", "WAITING_APPROVAL", "2026-03-03T08:00:00.5-05:00",
                         "2026-03-03T08:01:00.125-05:00"));
    // A run waiting for approval names the action that blocks it. The live run gets the same field
    // from liveSnapshot while it waits.
    s.runs.back()["blocked_action_id"] = "act-77";
    s.runs.back()["invoke_url"] = "https://agents.example/support-bot/invoke";
    s.seededEvents["run-1003"] = Json::array({
        event("run-1003", 1, "RUN_CREATED", "system", "2026-03-03T08:00:00.5-05:00", nullptr),
        event("run-1003", 2, "TOOL_REQUEST", "support-bot", "2026-03-03T08:00:30-05:00",
              {{"tool_id", "refunds"}, {"capability", "refunds.issue"}}),
        event("run-1003", 3, "APPROVAL_REQUIRED", "policy", "2026-03-03T08:01:00.125-05:00",
              {{"tool_id", "refunds"}, {"capability", "refunds.issue"}, {"amount", 125.5}}),
    });

    // Never updated: lists by its creation time.
    s.runs.push_back(run("run-1004", "triage", "alice", "COMPLETED", "2026-03-04T12:00:00Z", nullptr));
    // The empty list makes this run's events answer 200 with [] instead of 404.
    s.seededEvents["run-1004"] = Json::array();

    LiveRun one;
    // The empty status and times are placeholders that liveSnapshot overwrites.
    one.base = run("run-live-1", "support-bot", "dave", "", "", nullptr);
    one.base["initial_message"] = "Where is my order?";
    // The run waits for approval from 1500 to 2000 ms, when APPROVED sets it running again, and is
    // done at 4000 ms.
    one.events = {
        {0, "RUN_CREATED", "system", nullptr},
        {0, "USER_MESSAGE", "dave", {{"content", "Where is my order?"}}},
        {500, "INVOKE_REQUESTED", "system", nullptr},
        {1000, "TOOL_REQUEST", "support-bot",
         {{"tool_id", "orders"}, {"tool_method", "GET"}, {"tool_url", "https://orders.example/v1/orders"}}},
        {1500, "APPROVAL_REQUIRED", "policy", {{"tool_id", "orders"}, {"capability", "orders.read"}}},
        {2000, "APPROVED", "", {{"approver_id", "erin"}}},
        {2500, "TOOL_RESPONSE", "orders", {{"tool_id", "orders"}, {"status_code", 200}}},
        {3500, "AGENT_MESSAGE", "support-bot", {{"content", "Your order ships tomorrow."}}},
        {4000, "COMPLETED", "system", nullptr},
    };
    s.live.push_back(std::move(one));

    LiveRun two;
    two.base = run("run-live-2", "billing-agent", "frank", "", "", nullptr);
    // INVOKE_FAILED at 5000 ms does not change the status: the run still reads RUNNING until
    // FAILED at 6000 ms.
    two.events = {
        {0, "RUN_CREATED", "system", nullptr},
        {0, "USER_MESSAGE", "frank", {{"content", "Refund invoice 42"}}},
        {1000, "INVOKE_REQUESTED", "system", nullptr},
        {2000, "TOOL_REQUEST", "billing-agent", {{"tool", "ledger"}, {"capability", "refunds.issue"}}},
        {3000, "TOOL_RESPONSE", "ledger", {{"tool", "ledger"}, {"status_code", 500}}},
        {5000, "INVOKE_FAILED", "system", {{"error", "ledger returned 500"}}},
        {6000, "FAILED", "system", {{"error", "refund could not be issued"}}},
    };
    s.live.push_back(std::move(two));
}

// Built on the first call, and the language guarantees this happens once even with several
// threads. That call also fixes the start time of the live runs, so it must come at registration
// and not with the first request.
RunState& state() {
    static RunState s = [] {
        RunState fresh;
        seed(fresh);
        return fresh;
    }();
    return s;
}

// The live run and its events as they stand now.
std::pair<Json, Json> liveSnapshot(const RunState& s, const LiveRun& live) {
    // Nothing advances in the background: each request works out the run afresh from the time
    // elapsed. At 1700 ms, run-live-1 has the five events up to 1500 ms, status WAITING_APPROVAL,
    // and updated_at equal to the start plus 1500 ms.
    long elapsed = std::chrono::duration_cast<Millis>(Clock::now() - s.start).count();
    // A copy, so the fields set below never reach the stored base.
    Json r = live.base;
    const std::string id = r["id"];
    Json events = Json::array();
    std::string status = live.runningStatus;
    long lastAt = 0;
    for (const auto& e : live.events) {
        if (e.atMs > elapsed) break;
        lastAt = e.atMs;
        // The sequence number is the count of events already listed plus one, so numbering starts
        // at 1 and an event keeps its number as later ones appear.
        events.push_back(event(id, static_cast<int64_t>(events.size()) + 1, e.type, e.actor,
                               rfc3339(s.start + Millis(e.atMs)), e.data));
        // Replays the status from the events: the last one that matters wins, and those not named
        // here leave it alone.
        if (e.type == "APPROVAL_REQUIRED") {
            status = "WAITING_APPROVAL";
            r["blocked_action_id"] = id + "-action";
        } else if (e.type == "APPROVED") {
            status = "RUNNING";
            // The blocking action is only shown while the run waits, so approval removes it again.
            r.erase("blocked_action_id");
        } else if (e.type == "COMPLETED" || e.type == "FAILED") {
            status = e.type;
        }
    }
    r["status"] = status;
    r["created_at"] = rfc3339(s.start);
    // The offset of the last event that has happened, not the current time, so the value stays put
    // between events.
    r["updated_at"] = rfc3339(s.start + Millis(lastAt));
    return {r, events};
}

// Returns copies, the seeded runs first and the live ones after them. Callers may change or move
// from the result without touching the state.
std::vector<Json> allRuns(const RunState& s) {
    std::vector<Json> runs = s.runs;
    for (const auto& live : s.live) runs.push_back(liveSnapshot(s, live).first);
    return runs;
}

}  // namespace

void registerRunRoutes(httplib::Server& server, Sim& sim) {
    state();  // the live runs start their clock with the simulator

    server.Get("/runs", [&sim](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(sim.mu);
        Json out = Json::array();
        for (auto& r : allRuns(state())) {
            // Both filters are exact matches and combine: a run must pass each one given, and an
            // absent parameter filters nothing. For a live run the status compared is that of this
            // moment.
            if (req.has_param("agent_id") && r["agent_id"] != req.get_param_value("agent_id")) continue;
            if (req.has_param("status") && r["status"] != req.get_param_value("status")) continue;
            // Moving is fine here because allRuns made this copy for the loop alone.
            out.push_back(std::move(r));
        }
        reply(res, 200, out);
    });

    server.Get(R"(/runs/([^/]+))", [&sim](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(sim.mu);
        const std::string id = req.matches[1];
        // Live runs are computed along with the others, so looking one up shows its current status
        // too.
        for (auto& r : allRuns(state())) {
            if (r["id"] == id) return reply(res, 200, r);
        }
        replyError(res, 404, "run \"" + id + "\" not found");
    });

    server.Get(R"(/runs/([^/]+)/events)", [&sim](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(sim.mu);
        const std::string id = req.matches[1];
        const RunState& s = state();
        // Tests for the key, not for content, so a run with an empty list is still found.
        if (auto it = s.seededEvents.find(id); it != s.seededEvents.end()) return reply(res, 200, it->second);
        for (const auto& live : s.live) {
            // Uses the second half of the snapshot, the events so far; the list grows from one
            // request to the next until the run ends.
            if (live.base["id"] == id) return reply(res, 200, liveSnapshot(s, live).second);
        }
        replyError(res, 404, "run \"" + id + "\" not found");
    });
}

}  // namespace sim
