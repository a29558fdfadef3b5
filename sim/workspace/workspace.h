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

// The action-plan machinery for other families (the assistant carries out
// the actions it staged through it): the answers of /api/actions/validate
// and /api/actions/apply for a plan in a namespace. False, with the reason,
// when the body is not a plan. Each takes the locks it needs.
bool validateActionPlan(WorkspaceState& state, ResourceState& resources, const std::string& ns, const Json& plan,
                        Json& answer, std::string& problem);
bool applyActionPlan(WorkspaceState& state, ResourceState& resources, const std::string& ns, const Json& plan,
                     Json& answer, std::string& problem);

}  // namespace sim
