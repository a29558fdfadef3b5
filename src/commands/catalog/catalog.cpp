// velkarion catalog: search the catalog, show manifests and versions, copy
// an agent into a local folder, and deploy straight from a manifest.
#include "commands/catalog/catalog.h"
#include "commands/shared/api_client.h"
#include "commands/shared/detail_view.h"

#include <memory>

#include "commands/commands.h"
#include "commands/shared/output.h"
#include "commands/shared/show_answer.h"
#include "format/go_format.h"
#include "format/shown_text.h"
#include "format/table.h"
#include "text/text.h"

namespace vk::commands {

namespace {

Status runCatalogList(Context& ctx, const CatalogListOptions& opts, const cli::Args&) {
    VK_TRY_ASSIGN(body, getAnswer(ctx, "/api/catalog", catalogListQuery(opts)));
    return showAnswer(ctx, body, decodeCatalogListResponse, [&](const catalogListResponse& list) {
        printListTable(ctx.out, list.Items, "No catalog agents found.",
                       {"ID", "NAME", "CATEGORY", "LATEST", "INTEGRATIONS"}, [](const catalogIndexItem& item) {
                           return TableRow{item.ID, item.Name, item.Category, item.LatestVersion,
                                           text::join(item.RequiredIntegrations, ", ")};
                       });
    });
}

// The manifest is decoded before the output form is chosen, so an answer that does not decode is
// an error for JSON output too. The JSON is encoded again from the decoded record rather than
// copied from the answer.
Status runShow(Context& ctx, const CatalogShowOptions& opts, const cli::Args& args) {
    VK_TRY_ASSIGN(manifest, fetchCatalogManifest(ctx, args[0], opts.version));
    if (isJSONOutput(ctx)) {
        ctx.out << encodeCatalogManifest(manifest, 2) << '\n';
        return ok();
    }
    catalogManifestView(manifest).write(ctx.out);
    return ok();
}

Status runVersions(Context& ctx, const NoOptions&, const cli::Args& args) {
    const std::string& id = args[0];
    // The path is a result of its own: an id that namedPath refuses ends the command before a
    // request is made.
    VK_TRY_ASSIGN(path, namedPath("/api/catalog/", {id}, "/versions"));
    VK_TRY_ASSIGN(body, getAnswer(ctx, path));
    return showAnswer(ctx, body, decodeCatalogVersionsResponse, [&](const catalogVersionsResponse& versions) {
        printListTable(ctx.out, versions.Versions, "No versions found for " + id + ".",
                       {"VERSION", "PUBLISHED", "SUMMARY"}, [](const catalogVersionSummary& v) {
                           return TableRow{v.Version, v.PublishedAt, v.Summary};
                       });
    });
}

Status runInit(Context& ctx, const CatalogInitOptions& opts, const cli::Args& args) {
    // Fetching comes first, so a failed request or an answer that does not decode leaves the disk
    // untouched.
    VK_TRY_ASSIGN(manifest, fetchCatalogManifest(ctx, args[0], opts.version));
    // Without a second argument the folder is named after the id as typed, not after manifest.ID:
    // "init a" writes into "a", "init a b" into "b".
    VK_TRY_ASSIGN(summary, writeCatalogTemplate(args.size() > 1 ? args[1] : args[0], manifest, opts.force,
                                                ctx.workingDir, ctx.getenv));
    if (isJSONOutput(ctx)) {
        ctx.out << encodeCatalogInitSummary(summary, 2) << '\n';
        return ok();
    }
    // The name comes from the server's answer and the folder from the summary, so both pass
    // through shown.line on their way out; the count and the constant file name do not need it.
    const format::ShownText shown(ctx.out);
    ctx.out << "Initialized " << shown.line(manifest.Name) << " in " << shown.line(summary.TargetDir) << '\n'
            << "Wrote " << summary.SourceFiles.size() << " source files and " << kCatalogManifestFile << '\n';
    return ok();
}

Status runCatalogDeploy(Context& ctx, const CatalogDeployOptions& opts, const cli::Args& args) {
    VK_TRY_ASSIGN(manifest, fetchCatalogManifest(ctx, args[0], opts.version));
    // The whole body is built and checked before the client for the deploy call exists, so a
    // missing agent name or a malformed model fails without anything being posted.
    VK_TRY_ASSIGN(payload, buildCatalogDeployPayload(manifest, opts.name, opts.tools, opts.model, opts.policies,
                                                     opts.identityProvider));
    // A dry run still fetches the manifest, because the body is made from it, and stops before the
    // POST. It comes ahead of the JSON check, so it prints the indented body in either output
    // mode.
    if (opts.dryRun) {
        ctx.out << encodeDeployPayload(payload, 2) << '\n';
        return ok();
    }
    VK_TRY_ASSIGN(api, newAPIClient(ctx));
    VK_TRY_ASSIGN(answer, api->Post("/api/deploy", encodeDeployPayload(payload)));
    if (isJSONOutput(ctx)) {
        printRawBody(ctx, answer);
        return ok();
    }
    // The messages show the name that was sent, after overrides: with --name bot they speak of
    // bot, not of the catalog id.
    const std::string name = text::quote(payload.agentName);
    printDeployAnswer(ctx, answer, "Catalog agent " + name + " deployed successfully.",
                      "Catalog deploy submitted for " + name + ".");
    return ok();
}

}  // namespace

// Order and duplicates are kept, and a comma is not split here: "a,b" stays one value.
void addCSVQuery(client::Values& query, const std::string& key, const std::vector<std::string>& values) {
    for (const auto& v : values) {
        const std::string_view t = text::trimSpace(v);
        // The key is touched only once a value is left, since operator[] would create it. {" a ",
        // "", "b"} gives "a" and "b", while {" "} leaves the key out of the query.
        if (!t.empty()) query[key].emplace_back(t);
    }
}

client::Values catalogListQuery(const CatalogListOptions& opts) {
    client::Values query;
    if (const std::string_view search = text::trimSpace(opts.search); !search.empty())
        query["search"].emplace_back(search);
    addCSVQuery(query, "category", opts.categories);
    addCSVQuery(query, "tag", opts.tags);
    addCSVQuery(query, "integration", opts.integrations);
    addCSVQuery(query, "governance", opts.governance);
    // Zero and negative numbers are left out rather than refused, which leaves the choice to the
    // server. The default options send page=1 and page_size=24.
    if (opts.page > 0) query["page"].push_back(std::to_string(opts.page));
    if (opts.pageSize > 0) query["page_size"].push_back(std::to_string(opts.pageSize));
    return query;
}

Result<catalogManifest> fetchCatalogManifest(Context& ctx, const std::string& id, std::string_view version) {
    client::Values query;
    // A blank version counts as none: no version is sent, and the server decides which one it
    // returns.
    if (const std::string_view v = text::trimSpace(version); !v.empty()) query["version"].emplace_back(v);
    VK_TRY_ASSIGN(path, namedPath("/api/catalog/", {id}));
    VK_TRY_ASSIGN(body, getAnswer(ctx, path, query));
    // Decoding is checked by hand because only its error gets the "failed to parse response"
    // context; path and request errors are passed on without it.
    auto manifest = decodeCatalogManifest(body);
    if (!manifest) return wrap("failed to parse response", manifest.error());
    return manifest;
}

// Byte order puts upper case before lower case, so "B.py" comes ahead of "a.py".
std::vector<std::string> sortedKeys(const std::map<std::string, std::string>& values) {
    std::vector<std::string> keys;
    keys.reserve(values.size());
    for (const auto& entry : values) keys.push_back(entry.first);  // a std::map is ordered by bytes already
    return keys;
}

std::string printCatalogManifest(const catalogManifest& m) { return catalogManifestView(m).str(); }

// Both runShow and printCatalogManifest use this view, so a change here alters the text of each.
DetailView catalogManifestView(const catalogManifest& m) {
    // The lists stand apart: a heading line, then one item a line.
    auto list = [](std::string_view heading, const std::vector<std::string>& items) {
        std::string out;
        // An empty list gives an empty text, so no heading is left standing alone. "Policies:"
        // with one item x gives the heading line and then "  - x".
        if (items.empty()) return out;
        out.append(heading).push_back('\n');
        for (const auto& item : items) out.append("  - ").append(item).push_back('\n');
        return out;
    };
    const auto& t = m.DeploymentTemplate;
    return DetailView()
        .line("Name", m.Name)
        .line("ID", m.ID)
        .line("Version", m.Version)
        .line("Category", m.Category)
        .line("Summary", m.Summary)
        .optional("Default Model", m.DefaultModel)
        .optional("Published", m.PublishedAt)
        .optional("Integrations", text::join(m.RequiredIntegrations, ", "))
        .optional("Governance", text::join(m.GovernanceTraits, ", "))
        .text(list("Required tools:", t.RequiredTools))
        .text(list("Recommended:", t.RecommendedTools))
        .optional("Identity", t.IdentityProvider)
        .text(list("Policies:", t.Policies))
        .text(list("Source files:", sortedKeys(t.SourceFiles)))
        .optional("Changelog", m.Changelog);
}

// Picks one model and splits it at the first slash. The override wins over the manifest's default,
// and a blank override counts as not given. The result holds one entry, or none when neither names
// a model.
Result<std::vector<deployLLMConfig>> resolveCatalogLLMConfigs(std::string_view defaultModel,
                                                              std::string_view modelOverride) {
    std::string candidate(text::trimSpace(modelOverride));
    if (candidate.empty()) {
        candidate = text::trimSpace(defaultModel);
        // Only the manifest's default may lack a provider: "m1" becomes "openai/m1". An override
        // of "m1" stays as it is and is refused below.
        if (!candidate.empty() && candidate.find('/') == std::string::npos) candidate = "openai/" + candidate;
    }
    // Having no model at all is not an error; the caller then leaves llmConfigs unset.
    if (candidate.empty()) return std::vector<deployLLMConfig>{};
    // Later slashes belong to the model: "a/b/c" gives provider "a" and model "b/c". The two parts
    // are views into candidate, so it must not change until they are copied into the result.
    const size_t slash = candidate.find('/');
    const std::string_view provider =
        slash == std::string::npos ? std::string_view() : text::trimSpace(std::string_view(candidate).substr(0, slash));
    const std::string_view model =
        slash == std::string::npos ? std::string_view() : text::trimSpace(std::string_view(candidate).substr(slash + 1));
    // This catches an override without a slash, where both parts are empty, and a candidate with
    // one side blank, such as "/m1" or "a/".
    if (provider.empty() || model.empty())
        return fail("catalog deploy model must be in provider/model format; got " + text::quote(candidate));
    // The model goes before the provider, the reverse of the written form. Both are strings, so
    // swapping them would still compile.
    return std::vector<deployLLMConfig>{{std::string(model), std::string(provider), "default"}};
}

// Merges the command line's values with the manifest's, the former taking precedence. It makes no
// request, and a field with no value from either side keeps its initial state in the payload.
Result<deployPayload> buildCatalogDeployPayload(const catalogManifest& manifest, std::string_view name,
                                                const std::vector<std::string>& tools, std::string_view model,
                                                const std::vector<std::string>& policies,
                                                std::string_view identityProvider) {
    const auto& t = manifest.DeploymentTemplate;
    deployPayload p;
    // The name is taken from the option, then the template, then the manifest's id, skipping blank
    // ones: option "  " and template "bot" give "bot". It fails only when all three are blank.
    p.agentName = text::trimSpace(name);
    if (p.agentName.empty()) p.agentName = text::trimSpace(t.AgentName);
    if (p.agentName.empty()) p.agentName = text::trimSpace(manifest.ID);
    if (p.agentName.empty()) return fail("catalog manifest is missing an agent name");

    VK_TRY_ASSIGN(configs, resolveCatalogLLMConfigs(manifest.DefaultModel, model));
    if (!configs.empty()) p.llmConfigs = std::move(configs);

    // Given values replace the template's lists whole, taken as typed.
    const auto& toolList = tools.empty() ? t.RequiredTools : tools;
    // An empty option list means "not given", so the options can replace the template's tools or
    // policies but not clear them. Recommended tools are never added here.
    if (!toolList.empty()) p.requiredTools = toolList;
    const auto& policyList = policies.empty() ? t.Policies : policies;
    if (!policyList.empty()) p.policies = policyList;

    std::string idp(text::trimSpace(identityProvider));
    if (idp.empty()) idp = text::trimSpace(t.IdentityProvider);
    if (!idp.empty()) p.identityProvider = std::move(idp);

    // The null mark is carried over in place of the map, so a template whose source files are null
    // stays distinct from one with an empty map.
    if (t.SourceFilesNull) {
        p.sourceFilesNull = true;
    } else {
        p.sourceFiles = t.SourceFiles;
    }
    // The prompt is trimmed at its ends only, and a blank one leaves systemPrompt unset.
    if (std::string prompt(text::trimSpace(t.SystemPrompt)); !prompt.empty()) p.systemPrompt = std::move(prompt);
    return p;
}

CommandPtr newCatalogListCmd(RunFunc<CatalogListOptions> runF) {
    return newLeafCmd<CatalogListOptions>(
        "list", "List catalog agents", cli::ArgRule::none(),
        [](cli::FlagSet& f, CatalogListOptions& opts) {
            f.text("search", 0, &opts.search, "", "Search catalog entries by name, summary, tag, or integration");
            f.textSlice("category", 0, &opts.categories, "Filter by category (repeatable)");
            f.textSlice("tag", 0, &opts.tags, "Filter by tag (repeatable)");
            f.textSlice("integration", 0, &opts.integrations, "Filter by required integration (repeatable)");
            f.textSlice("governance", 0, &opts.governance, "Filter by governance trait (repeatable)");
            // The defaults here and below repeat those in CatalogListOptions, which apply when the
            // struct is filled without flags; change them together. Giving --page 0 leaves the
            // page out of the query.
            f.integer("page", 0, &opts.page, 1, "Page number");
            f.integer("page-size", 0, &opts.pageSize, 24, "Items per page");
        },
        runCatalogList, std::move(runF));
}

// The rule of exactly one argument is what lets runShow read args[0] without a check; the versions
// and deploy commands rely on the same rule.
CommandPtr newCatalogShowCmd(RunFunc<CatalogShowOptions> runF) {
    return newLeafCmd<CatalogShowOptions>(
        "show <id>", "Show details for a catalog agent", cli::ArgRule::exactly(1),
        [](cli::FlagSet& f, CatalogShowOptions& opts) {
            f.text("version", 0, &opts.version, "", "Specific catalog version to show");
        },
        runShow, std::move(runF));
}

CommandPtr newCatalogVersionsCmd(RunFunc<NoOptions> runF) {
    return newLeafCmd("versions <id>", "List published versions for a catalog agent",
                      cli::ArgRule::exactly(1), runVersions, std::move(runF));
}

// The range of one to two arguments matches runInit, which needs args[0] and tests the size before
// it reads args[1].
CommandPtr newCatalogInitCmd(RunFunc<CatalogInitOptions> runF) {
    return newLeafCmd<CatalogInitOptions>(
        "init <id> [dir]", "Initialize a local working copy from a catalog agent", cli::ArgRule::range(1, 2),
        [](cli::FlagSet& f, CatalogInitOptions& opts) {
            f.text("version", 0, &opts.version, "", "Specific catalog version to initialize");
            f.boolean("force", 0, &opts.force, false, "Overwrite existing files in the target directory");
        },
        runInit, std::move(runF));
}

// The empty defaults stand for "not given", which makes buildCatalogDeployPayload fall back to the
// manifest.
CommandPtr newCatalogDeployCmd(RunFunc<CatalogDeployOptions> runF) {
    return newLeafCmd<CatalogDeployOptions>(
        "deploy <id>", "Deploy a catalog agent directly from its manifest", cli::ArgRule::exactly(1),
        [](cli::FlagSet& f, CatalogDeployOptions& opts) {
            f.text("version", 0, &opts.version, "", "Specific catalog version to deploy");
            f.text("name", 0, &opts.name, "", "Override the deployed agent name");
            // Tool and policy values enter the payload untrimmed, unlike the list command's
            // filters, which addCSVQuery trims and drops when blank.
            f.textArray("tool", 0, &opts.tools, "Override required tool names (repeatable)");
            f.text("model", 0, &opts.model, "", "Override the model as provider/model");
            f.textArray("policy", 0, &opts.policies, "Attach policies during deploy (repeatable)");
            f.text("identity-provider", 0, &opts.identityProvider, "", "Override the deploy identity provider");
            f.boolean("dry-run", 0, &opts.dryRun, false, "Print the deploy payload instead of calling the API");
        },
        runCatalogDeploy, std::move(runF));
}

// Each command is made without a replacement run function, so the ones defined above do the work.
// A new catalog command has to be added here to become part of the group.
void addCatalogCommands(cli::Command& group) {
    group.add(newCatalogListCmd());
    group.add(newCatalogShowCmd());
    group.add(newCatalogVersionsCmd());
    group.add(newCatalogInitCmd());
    group.add(newCatalogDeployCmd());
}

}  // namespace vk::commands
