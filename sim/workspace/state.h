// What the context export and the action plans keep of their own beside the
// resource family's, the governance family's (policies, identity
// providers, access requests, approval connectors) and the deploy family's
// drafts: the idempotency keys of applied action plans, and how the
// ready-made context export answers.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "core/reply.h"
#include "deploy/state.h"
#include "governance/state.h"

namespace sim {

// How GET /api/context/export answers: the whole snapshot, only the
// resource family's lists (the client fetches the rest itself), or 404.
enum class ExportMode { Full, Partial, Off };

// What the workspace family keeps of one namespace.
struct WorkspaceLists {
    // Idempotency keys of applied actions -> the resource they touched.
    std::map<std::string, std::string> appliedKeys;
};

// Handlers lock `mu` while they touch the lists. Reads seed (see
// fixtures/workspace.json): {"namespaces": {ns: {}}}. Policies, identity
// providers, access requests and approval connectors belong to the
// governance family, deploy drafts to the deploy family; they are read (and
// changed) in their states, whose locks are taken first.
struct WorkspaceState {
    WorkspaceState(const Json& seed, ExportMode mode, GovernanceState& governance, DeployState& deploys);

    GovernanceState& governance;
    DeployState& deploys;
    // The names of the namespace's policies, read under the governance lock.
    std::set<std::string> policyNames(const std::string& ns);
    Json policyList(const std::string& ns);
    Json identityProviderList(const std::string& ns);
    Json accessRequestList(const std::string& ns);
    // The namespace's approval connectors, read under the governance lock.
    Json approvalConnectorList(const std::string& ns);
    // The same with governance.mu held by the caller.
    std::set<std::string> policyNamesLocked(const std::string& ns);
    std::set<std::string> pendingRequestIDsLocked(const std::string& ns);

    std::mutex mu;
    ExportMode exportMode;
    std::map<std::string, WorkspaceLists> namespaces;

    WorkspaceLists& lists(const std::string& ns) { return namespaces[ns]; }
    void reset();

private:
    Json seed_;
};

// A map's values as a JSON list, in key order.
Json listOf(const std::map<std::string, Json>& items);

// Parses "full", "partial" or "off".
bool parseExportMode(const std::string& text, ExportMode& mode);

}  // namespace sim
