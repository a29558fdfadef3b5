// Agents, tools and model providers, kept per namespace. Deploys (in the
// catalog family) add agents and tools here too.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/reply.h"

namespace sim {

// One namespace's resources; keyed by resource name.
struct Workspace {
    std::map<std::string, Json> tools;
    std::map<std::string, Json> models;
    std::map<std::string, Json> agents;
    // agent name -> the policies its deploy attached (kept beside the agent,
    // which the platform shows without them)
    std::map<std::string, std::vector<std::string>> agentPolicies;
};

// Handlers lock `mu` while they touch the workspaces.
struct ResourceState {
    std::mutex mu;
    std::map<std::string, Workspace> workspaces;  // namespace -> resources; none at the seed

    Workspace& workspace(const std::string& ns) { return workspaces[ns]; }
    void reset() {
        std::lock_guard lock(mu);
        workspaces.clear();
    }
};

// A tool as the platform stores it: ready, public unless it says otherwise.
Json toolWithDefaults(Json tool);
// A model provider as the platform stores it.
Json providerWithDefaults(Json provider);

}  // namespace sim
