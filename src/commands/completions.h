// Completion of names and values: what each command offers for its
// arguments and flag values when a shell asks (resource names from the
// service, enumerated values, the project's staged action ids, folders).
// Added to the tree only for completion requests, so that no other command
// line pays for it.
#pragma once

#include "cli/command.h"

namespace vk::commands {

void addCompletions(cli::Command& root);

}  // namespace vk::commands
