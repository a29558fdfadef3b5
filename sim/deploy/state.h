// Workflow artifacts (uploaded source files) and the deploy drafts made from
// them, kept per namespace. The deploy route reads drafts and artifacts from
// here, and the context export lists the drafts.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/reply.h"

namespace sim {

// One namespace's artifacts and drafts, each keyed by id, with the ids in
// the order they were made.
struct DeployObjects {
    std::map<std::string, Json> artifacts;  // with their source files
    std::map<std::string, Json> drafts;
    std::vector<std::string> artifactOrder;
    std::vector<std::string> draftOrder;
};

// Handlers lock `mu` while they touch the objects. Reads the seed (see
// fixtures/deploy.json): {"namespaces": {ns: {"workflow_artifacts": [...],
// "deploy_drafts": [...]}}}.
struct DeployState {
    explicit DeployState(const Json& seed);

    std::mutex mu;
    std::map<std::string, DeployObjects> namespaces;

    DeployObjects& objects(const std::string& ns) { return namespaces[ns]; }
    // The next ids: "art_1", "art_2", ... and "draft_1", "draft_2", ...
    std::string nextArtifactID();
    std::string nextDraftID();
    // A namespace's drafts in the order they were made; takes the lock.
    Json draftList(const std::string& ns);
    void reset();

private:
    Json seed_;
    int artifacts_ = 0;
    int drafts_ = 0;
};

}  // namespace sim
