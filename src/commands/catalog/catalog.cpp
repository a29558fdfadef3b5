// velkarion catalog: search the catalog, show manifests and versions, copy
// an agent into a local folder, and deploy straight from a manifest.
#include "commands/shared/api_client.h"
#include "commands/catalog/catalog.h"

#include <memory>

#include "commands/commands.h"
#include "format/go_format.h"
#include "json/parse.h"
#include "commands/shared/output.h"
#include "format/table.h"
#include "text/text.h"

namespace vk::commands {

namespace {

Result<std::string> getBody(Context& ctx, const std::string& path, const client::Values& query = {}) {
    auto api = newAPIClient(ctx);
    if (!api) return std::unexpected(api.error());
    return query.empty() ? (*api)->Get(path) : (*api)->GetWithQuery(path, query);
}

Status runList(Context& ctx, const catalogListOptions& opts) {
    auto body = getBody(ctx, "/api/catalog", catalogListQuery(opts));
    if (!body) return std::unexpected(body.error());
    if (isJSONOutput(ctx)) {
        printRawBody(ctx, *body);
        return ok();
    }
    auto list = decodeCatalogListResponse(*body);
    if (!list) return wrap("failed to parse response", list.error());
    if (list->Items.empty()) {
        ctx.out << "No catalog agents found.\n";
        return ok();
    }
    auto table = format::newTable({"ID", "NAME", "CATEGORY", "LATEST", "INTEGRATIONS"});
    for (const auto& item : list->Items)
        table.append({item.ID, item.Name, item.Category, item.LatestVersion, text::join(item.RequiredIntegrations, ", ")});
    table.render(ctx.out);
    return ok();
}

Status runShow(Context& ctx, const std::string& id, const std::string& version) {
    auto manifest = fetchCatalogManifest(ctx, id, version);
    if (!manifest) return std::unexpected(manifest.error());
    if (isJSONOutput(ctx)) {
        ctx.out << encodeCatalogManifest(*manifest, 2) << '\n';
        return ok();
    }
    ctx.out << printCatalogManifest(*manifest);
    return ok();
}

Status runVersions(Context& ctx, const std::string& id) {
    auto body = getBody(ctx, "/api/catalog/" + id + "/versions");
    if (!body) return std::unexpected(body.error());
    if (isJSONOutput(ctx)) {
        printRawBody(ctx, *body);
        return ok();
    }
    auto versions = decodeCatalogVersionsResponse(*body);
    if (!versions) return wrap("failed to parse response", versions.error());
    if (versions->Versions.empty()) {
        ctx.out << "No versions found for " << id << ".\n";
        return ok();
    }
    auto table = format::newTable({"VERSION", "PUBLISHED", "SUMMARY"});
    for (const auto& v : versions->Versions) table.append({v.Version, v.PublishedAt, v.Summary});
    table.render(ctx.out);
    return ok();
}

struct initOptions {
    std::string Version;
    bool Force = false;
};

Status runInit(Context& ctx, const cli::Args& args, const initOptions& opts) {
    auto manifest = fetchCatalogManifest(ctx, args[0], opts.Version);
    if (!manifest) return std::unexpected(manifest.error());
    auto summary = writeCatalogTemplate(args.size() > 1 ? args[1] : args[0], *manifest, opts.Force);
    if (!summary) return std::unexpected(summary.error());
    if (isJSONOutput(ctx)) {
        ctx.out << encodeCatalogInitSummary(*summary, 2) << '\n';
        return ok();
    }
    ctx.out << "Initialized " << manifest->Name << " in " << summary->TargetDir << '\n'
            << "Wrote " << summary->SourceFiles.size() << " source files and " << kCatalogManifestFile << '\n';
    return ok();
}

struct deployFlags {
    std::string Version;
    std::string Name;
    std::vector<std::string> Tools;
    std::string Model;
    std::vector<std::string> Policies;
    std::string IdentityProvider;
    bool DryRun = false;
};

Status runDeploy(Context& ctx, const std::string& id, const deployFlags& opts) {
    auto manifest = fetchCatalogManifest(ctx, id, opts.Version);
    if (!manifest) return std::unexpected(manifest.error());
    auto payload = buildCatalogDeployPayload(*manifest, opts.Name, opts.Tools, opts.Model, opts.Policies,
                                             opts.IdentityProvider);
    if (!payload) return std::unexpected(payload.error());
    if (opts.DryRun) {
        ctx.out << encodeDeployPayload(*payload, 2) << '\n';
        return ok();
    }
    auto api = newAPIClient(ctx);
    if (!api) return std::unexpected(api.error());
    auto answer = (*api)->Post("/api/deploy", encodeDeployPayload(*payload));
    if (!answer) return std::unexpected(answer.error());
    if (isJSONOutput(ctx)) {
        printRawBody(ctx, *answer);
        return ok();
    }
    const std::string name = text::quote(payload->agentName);
    printDeployAnswer(ctx, *answer, "Catalog agent " + name + " deployed successfully.",
                      "Catalog deploy submitted for " + name + ".");
    return ok();
}

CommandPtr newListCmd() {
    auto cmd = std::make_unique<cli::Command>("list", "List catalog agents");
    cmd->args = cli::ArgRule::none();
    auto opts = std::make_shared<catalogListOptions>();
    auto& f = cmd->flags();
    f.text("search", 0, &opts->Search, "", "Search catalog entries by name, summary, tag, or integration");
    f.textSlice("category", 0, &opts->Categories, "Filter by category (repeatable)");
    f.textSlice("tag", 0, &opts->Tags, "Filter by tag (repeatable)");
    f.textSlice("integration", 0, &opts->Integrations, "Filter by required integration (repeatable)");
    f.textSlice("governance", 0, &opts->Governance, "Filter by governance trait (repeatable)");
    f.integer("page", 0, &opts->Page, 1, "Page number");
    f.integer("page-size", 0, &opts->PageSize, 24, "Items per page");
    cmd->run = [opts](Context& ctx, cli::Command&, const cli::Args&) { return runList(ctx, *opts); };
    return cmd;
}

CommandPtr newShowCmd() {
    auto cmd = std::make_unique<cli::Command>("show <id>", "Show details for a catalog agent");
    cmd->args = cli::ArgRule::exactly(1);
    auto version = std::make_shared<std::string>();
    cmd->flags().text("version", 0, version.get(), "", "Specific catalog version to show");
    cmd->run = [version](Context& ctx, cli::Command&, const cli::Args& args) {
        return runShow(ctx, args[0], *version);
    };
    return cmd;
}

CommandPtr newVersionsCmd() {
    auto cmd = std::make_unique<cli::Command>("versions <id>", "List published versions for a catalog agent");
    cmd->args = cli::ArgRule::exactly(1);
    cmd->run = [](Context& ctx, cli::Command&, const cli::Args& args) { return runVersions(ctx, args[0]); };
    return cmd;
}

CommandPtr newInitCmd() {
    auto cmd = std::make_unique<cli::Command>("init <id> [dir]", "Initialize a local working copy from a catalog agent");
    cmd->args = cli::ArgRule::range(1, 2);
    auto opts = std::make_shared<initOptions>();
    cmd->flags().text("version", 0, &opts->Version, "", "Specific catalog version to initialize");
    cmd->flags().boolean("force", 0, &opts->Force, false, "Overwrite existing files in the target directory");
    cmd->run = [opts](Context& ctx, cli::Command&, const cli::Args& args) { return runInit(ctx, args, *opts); };
    return cmd;
}

CommandPtr newCatalogDeployCmd() {
    auto cmd = std::make_unique<cli::Command>("deploy <id>", "Deploy a catalog agent directly from its manifest");
    cmd->args = cli::ArgRule::exactly(1);
    auto opts = std::make_shared<deployFlags>();
    auto& f = cmd->flags();
    f.text("version", 0, &opts->Version, "", "Specific catalog version to deploy");
    f.text("name", 0, &opts->Name, "", "Override the deployed agent name");
    f.textArray("tool", 0, &opts->Tools, "Override required tool names (repeatable)");
    f.text("model", 0, &opts->Model, "", "Override the model as provider/model");
    f.textArray("policy", 0, &opts->Policies, "Attach policies during deploy (repeatable)");
    f.text("identity-provider", 0, &opts->IdentityProvider, "", "Override the deploy identity provider");
    f.boolean("dry-run", 0, &opts->DryRun, false, "Print the deploy payload instead of calling the API");
    cmd->run = [opts](Context& ctx, cli::Command&, const cli::Args& args) { return runDeploy(ctx, args[0], *opts); };
    return cmd;
}

}  // namespace

void addCSVQuery(client::Values& query, const std::string& key, const std::vector<std::string>& values) {
    for (const auto& v : values) {
        const std::string_view t = text::trimSpace(v);
        if (!t.empty()) query[key].emplace_back(t);
    }
}

client::Values catalogListQuery(const catalogListOptions& opts) {
    client::Values query;
    if (const std::string_view search = text::trimSpace(opts.Search); !search.empty())
        query["search"].emplace_back(search);
    addCSVQuery(query, "category", opts.Categories);
    addCSVQuery(query, "tag", opts.Tags);
    addCSVQuery(query, "integration", opts.Integrations);
    addCSVQuery(query, "governance", opts.Governance);
    if (opts.Page > 0) query["page"].push_back(std::to_string(opts.Page));
    if (opts.PageSize > 0) query["page_size"].push_back(std::to_string(opts.PageSize));
    return query;
}

Result<catalogManifest> fetchCatalogManifest(Context& ctx, const std::string& id, std::string_view version) {
    client::Values query;
    if (const std::string_view v = text::trimSpace(version); !v.empty()) query["version"].emplace_back(v);
    auto body = getBody(ctx, "/api/catalog/" + id, query);
    if (!body) return std::unexpected(body.error());
    auto manifest = decodeCatalogManifest(*body);
    if (!manifest) return wrap("failed to parse response", manifest.error());
    return manifest;
}

std::vector<std::string> sortedKeys(const std::map<std::string, std::string>& values) {
    std::vector<std::string> keys;
    keys.reserve(values.size());
    for (const auto& entry : values) keys.push_back(entry.first);  // a std::map is ordered by bytes already
    return keys;
}

std::string printCatalogManifest(const catalogManifest& m) {
    std::string out;
    auto line = [&out](std::string_view label, const std::string& value) {
        out.append(label).append(value).push_back('\n');
    };
    auto optional = [&line](std::string_view label, const std::string& value) {
        if (!value.empty()) line(label, value);
    };
    auto list = [&out](std::string_view label, const std::vector<std::string>& items) {
        if (items.empty()) return;
        out.append(label).push_back('\n');
        for (const auto& item : items) out.append("  - ").append(item).push_back('\n');
    };
    const auto& t = m.DeploymentTemplate;
    line("Name:          ", m.Name);
    line("ID:            ", m.ID);
    line("Version:       ", m.Version);
    line("Category:      ", m.Category);
    line("Summary:       ", m.Summary);
    optional("Default Model: ", m.DefaultModel);
    optional("Published:     ", m.PublishedAt);
    optional("Integrations:  ", text::join(m.RequiredIntegrations, ", "));
    optional("Governance:    ", text::join(m.GovernanceTraits, ", "));
    list("Required tools:", t.RequiredTools);
    list("Recommended:", t.RecommendedTools);
    optional("Identity:      ", t.IdentityProvider);
    list("Policies:", t.Policies);
    list("Source files:", sortedKeys(t.SourceFiles));
    optional("Changelog:     ", m.Changelog);
    return out;
}

Result<std::vector<deployLLMConfig>> resolveCatalogLLMConfigs(std::string_view defaultModel,
                                                              std::string_view modelOverride) {
    std::string candidate(text::trimSpace(modelOverride));
    if (candidate.empty()) {
        candidate = text::trimSpace(defaultModel);
        if (!candidate.empty() && candidate.find('/') == std::string::npos) candidate = "openai/" + candidate;
    }
    if (candidate.empty()) return std::vector<deployLLMConfig>{};
    const size_t slash = candidate.find('/');
    const std::string_view provider =
        slash == std::string::npos ? std::string_view() : text::trimSpace(std::string_view(candidate).substr(0, slash));
    const std::string_view model =
        slash == std::string::npos ? std::string_view() : text::trimSpace(std::string_view(candidate).substr(slash + 1));
    if (provider.empty() || model.empty())
        return fail("catalog deploy model must be in provider/model format; got " + text::quote(candidate));
    return std::vector<deployLLMConfig>{{std::string(model), std::string(provider), "default"}};
}

Result<deployPayload> buildCatalogDeployPayload(const catalogManifest& manifest, std::string_view name,
                                                const std::vector<std::string>& tools, std::string_view model,
                                                const std::vector<std::string>& policies,
                                                std::string_view identityProvider) {
    const auto& t = manifest.DeploymentTemplate;
    deployPayload p;
    p.agentName = text::trimSpace(name);
    if (p.agentName.empty()) p.agentName = text::trimSpace(t.AgentName);
    if (p.agentName.empty()) p.agentName = text::trimSpace(manifest.ID);
    if (p.agentName.empty()) return fail("catalog manifest is missing an agent name");

    auto configs = resolveCatalogLLMConfigs(manifest.DefaultModel, model);
    if (!configs) return std::unexpected(configs.error());
    if (!configs->empty()) p.llmConfigs = std::move(*configs);

    // Given values replace the template's lists whole, taken as typed.
    const auto& toolList = tools.empty() ? t.RequiredTools : tools;
    if (!toolList.empty()) p.requiredTools = toolList;
    const auto& policyList = policies.empty() ? t.Policies : policies;
    if (!policyList.empty()) p.policies = policyList;

    std::string idp(text::trimSpace(identityProvider));
    if (idp.empty()) idp = text::trimSpace(t.IdentityProvider);
    if (!idp.empty()) p.identityProvider = std::move(idp);

    if (t.SourceFilesNull) {
        p.sourceFilesNull = true;
    } else {
        p.sourceFiles = t.SourceFiles;
    }
    if (std::string prompt(text::trimSpace(t.SystemPrompt)); !prompt.empty()) p.systemPrompt = std::move(prompt);
    return p;
}

CommandPtr newCatalogCmd() {
    auto cmd = std::make_unique<cli::Command>("catalog", "Discover and deploy agents from the Velkarion catalog");
    cmd->add(newListCmd());
    cmd->add(newShowCmd());
    cmd->add(newVersionsCmd());
    cmd->add(newInitCmd());
    cmd->add(newCatalogDeployCmd());
    return cmd;
}

}  // namespace vk::commands
