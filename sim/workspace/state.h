// The workspace-wide lists that the context export reads beside the
// resource family's and the governance family's (approval connectors, deploy
// drafts), the idempotency keys of applied action plans, and how the
// ready-made context export answers.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "core/reply.h"
#include "governance/state.h"

namespace sim {

// How GET /api/context/export answers: the whole snapshot, only the
// resource family's lists (the client fetches the rest itself), or 404.
enum class ExportMode { Full, Partial, Off };

// One namespace's lists; each keyed by the member's name or id.
struct WorkspaceLists {
    std::map<std::string, Json> approvalConnectors;
    std::map<std::string, Json> deployDrafts;
    // Idempotency keys of applied actions -> the resource they touched.
    std::map<std::string, std::string> appliedKeys;
};

// Handlers lock `mu` while they touch the lists. Reads seed (see
// fixtures/workspace.json): {"namespaces": {ns: {"approval_connectors": [...], ...}}}.
// Policies, identity providers and access requests belong to the governance
// family; they are read and changed in its state, whose lock is taken first.
struct WorkspaceState {
    WorkspaceState(const Json& seed, ExportMode mode, GovernanceState& governance);

    GovernanceState& governance;
    // The names of the namespace's policies, read under the governance lock.
    std::set<std::string> policyNames(const std::string& ns);
    Json policyList(const std::string& ns);
    Json identityProviderList(const std::string& ns);
    Json accessRequestList(const std::string& ns);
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
