// The runs group's commands, each with an optional run function that
// replaces the real one (see commands/shared/command_binding.h).
#pragma once

#include <memory>
#include <ostream>

#include "cli/command.h"
#include "commands/runs/run_records.h"
#include "commands/runs/run_summary.h"
#include "commands/shared/command_binding.h"

namespace vk::commands {

std::unique_ptr<cli::Command> newRunsListCmd(RunFunc<runFilters> runF = {});
std::unique_ptr<cli::Command> newRunsGetCmd(RunFunc<NoOptions> runF = {});
std::unique_ptr<cli::Command> newRunsEventsCmd(RunFunc<runEventFilters> runF = {});
std::unique_ptr<cli::Command> newRunsTimelineCmd(RunFunc<NoOptions> runF = {});
std::unique_ptr<cli::Command> newRunsExportCmd(RunFunc<NoOptions> runF = {});

// The detail view of one run: labelled lines, values from column 17.
void printRun(std::ostream& out, const cliRun& run);

}  // namespace vk::commands
