// The reads every run command makes: the runs, one run and its events, each
// answer decoded with its own message on failure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "client/client.h"
#include "commands/runs/packed_run_events.h"
#include "commands/runs/run_records.h"
#include "core/error.h"

namespace vk::commands {

// The narrow view of the API client that the fetch operations need.
class RunAPIClient {
public:
    virtual ~RunAPIClient() = default;
    virtual Result<std::string> Get(std::string_view path) = 0;
    virtual Result<std::string> GetWithQuery(std::string_view path, const client::Values& query) = 0;
};

// RunAPIClient over the real API client.
class ClientRunAPI final : public RunAPIClient {
public:
    explicit ClientRunAPI(client::Client& c) : client_(c) {}
    Result<std::string> Get(std::string_view path) override { return client_.Get(path); }
    Result<std::string> GetWithQuery(std::string_view path, const client::Values& query) override {
        return client_.GetWithQuery(path, query);
    }

private:
    client::Client& client_;
};

// GET /runs, /runs/{id} and /runs/{id}/events.
Result<std::vector<cliRun>> fetchRuns(RunAPIClient& api, const client::Values& query);
Result<cliRun> fetchRun(RunAPIClient& api, std::string_view runID);
Result<runEventList> fetchRunEvents(RunAPIClient& api, std::string_view runID);
// fetchRunEvents for the events listing: the events packed, the answer
// released before it returns.
Result<PackedRunEvents> fetchPackedRunEvents(RunAPIClient& api, std::string_view runID,
                                             PackedRunEvents::Fields fields = PackedRunEvents::Fields::All);

}  // namespace vk::commands
