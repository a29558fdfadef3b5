/*
 * Fetches runs and run events through the client interface and turns the answers into records.
 * Each fetch makes one request and decodes its body. A failed request is passed on with its own
 * error, while a failed decode gets a prefix naming the answer that could not be read.
 */
#include "commands/runs/run_api.h"

#include "commands/shared/api_client.h"

namespace vk::commands {

Result<std::vector<cliRun>> fetchRuns(RunAPIClient& api, const client::Values& query) {
    auto body = api.GetWithQuery("/runs", query);
    if (!body) return std::unexpected(body.error());
    auto runs = decodeRunListBody(*body);
    if (!runs) return wrap("failed to parse runs response", runs.error());
    return runs;
}

Result<cliRun> fetchRun(RunAPIClient& api, std::string_view runID) {
    // A path that cannot be built ends the call here, before any request is made.
    VK_TRY_ASSIGN(path, namedPath("/runs/", {runID}));
    auto body = api.Get(path);
    if (!body) return std::unexpected(body.error());
    auto run = decodeRunBody(*body);
    if (!run) return wrap("failed to parse run response", run.error());
    return run;
}

Result<PackedRunEvents> fetchPackedRunEvents(RunAPIClient& api, std::string_view runID,
                                             PackedRunEvents::Fields fields) {
    VK_TRY_ASSIGN(path, namedPath("/runs/", {runID}, "/events"));
    auto body = api.Get(path);
    if (!body) return std::unexpected(body.error());
    // The fields choice reaches the decoder, so fields that are not wanted are dropped while the
    // answer is read, not afterwards.
    auto events = decodePackedRunEventListBody(*body, fields);
    if (!events) return wrap("failed to parse run events response", events.error());
    return events;
}

Result<runEventList> fetchRunEvents(RunAPIClient& api, std::string_view runID) {
    VK_TRY_ASSIGN(path, namedPath("/runs/", {runID}, "/events"));
    auto body = api.Get(path);
    if (!body) return std::unexpected(body.error());
    auto events = decodeRunEventListBody(*body);
    if (!events) return wrap("failed to parse run events response", events.error());
    return events;
}

}  // namespace vk::commands
