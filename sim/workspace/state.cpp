/*
 * Reads the governance family's policies, requests, providers and connectors for action plans and
 * the context export, and keeps the idempotency keys of applied plans per namespace. Methods
 * ending in Locked expect the caller to hold governance.mu; the others take it themselves and are
 * for callers that don't. Both return copies, which stay usable once the lock is gone.
 */
#include "state.h"

namespace sim {

WorkspaceState::WorkspaceState(const Json& seed, ExportMode mode, GovernanceState& governance, DeployState& deploys)
    : governance(governance), deploys(deploys), exportMode(mode), seed_(seed) {
    reset();
}

std::set<std::string> WorkspaceState::policyNames(const std::string& ns) {
    std::lock_guard lock(governance.mu);
    return policyNamesLocked(ns);
}

std::set<std::string> WorkspaceState::policyNamesLocked(const std::string& ns) {
    std::set<std::string> names;
    for (const auto& [name, policy] : governance.policiesOf(ns)) names.insert(name);
    return names;
}

std::set<std::string> WorkspaceState::pendingRequestIDsLocked(const std::string& ns) {
    std::set<std::string> ids;
    // A request without a status reads as empty text and is left out.
    for (const auto& request : governance.accessRequestsOf(ns).list())
        if (request.value("status", "") == "pending") ids.insert(request.value("id", ""));
    return ids;
}

Json WorkspaceState::policyList(const std::string& ns) {
    std::lock_guard lock(governance.mu);
    return listOf(governance.policiesOf(ns));
}

Json WorkspaceState::approvalConnectorList(const std::string& ns) {
    std::lock_guard lock(governance.mu);
    return listOf(governance.approvalConnectorsOf(ns));
}

Json WorkspaceState::identityProviderList(const std::string& ns) {
    std::lock_guard lock(governance.mu);
    return listOf(governance.identityProvidersOf(ns));
}

Json WorkspaceState::accessRequestList(const std::string& ns) {
    std::lock_guard lock(governance.mu);
    return governance.accessRequestsOf(ns).list();
}

void WorkspaceState::reset() {
    std::lock_guard lock(mu);
    // Forgets the applied idempotency keys too, so a plan sent again after a reset is carried out
    // afresh.
    namespaces.clear();
    // Only the seed's keys matter here; at() throws when "namespaces" is missing.
    for (const auto& [ns, lists] : seed_.at("namespaces").items()) namespaces[ns] = WorkspaceLists{};
}

Json listOf(const std::map<std::string, Json>& items) {
    Json list = Json::array();
    for (const auto& [key, item] : items) list.push_back(item);
    return list;
}

// Matching is exact: "Full" returns false and leaves mode untouched.
bool parseExportMode(const std::string& text, ExportMode& mode) {
    if (text == "full") mode = ExportMode::Full;
    else if (text == "partial") mode = ExportMode::Partial;
    else if (text == "off") mode = ExportMode::Off;
    else return false;
    return true;
}

}  // namespace sim
