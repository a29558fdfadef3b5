// The catalog of ready-made agents, seeded from the catalog.json fixture, and
// the numbering of deploy builds.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/reply.h"

namespace sim {

struct CatalogAgent {
    std::string id;
    std::string complexity;
    std::vector<Json> versions;  // manifests, oldest first

    const Json& latest() const { return versions.back(); }
    // The manifest of that version, or null when there is none.
    const Json* version(const std::string& version) const;
};

struct CatalogState {
    // Reads the seed: {"generated_at", "agents": [{"complexity", "versions": [manifest]}]}.
    explicit CatalogState(const Json& seed);

    const CatalogAgent* find(const std::string& id) const;
    // The next build id: "build-1", "build-2", ...
    std::string nextBuild();
    void reset();

    std::string generatedAt;
    std::vector<CatalogAgent> agents;  // as listed; never changes

private:
    std::mutex mu_;
    int builds_ = 0;
};

}  // namespace sim
