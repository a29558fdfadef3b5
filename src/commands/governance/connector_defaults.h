// approval-connectors defaults get|set and approval-connectors activity:
// their options, constructors and layouts.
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

// Only the flags the user gave are set, whatever their values.
struct ApprovalConnectorDefaultsSetOptions {
    std::optional<std::string> deliveryMode;
    std::optional<bool> fallbackToUI;
    std::optional<int64_t> timeoutSeconds;
};

struct ApprovalConnectorActivityOptions {
    int64_t limit = 50;
};

CommandPtr newApprovalConnectorsDefaultsCmd();
CommandPtr newApprovalConnectorsDefaultsSetCmd(RunFunc<ApprovalConnectorDefaultsSetOptions> runF = {});
CommandPtr newApprovalConnectorsActivityCmd(RunFunc<ApprovalConnectorActivityOptions> runF = {});

// The four lines of the defaults layout.
void printApprovalConnectorDefaults(std::ostream& out, std::string_view deliveryMode, bool fallbackToUI,
                                    int64_t timeoutSeconds, int64_t minTimeoutSeconds, int64_t maxTimeoutSeconds);

// The activity table, or its message when there is no event.
void printApprovalConnectorActivity(std::ostream& out, const std::vector<cliApprovalConnectorActivity>& events);

}  // namespace vk::commands
