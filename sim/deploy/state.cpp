/*
 * Rebuilds the artifacts and drafts of each namespace from a kept copy of the seed, at
 * construction and again on reset. The id functions take no lock and count on the caller's,
 * whereas draftList and reset lock for themselves and must be called without it.
 */
#include "state.h"

namespace sim {

DeployState::DeployState(const Json& seed) : seed_(seed) { reset(); }

std::string DeployState::nextArtifactID() { return "art_" + std::to_string(++artifacts_); }
std::string DeployState::nextDraftID() { return "draft_" + std::to_string(++drafts_); }

Json DeployState::draftList(const std::string& ns) {
    std::lock_guard lock(mu);
    Json list = Json::array();
    const DeployObjects& o = objects(ns);
    for (const auto& id : o.draftOrder) list.push_back(o.drafts.at(id));
    return list;
}

void DeployState::reset() {
    std::lock_guard lock(mu);
    namespaces.clear();
    // Seeded ids do not move the counters on, so callers must skip ids already taken.
    artifacts_ = 0;
    drafts_ = 0;
    for (const auto& [ns, lists] : seed_.at("namespaces").items()) {
        DeployObjects& o = namespaces[ns];
        for (const auto& a : lists.value("workflow_artifacts", Json::array())) {
            const std::string id = a.at("id");
            o.artifacts[id] = a;
            o.artifactOrder.push_back(id);
        }
        for (const auto& d : lists.value("deploy_drafts", Json::array())) {
            const std::string id = d.at("id");
            o.drafts[id] = d;
            o.draftOrder.push_back(id);
        }
    }
}

}  // namespace sim
