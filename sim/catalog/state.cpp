/*
 * Loads the agents and their manifests from the seed once, then answers lookups by id and version
 * with pointers into that storage, or null, while a mutex guards just the build counter.
 */
#include "state.h"

#include <stdexcept>

namespace sim {

const Json* CatalogAgent::version(const std::string& wanted) const {
    for (const auto& m : versions)
        if (m.at("version") == wanted) return &m;
    return nullptr;
}

CatalogState::CatalogState(const Json& seed) : generatedAt(seed.at("generated_at")) {
    for (const auto& item : seed.at("agents")) {
        CatalogAgent agent{.id = "", .complexity = item.at("complexity"), .versions = {}};
        for (const auto& manifest : item.at("versions")) agent.versions.push_back(manifest);
        // Must come before latest(), because back() on an empty vector is undefined.
        if (agent.versions.empty()) throw std::invalid_argument("a catalog agent needs at least one version");
        agent.id = agent.latest().at("id");
        agents.push_back(std::move(agent));
    }
}

const CatalogAgent* CatalogState::find(const std::string& id) const {
    for (const auto& a : agents)
        if (a.id == id) return &a;
    return nullptr;
}

// The first call after the start or a reset gives "build-1".
std::string CatalogState::nextBuild() {
    std::lock_guard lock(mu_);
    return "build-" + std::to_string(++builds_);
}

void CatalogState::reset() {
    std::lock_guard lock(mu_);
    builds_ = 0;
}

}  // namespace sim
