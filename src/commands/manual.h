// The manual pages' program-specific sections, for the page writer of the
// command framework (cli/manpage.h).
#pragma once

#include <string>

#include "cli/command.h"
#include "cli/manpage.h"

namespace vk::commands {

// FILES, ENVIRONMENT and EXAMPLES for the program page, EXIT STATUS for
// every page. examplesDir is where the example files are installed; the
// examples name only the commands the tree under root has.
cli::ManualInfo manualInfo(const cli::Command& root, const std::string& examplesDir);

}  // namespace vk::commands
