// Policies, approval connectors, their delivery defaults and the connector
// activity log, kept per namespace. Which agents use a policy is not stored
// here: it is read from the resource family's deployed agents when a policy
// is shown.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "core/reply.h"

namespace sim {

struct GovernanceState {
    std::mutex mu;
    // namespace -> policy name -> {"name", "namespace", "spec", "status"}; empty at the seed
    std::map<std::string, std::map<std::string, Json>> policies;
    // namespace -> connector id -> the connector as answered; empty at the seed
    std::map<std::string, std::map<std::string, Json>> approvalConnectors;
    // namespace -> the delivery defaults (absent: the built-in ones)
    std::map<std::string, Json> connectorDefaults;
    // namespace -> delivery events, oldest first
    std::map<std::string, std::deque<Json>> connectorActivity;
    uint64_t nextConnectorNumber = 1;
    uint64_t nextActivityNumber = 1;

    std::map<std::string, Json>& policiesOf(const std::string& ns) { return policies[ns]; }
    std::map<std::string, Json>& approvalConnectorsOf(const std::string& ns) { return approvalConnectors[ns]; }
    // The defaults of a namespace, the built-in ones until they are changed.
    Json& connectorDefaultsOf(const std::string& ns);

    // Records a delivery event in the namespace's activity log: an "id" and
    // a "timestamp" (now) are filled in when the entry has none. Approval
    // deliveries and connector tests both report here. Takes the lock; the
    // Locked form is for callers that already hold it.
    void appendActivity(const std::string& ns, Json entry);
    void appendActivityLocked(const std::string& ns, Json entry);

    void reset() {
        std::lock_guard lock(mu);
        policies.clear();
        approvalConnectors.clear();
        connectorDefaults.clear();
        connectorActivity.clear();
        nextConnectorNumber = 1;
        nextActivityNumber = 1;
    }
};

// The current time as RFC 3339 text with whole seconds, in UTC.
std::string nowRFC3339();

}  // namespace sim
