/*
 * Turns a JSON seed into run snapshots computed on demand from the clock: no timer advances a run;
 * a read replays its stored event script up to the present moment. The constructor sorts the seed
 * into finished, live and governed runs. runs() and events() lock mu_ and take one half of the
 * pair that liveSnapshot or governedSnapshot builds, so status and event list follow the same
 * rules. Governed runs also look up their decision in the shared GovernanceState under its own
 * mutex, taken after mu_.
 */
#include "state.h"

#include "core/clock.h"

namespace sim {

namespace {

using Millis = std::chrono::milliseconds;

// The event as the platform records it: numbered in order, with an id and a
// payload hash derived from the number.
Json event(const std::string& runId, int64_t seq, const std::string& type, const std::string& actor,
           const std::string& timestamp, const Json& data) {
    // Ids depend just on run and number, so repeated snapshots agree: run "r1" with seq 3 gives
    // "r1-ev-3" and "sha256:1003".
    Json e = {{"event_id", runId + "-ev-" + std::to_string(seq)},
              {"run_id", runId},
              {"seq", seq},
              {"type", type},
              {"payload_hash", "sha256:" + std::to_string(1000 + seq)},
              {"timestamp", timestamp}};
    // An empty actor or null data leaves the key out instead of sending an empty value.
    if (!actor.empty()) e["actor"] = actor;
    if (!data.is_null()) e["data"] = data;
    return e;
}

}  // namespace

std::vector<RunState::LiveEvent> RunState::readEvents(const Json& list) {
    std::vector<LiveEvent> events;
    // A missing "type" throws from at(), while the other fields fall back to defaults.
    for (const auto& e : list)
        events.push_back({e.value("after_ms", 0L), e.at("type"), e.value("actor", ""), e.value("data", Json())});
    return events;
}

// "runs" and "live" must be in the seed, or at() throws and construction fails; "governed" may be
// absent and then counts as empty.
RunState::RunState(const Json& seed, GovernanceState& governance) : governance_(governance) {
    for (const auto& item : seed.at("runs")) {
        const Json& run = item.at("run");
        const std::string id = run.at("id");
        Json events = Json::array();
        // The number is the list's size before the push plus one, so events count from 1 in seed
        // order.
        for (const auto& e : item.at("events"))
            events.push_back(event(id, static_cast<int64_t>(events.size()) + 1, e.at("type"), e.value("actor", ""),
                                   e.at("timestamp"), e.value("data", Json())));
        finished_.push_back(run);
        // Events are keyed by id, so a repeated id would replace the earlier list while finished_
        // keeps both runs.
        finishedEvents_[id] = std::move(events);
    }
    for (const auto& item : seed.at("live")) {
        LiveRun live{.base = item.at("run"), .events = {}};
        // Unlike readEvents, this requires "after_ms" on a live event.
        for (const auto& e : item.at("events"))
            live.events.push_back({e.at("after_ms"), e.at("type"), e.value("actor", ""), e.value("data", Json())});
        live_.push_back(std::move(live));
    }
    for (const auto& item : seed.value("governed", Json::array()))
        governed_.push_back(GovernedRun{.base = item.at("run"),
                                        .opening = readEvents(item.at("events")),
                                        .request = item.at("request"),
                                        .afterApproval = readEvents(item.at("after_approval")),
                                        .afterRejection = readEvents(item.at("after_rejection")),
                                        .requestID = {}});
    // openRequests expects mu_ to be held, even here.
    std::lock_guard lock(mu_);
    openRequests();
}

void RunState::reset() {
    std::lock_guard lock(mu_);
    // Set the new start before opening requests, because openRequests passes start_ on to them.
    // Finished runs are not touched.
    start_ = Clock::now();
    openRequests();
}

// Each governed run reaches its governed call as it starts. Call with mu_ held.
void RunState::openRequests() {
    // Taken while mu_ is held. Code that needs both mutexes must keep this order, or two threads
    // could deadlock.
    std::lock_guard lock(governance_.mu);
    for (auto& run : governed_) {
        // Works on a copy, so run.request stays as seeded and can be used again at the next reset.
        Json fields = run.request;
        fields["agent"] = run.base.at("agent_id");
        fields["run_id"] = run.base.at("id");
        run.requestID = governance_.openAccessRequestLocked(run.base.at("namespace"), std::move(fields), start_)
                            .record.at("id");
    }
}

// The governed run and its events as they stand now: waiting on its access
// request, or going on from the moment it was decided. Call with mu_ held.
std::pair<Json, Json> RunState::governedSnapshot(const GovernedRun& run) const {
    // Read once, so the script below is measured against a single instant.
    const auto now = Clock::now();
    Json r = run.base;
    const std::string id = r["id"];
    Json events = Json::array();
    auto add = [&](const std::string& type, const std::string& actor, Clock::time_point at, const Json& data) {
        events.push_back(event(id, static_cast<int64_t>(events.size()) + 1, type, actor, rfc3339Millis(at), data));
    };
    for (const auto& e : run.opening) add(e.type, e.actor, start_, e.data);
    Json gate = {{"request_id", run.requestID}};
    // Copies the fields that are present; "tool" is renamed, so a request for tool "echo" shows as
    // "tool_id": "echo", while "capability" keeps its name.
    for (const char* key : {"tool", "capability"})
        if (run.request.contains(key)) gate[key == std::string("tool") ? "tool_id" : key] = run.request[key];
    add("APPROVAL_REQUIRED", "policy", start_, gate);

    std::string status = "WAITING_APPROVAL";
    Clock::time_point last = start_;
    std::optional<Clock::time_point> decidedAt;
    std::string decision;
    Json grant = {{"request_id", run.requestID}};
    {
        // The request pointer is used just inside this block. What is needed is copied out, so the
        // governance lock is released before the remaining events are built.
        std::lock_guard lock(governance_.mu);
        const std::string ns = run.base.at("namespace");
        auto found = governance_.accessRequests.find(ns);
        const AccessRequest* request =
            found == governance_.accessRequests.end() ? nullptr : found->second.find(run.requestID);
        if (request) {
            decidedAt = request->decidedAt;
            decision = request->status();
            for (const char* key : {"scope", "duration"})
                if (request->record.contains(key)) grant[key] = request->record[key];
        }
    }
    // A request that is not found leaves decidedAt empty, so the run keeps waiting, as it does for
    // a status other than these two.
    if (decidedAt && (decision == "approved" || decision == "rejected")) {
        const bool approved = decision == "approved";
        add(approved ? "APPROVED" : "REJECTED", "", *decidedAt, grant);
        if (approved) add("RESUMED", "system", *decidedAt, Json());
        status = "RUNNING";
        last = *decidedAt;
        for (const auto& e : approved ? run.afterApproval : run.afterRejection) {
            // Offsets count from the decision, not the start: with after_ms 500 and a decision at
            // T, the event shows from T + 500 ms on.
            const auto at = *decidedAt + Millis(e.atMs);
            // Stops at the first future event, so the script must be in ascending time order; an
            // earlier event listed behind it would stay hidden.
            if (at > now) break;
            add(e.type, e.actor, at, e.data);
            last = at;
            if (e.type == "COMPLETED" || e.type == "FAILED") status = e.type;
        }
    } else {
        // Set just while waiting; r is a fresh copy of the base, so nothing has to be erased after
        // a decision.
        r["blocked_action_id"] = run.requestID;
    }
    r["status"] = status;
    r["created_at"] = rfc3339Millis(start_);
    r["updated_at"] = rfc3339Millis(last);
    return {r, events};
}

// The live run and its events as they stand now. Call with mu_ held.
std::pair<Json, Json> RunState::liveSnapshot(const LiveRun& live) const {
    long elapsed = std::chrono::duration_cast<Millis>(Clock::now() - start_).count();
    Json r = live.base;
    const std::string id = r["id"];
    Json events = Json::array();
    std::string status = "RUNNING";
    long lastAt = 0;
    for (const auto& e : live.events) {
        // Same ordering rule as in governedSnapshot. With events at 0, 1000 and 4000 ms and 1500
        // elapsed, the first two are shown and updated_at is start + 1000 ms.
        if (e.atMs > elapsed) break;
        lastAt = e.atMs;
        events.push_back(event(id, static_cast<int64_t>(events.size()) + 1, e.type, e.actor,
                               rfc3339Millis(start_ + Millis(e.atMs)), e.data));
        // Status is replayed from the events, the latest one that matters winning; other types
        // leave it as it was.
        if (e.type == "APPROVAL_REQUIRED") {
            status = "WAITING_APPROVAL";
            r["blocked_action_id"] = id + "-action";
        } else if (e.type == "APPROVED") {
            status = "RUNNING";
            r.erase("blocked_action_id");
        } else if (e.type == "COMPLETED" || e.type == "FAILED") {
            status = e.type;
        }
    }
    r["status"] = status;
    r["created_at"] = rfc3339Millis(start_);
    r["updated_at"] = rfc3339Millis(start_ + Millis(lastAt));
    return {r, events};
}

std::vector<Json> RunState::runs() const {
    std::lock_guard lock(mu_);
    // Copies are returned, so callers may change or move them after the lock is gone.
    std::vector<Json> runs = finished_;
    for (const auto& live : live_) runs.push_back(liveSnapshot(live).first);
    for (const auto& governed : governed_) runs.push_back(governedSnapshot(governed).first);
    return runs;
}

std::optional<Json> RunState::events(const std::string& runId) const {
    std::lock_guard lock(mu_);
    // Searches in the same order as runs() lists, so a finished run wins if an id occurs twice.
    if (auto it = finishedEvents_.find(runId); it != finishedEvents_.end()) return it->second;
    for (const auto& live : live_)
        if (live.base["id"] == runId) return liveSnapshot(live).second;
    for (const auto& governed : governed_)
        if (governed.base["id"] == runId) return governedSnapshot(governed).second;
    return std::nullopt;
}

}  // namespace sim
