// Routes of the governance family: policies and their translation,
// identity providers, access requests with their decisions, and approval
// connectors with their defaults and activity.
#pragma once

#include <httplib.h>

#include <string>

#include "core/core.h"
#include "resources/state.h"
#include "state.h"

namespace sim {

// Policies report as used_by the deployed agents (resource family) that attach them.
void registerGovernanceRoutes(httplib::Server& server, Core& core, GovernanceState& state, ResourceState& resources);

void registerPolicies(httplib::Server& server, GovernanceState& state, ResourceState& resources);
void registerApprovalConnectors(httplib::Server& server, GovernanceState& state);
void registerIdentityProviders(httplib::Server& server, GovernanceState& state);
void registerAccessRequests(httplib::Server& server, GovernanceState& state);

// The rules a natural-language description asks for: a list of
// {"permission", "operations", "resource", "tags"} objects, possibly empty.
Json translatePolicyText(const std::string& text);

}  // namespace sim
