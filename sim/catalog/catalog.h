// Routes of the catalog family: the catalog of ready-made agents and deploys.
#pragma once

#include <httplib.h>

#include "core/core.h"
#include "deploy/state.h"
#include "resources/state.h"
#include "state.h"

namespace sim {

// Deploys add the agent and any missing tools to the resource family; a
// deploy from a draft or an artifact needs it to exist in the deploy family.
void registerCatalogRoutes(httplib::Server& server, Core& core, CatalogState& catalog, ResourceState& resources,
                           DeployState& deploys);

void registerCatalogBrowsing(httplib::Server& server, const CatalogState& catalog);
void registerDeploy(httplib::Server& server, CatalogState& catalog, ResourceState& resources, DeployState& deploys);

}  // namespace sim
