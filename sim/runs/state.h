// Runs and their events, seeded from the runs.json fixture. Finished runs
// keep their fixed times; live runs progress with the time elapsed since the
// simulator started or was last reset: run-live-1 completes about 4 seconds
// in, run-live-2 fails about 6 seconds in.
//
// Governed runs make a tool call that needs a person's approval. As such a
// run starts (when the simulator starts or is reset) it opens an access
// request with the governance family and waits (WAITING_APPROVAL, blocked on
// the request's id). Once the request is approved the run goes on from the
// moment of the decision and completes; once it is rejected the run fails.
// The seed's one governed run is run-approval-1 of support-bot, waiting on
// req-1 for echo-tool. Reset the governance family first: its reset forgets
// the requests that a reset of this one opens again.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/reply.h"
#include "governance/state.h"

namespace sim {

class RunState {
public:
    // Reads the seed: {"runs": [{"run", "events"}], "live": [{"run", "events"}],
    // "governed": [{"run", "events", "request", "after_approval", "after_rejection"}]}
    // and opens the governed runs' access requests.
    RunState(const Json& seed, GovernanceState& governance);

    // Every run as it stands now, seeded ones first.
    std::vector<Json> runs() const;
    // The run's events as they stand now; nullopt for an unknown run.
    std::optional<Json> events(const std::string& runId) const;
    // Live and governed runs start over; governed runs open new access requests.
    void reset();

private:
    using Clock = std::chrono::system_clock;

    struct LiveEvent {
        long atMs;  // since the run started
        std::string type;
        std::string actor;
        Json data;
    };
    struct LiveRun {
        Json base;  // the run without status and times
        std::vector<LiveEvent> events;
    };
    struct GovernedRun {
        Json base;  // the run without status and times
        std::vector<LiveEvent> opening;  // all at the start, before the governed call
        Json request;                    // the access request's fields: tool, capability, reason
        std::vector<LiveEvent> afterApproval, afterRejection;  // times from the decision
        std::string requestID;           // the request opened at the last start
    };

    // Events of the seed: {"after_ms" (0 when absent), "type", "actor", "data"}.
    static std::vector<LiveEvent> readEvents(const Json& list);
    std::pair<Json, Json> liveSnapshot(const LiveRun& live) const;
    std::pair<Json, Json> governedSnapshot(const GovernedRun& run) const;
    void openRequests();

    mutable std::mutex mu_;
    Clock::time_point start_ = Clock::now();
    std::vector<Json> finished_;
    std::map<std::string, Json> finishedEvents_;  // run id -> list of events
    std::vector<LiveRun> live_;
    std::vector<GovernedRun> governed_;
    GovernanceState& governance_;
};

}  // namespace sim
