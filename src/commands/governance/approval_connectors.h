// The approval-connectors group's connector commands (list, get, apply,
// delete, test): their options and the pieces tests reach directly. The
// group's defaults and activity commands are in connector_defaults.h.
#pragma once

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

CommandPtr newApprovalConnectorsApplyCmd(RunFunc<ApprovalConnectorApplyOptions> runF = {});

// The detail layout of one connector.
void printApprovalConnector(std::ostream& out, const cliApprovalConnector& connector);

// The report of a test: the stored connector's name, the answer's type,
// endpoint and status, then one table row per check.
void printApprovalConnectorTestResult(std::ostream& out, std::string_view status, std::string_view connectorType,
                                      std::string_view endpoint,
                                      const std::vector<cliApprovalConnectorTestCheck>& checks,
                                      const cliApprovalConnector& connector);

}  // namespace vk::commands
