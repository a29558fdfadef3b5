// Routes of the catalog family: the catalog of ready-made agents and deploys.
#pragma once

#include <httplib.h>

#include "core/core.h"
#include "resources/state.h"
#include "state.h"

namespace sim {

// Deploys add the agent and any missing tools to the resource family.
void registerCatalogRoutes(httplib::Server& server, Core& core, CatalogState& catalog, ResourceState& resources);

void registerCatalogBrowsing(httplib::Server& server, const CatalogState& catalog);
void registerDeploy(httplib::Server& server, CatalogState& catalog, ResourceState& resources);

}  // namespace sim
