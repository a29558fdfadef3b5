// Runs and their events, seeded from the runs.json fixture. Finished runs
// keep their fixed times; live runs progress with the time elapsed since the
// simulator started or was last reset: run-live-1 completes about 4 seconds
// in, run-live-2 fails about 6 seconds in.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/reply.h"

namespace sim {

class RunState {
public:
    // Reads the seed: {"runs": [{"run", "events"}], "live": [{"run", "events"}]}.
    explicit RunState(const Json& seed);

    // Every run as it stands now, seeded ones first.
    std::vector<Json> runs() const;
    // The run's events as they stand now; nullopt for an unknown run.
    std::optional<Json> events(const std::string& runId) const;
    // Live runs start over.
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

    std::pair<Json, Json> liveSnapshot(const LiveRun& live) const;

    mutable std::mutex mu_;
    Clock::time_point start_ = Clock::now();
    std::vector<Json> finished_;
    std::map<std::string, Json> finishedEvents_;  // run id -> list of events
    std::vector<LiveRun> live_;
};

}  // namespace sim
