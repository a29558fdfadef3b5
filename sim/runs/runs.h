// Routes of the run family.
#pragma once

#include <httplib.h>

#include "core/core.h"
#include "state.h"

namespace sim {

void registerRunRoutes(httplib::Server& server, Core& core, RunState& state);

}  // namespace sim
