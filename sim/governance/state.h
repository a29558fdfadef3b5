// Policies, identity providers, access requests, approval connectors with
// their delivery defaults and the connector activity log, kept per
// namespace. Which agents use a policy is not stored here: it is read from
// the resource family's deployed agents when a policy is shown. Access
// requests are opened by the run family when a governed tool call waits for
// a person's decision (see runs/state.h), or seeded in bulk through
// /__sim/access-requests.
//
// Lock order: `mu` is taken before the workspace family's and the resource
// family's locks, and after the run family's.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/reply.h"

namespace sim {

// One access request: the record the list shows, {"id", "namespace",
// "agent", "tool", "status", "created_at", and "reason", "run_id" when
// known, "decided_at", "scope", "duration" once decided}, and when it was
// decided.
struct AccessRequest {
    Json record;
    std::optional<std::chrono::system_clock::time_point> decidedAt;

    std::string status() const { return record.value("status", ""); }
};

// One namespace's access requests, in the order they were opened. The list's
// JSON text is kept between changes, so that a large list is not encoded
// again for every read.
class AccessRequestBook {
public:
    AccessRequest& add(Json record);
    const AccessRequest* find(const std::string& id) const;
    // The request, to be changed; nullptr when there is none.
    AccessRequest* change(const std::string& id);
    Json list() const;
    const std::string& listText() const;
    size_t size() const { return items_.size(); }

private:
    std::vector<AccessRequest> items_;
    std::unordered_map<std::string, size_t> byID_;
    mutable std::optional<std::string> listText_;
};

enum class AccessDecision { Approved, Rejected };

// What the approver granted; both empty for a plain approval or a rejection.
struct AccessGrant {
    std::string scope;     // "once", "run" or "agent_user_ttl"
    std::string duration;  // for "agent_user_ttl"
};

// Why a decision could not be recorded: the HTTP status and message.
struct DecisionRefused {
    int status;
    std::string message;
};

struct GovernanceState {
    std::mutex mu;
    // namespace -> policy name -> {"name", "namespace", "spec", "status"}; empty at the seed
    std::map<std::string, std::map<std::string, Json>> policies;
    // namespace -> identity provider name -> {"name", "namespace", "spec"}; empty at the seed
    std::map<std::string, std::map<std::string, Json>> identityProviders;
    // namespace -> access requests; the run family opens its own at the seed
    std::map<std::string, AccessRequestBook> accessRequests;
    // namespace -> connector id -> the connector as answered; empty at the seed
    std::map<std::string, std::map<std::string, Json>> approvalConnectors;
    // namespace -> the delivery defaults (absent: the built-in ones)
    std::map<std::string, Json> connectorDefaults;
    // namespace -> delivery events, oldest first
    std::map<std::string, std::deque<Json>> connectorActivity;
    uint64_t nextConnectorNumber = 1;
    uint64_t nextActivityNumber = 1;

    std::map<std::string, Json>& policiesOf(const std::string& ns) { return policies[ns]; }
    std::map<std::string, Json>& identityProvidersOf(const std::string& ns) { return identityProviders[ns]; }
    AccessRequestBook& accessRequestsOf(const std::string& ns) { return accessRequests[ns]; }
    std::map<std::string, Json>& approvalConnectorsOf(const std::string& ns) { return approvalConnectors[ns]; }
    // The defaults of a namespace, the built-in ones until they are changed.
    Json& connectorDefaultsOf(const std::string& ns);

    // Opens a pending access request with the next id ("req-1", "req-2", ...)
    // and the given fields (agent, tool, reason, run_id ...). Call with mu held.
    AccessRequest& openAccessRequestLocked(const std::string& ns, Json fields,
                                           std::chrono::system_clock::time_point at);

    // Records a person's decision on a pending access request: its status,
    // when, and what was granted, and the delivery of the decision in the
    // connector activity log. Every decision goes through here, whether it
    // comes from the approvals routes or from an action plan; the run that
    // waits on the request reads it from here. Call with mu held.
    std::optional<DecisionRefused> recordAccessDecisionLocked(const std::string& ns, const std::string& id,
                                                              AccessDecision decision, const AccessGrant& grant);

    // Records a delivery event in the namespace's activity log: an "id" and
    // a "timestamp" (now) are filled in when the entry has none. Approval
    // deliveries and connector tests both report here. Takes the lock; the
    // Locked form is for callers that already hold it.
    void appendActivity(const std::string& ns, Json entry);
    void appendActivityLocked(const std::string& ns, Json entry);

    void reset();

private:
    uint64_t nextRequest_ = 1;
};

}  // namespace sim
