// The catalog commands' operations: list queries, manifest fetching and
// printing, the local working copy, and the catalog deploy body.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "client/client.h"
#include "commands/catalog/catalog_records.h"
#include "commands/deploy/deploy.h"
#include "commands/shared/command_binding.h"
#include "commands/shared/detail_view.h"
#include "core/context.h"
#include "core/error.h"

namespace vk::commands {

// The manifest file that `catalog init` writes beside the source files.
inline constexpr std::string_view kCatalogManifestFile = "velkarion.catalog.json";

struct CatalogListOptions {
    std::string search;
    std::vector<std::string> categories;
    std::vector<std::string> tags;
    std::vector<std::string> integrations;
    std::vector<std::string> governance;
    int64_t page = 1;
    int64_t pageSize = 24;
};

struct CatalogShowOptions {
    std::string version;
};

struct CatalogInitOptions {
    std::string version;
    bool force = false;
};

// The flag values of `catalog deploy`; empty lists and texts leave the
// manifest's own values.
struct CatalogDeployOptions {
    std::string version;
    std::string name;
    std::vector<std::string> tools;
    std::string model;
    std::vector<std::string> policies;
    std::string identityProvider;
    bool dryRun = false;
};

// The catalog group's commands, each with an optional run function that
// replaces the real one (see commands/shared/command_binding.h).
std::unique_ptr<cli::Command> newCatalogListCmd(RunFunc<CatalogListOptions> runF = {});
std::unique_ptr<cli::Command> newCatalogShowCmd(RunFunc<CatalogShowOptions> runF = {});
std::unique_ptr<cli::Command> newCatalogVersionsCmd(RunFunc<NoOptions> runF = {});
std::unique_ptr<cli::Command> newCatalogInitCmd(RunFunc<CatalogInitOptions> runF = {});
std::unique_ptr<cli::Command> newCatalogDeployCmd(RunFunc<CatalogDeployOptions> runF = {});

client::Values catalogListQuery(const CatalogListOptions& opts);
// Adds each trimmed, non-empty value as one more value of key.
void addCSVQuery(client::Values& query, const std::string& key, const std::vector<std::string>& values);

// Builds the API client, fetches and decodes one manifest (a version when
// the trimmed version is not empty).
Result<catalogManifest> fetchCatalogManifest(Context& ctx, const std::string& id, std::string_view version);

// The text view of a manifest, every line ended by a line break.
std::string printCatalogManifest(const catalogManifest& manifest);
DetailView catalogManifestView(const catalogManifest& manifest);

std::vector<std::string> sortedKeys(const std::map<std::string, std::string>& values);

// Writes the template's source files and the manifest file into targetDir
// (relative to the working directory cwd). Keys that would lead outside the
// target, also through a symbolic link, are refused; no symbolic link is
// followed when a file is written. Before anything is written, keys are
// refused that name one file together (a.py and ./a.py), whose names or
// paths are too long for the system, or, on Windows, under names that system
// cannot hold or takes for one another; getenv gives the other drives'
// current folders there ("=D:"). A run that fails takes back what it wrote:
// the folders it made are removed, and files it replaced (with force) are
// put back.
Result<catalogInitSummary> writeCatalogTemplate(const std::string& targetDir, const catalogManifest& manifest,
                                                bool force, const WorkingDirectory& cwd, const GetEnv& getenv = {});

// tools and policies: the values of --tool and --policy (empty: not given).
Result<deployPayload> buildCatalogDeployPayload(const catalogManifest& manifest, std::string_view name,
                                                const std::vector<std::string>& tools, std::string_view model,
                                                const std::vector<std::string>& policies,
                                                std::string_view identityProvider);

Result<std::vector<deployLLMConfig>> resolveCatalogLLMConfigs(std::string_view defaultModel,
                                                              std::string_view modelOverride);

}  // namespace vk::commands
