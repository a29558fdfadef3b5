// The runs group's commands, each with an optional run function that
// replaces the real one (see commands/shared/command_binding.h).
#pragma once

#include "cli/command.h"
#include "commands/runs/run_summary.h"
#include "commands/shared/command_binding.h"

namespace vk::commands {

struct WaitOptions {
    cli::Duration timeout = std::chrono::minutes(5);
    cli::Duration interval = std::chrono::seconds(2);
};

std::unique_ptr<cli::Command> newRunsListCmd(RunFunc<runFilters> runF = {});
std::unique_ptr<cli::Command> newRunsGetCmd(RunFunc<NoOptions> runF = {});
std::unique_ptr<cli::Command> newRunsEventsCmd(RunFunc<runEventFilters> runF = {});
std::unique_ptr<cli::Command> newRunsTimelineCmd(RunFunc<NoOptions> runF = {});
std::unique_ptr<cli::Command> newRunsWaitCmd(RunFunc<WaitOptions> runF = {});
std::unique_ptr<cli::Command> newRunsExportCmd(RunFunc<NoOptions> runF = {});

}  // namespace vk::commands
