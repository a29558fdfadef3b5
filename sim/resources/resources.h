// Routes of the resource family: tools, model providers, agents and the
// starter kit.
#pragma once

#include <httplib.h>

#include "core/core.h"
#include "state.h"

namespace sim {

void registerResourceRoutes(httplib::Server& server, Core& core, ResourceState& state);

// The pieces registerResourceRoutes puts together.
void registerNamedResources(httplib::Server& server, ResourceState& state);  // tools and model providers
void registerAgents(httplib::Server& server, ResourceState& state);
void registerStarterKit(httplib::Server& server, ResourceState& state);

}  // namespace sim
