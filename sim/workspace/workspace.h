// Routes of the workspace utilities: the ready-made context export, source
// analysis, and action plans.
#pragma once

#include <httplib.h>

#include "core/core.h"
#include "resources/state.h"
#include "state.h"

namespace sim {

void registerWorkspaceRoutes(httplib::Server& server, Core& core, WorkspaceState& state, ResourceState& resources);

void registerContextExport(httplib::Server& server, WorkspaceState& state, ResourceState& resources);
void registerAnalyze(httplib::Server& server);
void registerActions(httplib::Server& server, WorkspaceState& state, ResourceState& resources);

}  // namespace sim
