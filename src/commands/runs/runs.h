// The runs group's commands, each with an optional run function that
// replaces the real one (see commands/shared/command_binding.h).
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "cli/command.h"
#include "commands/runs/run_records.h"
#include "commands/shared/command_binding.h"

namespace vk::commands {

// The flags of `runs list`: agent and status go to the service, user,
// conversation and limit are applied here.
struct RunListOptions {
    std::string agentID;
    std::string status;
    std::string userID;
    std::string conversationID;
    int64_t limit = 50;
};

// The flags of `runs events`.
struct RunEventsOptions {
    std::string type;
    int64_t limit = 100;
};

std::unique_ptr<cli::Command> newRunsListCmd(RunFunc<RunListOptions> runF = {});
std::unique_ptr<cli::Command> newRunsGetCmd(RunFunc<NoOptions> runF = {});
std::unique_ptr<cli::Command> newRunsEventsCmd(RunFunc<RunEventsOptions> runF = {});
std::unique_ptr<cli::Command> newRunsTimelineCmd(RunFunc<NoOptions> runF = {});
std::unique_ptr<cli::Command> newRunsExportCmd(RunFunc<NoOptions> runF = {});

// The detail view of one run: labelled lines, values from column 17.
void printRun(std::ostream& out, const cliRun& run);

}  // namespace vk::commands
