// Policies, kept per namespace. Which agents use a policy is not stored here:
// it is read from the resource family's deployed agents when a policy is shown.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "core/reply.h"

namespace sim {

struct GovernanceState {
    std::mutex mu;
    // namespace -> policy name -> {"name", "namespace", "spec", "status"}; empty at the seed
    std::map<std::string, std::map<std::string, Json>> policies;

    std::map<std::string, Json>& policiesOf(const std::string& ns) { return policies[ns]; }
    void reset() {
        std::lock_guard lock(mu);
        policies.clear();
    }
};

}  // namespace sim
