// The approval-connectors group's options and the pieces tests reach
// directly: connectors (list, get, apply, delete, test), their delivery
// defaults and their activity.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "commands/governance/connector_records.h"
#include "commands/shared/command_binding.h"

namespace vk::commands {

struct ApprovalConnectorApplyOptions {
    std::string file;
};

// Only the flags the user gave are set, whatever their values.
struct ApprovalConnectorDefaultsSetOptions {
    std::optional<std::string> deliveryMode;
    std::optional<bool> fallbackToUI;
    std::optional<int64_t> timeoutSeconds;
};

struct ApprovalConnectorActivityOptions {
    int64_t limit = 50;
};

CommandPtr newApprovalConnectorsApplyCmd(RunFunc<ApprovalConnectorApplyOptions> runF = {});
CommandPtr newApprovalConnectorsDefaultsCmd();
CommandPtr newApprovalConnectorsDefaultsSetCmd(RunFunc<ApprovalConnectorDefaultsSetOptions> runF = {});
CommandPtr newApprovalConnectorsActivityCmd(RunFunc<ApprovalConnectorActivityOptions> runF = {});

// The connector list from GET /api/settings/approval-connectors, through any
// reader offering Get(path) -> Result<body>.
template <class APIReader>
Result<std::vector<cliApprovalConnector>> fetchApprovalConnectors(APIReader& api) {
    VK_TRY_ASSIGN(body, api.Get("/api/settings/approval-connectors"));
    auto connectors = decodeApprovalConnectorList(body);
    if (!connectors) return wrap("failed to parse response", connectors.error());
    return connectors;
}

// The detail layout of one connector.
void printApprovalConnector(std::ostream& out, const cliApprovalConnector& connector);

// The report of a test: the stored connector's name, the answer's type,
// endpoint and status, then one table row per check.
void printApprovalConnectorTestResult(std::ostream& out, std::string_view status, std::string_view connectorType,
                                      std::string_view endpoint,
                                      const std::vector<cliApprovalConnectorTestCheck>& checks,
                                      const cliApprovalConnector& connector);

// The four lines of the defaults layout.
void printApprovalConnectorDefaults(std::ostream& out, std::string_view deliveryMode, bool fallbackToUI,
                                    int64_t timeoutSeconds, int64_t minTimeoutSeconds, int64_t maxTimeoutSeconds);

// The activity table, or its message when there is no event.
void printApprovalConnectorActivity(std::ostream& out, const std::vector<cliApprovalConnectorActivity>& events);

}  // namespace vk::commands
