// velkarion deploy: creates or updates an agent from source files, a deploy
// draft or a workflow artifact.
#include "commands/deploy/deploy.h"
#include "commands/shared/api_client.h"

#include <memory>
#include <type_traits>

#include "commands/commands.h"
#include "commands/shared/output.h"
#include "files/atomic_file.h"
#include "format/go_format.h"
#include "json/json_writer.h"
#include "json/parse.h"
#include "text/text.h"

namespace vk::commands {

namespace {

constexpr std::string_view kModelFormatError =
    "--model must be in provider/model format (for example openai/gpt-4o-mini)";

std::string trimmed(std::string_view text) { return std::string(text::trimSpace(text)); }

void writeTextList(json::JsonWriter& w, std::string_view key, const std::vector<std::string>& values) {
    w.key(key);
    w.beginArray();
    for (const auto& v : values) w.string(v);
    w.endArray();
}

void writeOptionalText(json::JsonWriter& w, std::string_view key, const std::optional<std::string>& value) {
    if (!value) return;
    w.key(key);
    w.string(*value);
}

// Writes the body. Given a payload it may change, each source file's
// contents are freed as soon as they are written, so that the files and the
// body are never both held whole.
template <class Payload>
std::string encodeBody(Payload& p, int indent) {
    std::string out;
    size_t reserve = 256;
    if (p.sourceFiles)
        for (const auto& [key, contents] : *p.sourceFiles) reserve += key.size() + contents.size() + contents.size() / 8 + 8;
    out.reserve(reserve);
    json::JsonWriter w(out, indent);
    w.beginObject();
    w.key("agent_name");
    w.string(p.agentName);
    writeOptionalText(w, "artifact_id", p.artifactID);
    writeOptionalText(w, "draft_id", p.draftID);
    writeOptionalText(w, "entry_point", p.entryPoint);
    writeOptionalText(w, "framework", p.framework);
    writeOptionalText(w, "identity_provider", p.identityProvider);
    if (p.llmConfigs) {
        w.key("llm_configs");
        w.beginArray();
        for (const auto& c : *p.llmConfigs) {
            w.beginObject();
            w.key("model");
            w.string(c.model);
            w.key("provider");
            w.string(c.provider);
            if (!c.role.empty()) {
                w.key("role");
                w.string(c.role);
            }
            w.endObject();
        }
        w.endArray();
    }
    if (p.policies) writeTextList(w, "policies", *p.policies);
    if (p.requiredTools) writeTextList(w, "required_tools", *p.requiredTools);
    writeOptionalText(w, "requirements", p.requirements);
    if (p.sourceFiles) {
        w.key("source_files");
        w.beginObject();
        for (auto& [key, contents] : *p.sourceFiles) {
            w.key(key);
            w.string(contents);
            if constexpr (!std::is_const_v<Payload>) std::string().swap(contents);
        }
        w.endObject();
    } else if (p.sourceFilesNull) {
        w.key("source_files");
        w.null();
    }
    writeOptionalText(w, "system_prompt", p.systemPrompt);
    w.endObject();
    return out;
}

Status runDeploy(Context& ctx, const deployOptions& opts, const cli::Args&) {
    if (ctx.workingDir.path.empty())
        return fail("failed to determine current directory: getwd: " + ctx.workingDir.failure);
    VK_TRY_ASSIGN(payload, buildDeployPayload(ctx.workingDir.path, opts));
    std::string body = encodeBody(payload, 0);
    const std::string agentName = payload.agentName;
    payload.sourceFiles.reset();

    VK_TRY_ASSIGN(api, newAPIClient(ctx));
    VK_TRY_ASSIGN(answer, api->Post("/api/deploy", std::move(body)));
    if (isJSONOutput(ctx)) {
        printRawBody(ctx, answer);
        return ok();
    }
    printDeployAnswer(ctx, answer, "Agent " + text::quote(agentName) + " deployed successfully.",
                      "Deploy request submitted.");
    return ok();
}

}  // namespace

std::string encodeDeployPayload(const deployPayload& payload, int indent) {
    return encodeBody(payload, indent);
}

std::vector<std::string> normalizedNonEmptyStrings(const std::vector<std::string>& values) {
    std::vector<std::string> out;
    for (const auto& v : values) {
        std::string t = trimmed(v);
        if (!t.empty()) out.push_back(std::move(t));
    }
    return out;
}

Result<std::vector<deployLLMConfig>> parseDeployModelFlag(std::string_view text) {
    const std::string_view value = text::trimSpace(text);
    const size_t slash = value.find('/');
    if (slash == std::string_view::npos) return fail(std::string(kModelFormatError));
    std::string provider = trimmed(value.substr(0, slash));
    std::string model = trimmed(value.substr(slash + 1));
    if (provider.empty() || model.empty()) return fail(std::string(kModelFormatError));
    return std::vector<deployLLMConfig>{{std::move(model), std::move(provider), ""}};
}

Result<std::string> resolveDeploySourceMode(const deployOptions& opts) {
    const bool files = !opts.Files.empty();
    const bool draft = !text::trimSpace(opts.DraftID).empty();
    const bool artifact = !text::trimSpace(opts.ArtifactID).empty();
    const int count = int(files) + int(draft) + int(artifact);
    if (count == 0) return fail("provide exactly one deploy source: --file, --draft-id, or --artifact-id");
    if (count > 1) return fail("provide only one deploy source: --file, --draft-id, or --artifact-id");
    if (!files) {
        if (!text::trimSpace(opts.RequirementsFile).empty())
            return fail("--requirements-file can only be used with --file");
        if (!text::trimSpace(opts.EntryPoint).empty()) return fail("--entry-point can only be used with --file");
        if (!text::trimSpace(opts.Framework).empty()) return fail("--framework can only be used with --file");
    }
    return std::string(files ? "files" : draft ? "draft" : "artifact");
}

Result<deployPayload> buildDeployPayload(const std::string& workingDir, const deployOptions& opts) {
    deployPayload p;
    p.agentName = trimmed(opts.Name);
    if (p.agentName.empty()) return fail("--name is required");
    VK_TRY_ASSIGN(mode, resolveDeploySourceMode(opts));

    if (mode == "draft") {
        p.draftID = trimmed(opts.DraftID);
    } else if (mode == "artifact") {
        p.artifactID = trimmed(opts.ArtifactID);
    } else {
        VK_TRY_ASSIGN(sources, files::readSourceFiles(opts.Files, workingDir));
        p.sourceFiles = std::move(sources);
        if (const std::string path = trimmed(opts.RequirementsFile); !path.empty()) {
            auto requirements = files::readFileIn(workingDir, path);
            if (!requirements) return wrap("read requirements file", requirements.error());
            p.requirements = std::move(*requirements);
        }
        if (std::string v = trimmed(opts.EntryPoint); !v.empty()) p.entryPoint = std::move(v);
        if (std::string v = trimmed(opts.Framework); !v.empty()) p.framework = std::move(v);
    }
    if (!opts.Tools.empty()) p.requiredTools = normalizedNonEmptyStrings(opts.Tools);
    if (!opts.Policies.empty()) p.policies = normalizedNonEmptyStrings(opts.Policies);
    if (std::string v = trimmed(opts.IdentityProvider); !v.empty()) p.identityProvider = std::move(v);
    if (!text::trimSpace(opts.ModelFlag).empty()) {
        VK_TRY_ASSIGN(configs, parseDeployModelFlag(opts.ModelFlag));
        p.llmConfigs = std::move(configs);
    }
    return p;
}

void printDeployAnswer(Context& ctx, std::string_view body, const std::string& headline,
                       const std::string& fallback) {
    auto answer = json::parseJson(body);
    // null decodes into an empty object; any other kind is no object at all.
    if (!answer || !(answer->is_object() || answer->is_null())) {
        ctx.out << fallback << '\n';
        return;
    }
    ctx.out << headline << '\n';
    if (!answer->is_object()) return;
    if (auto it = answer->find("agent"); it != answer->end()) ctx.out << "Agent: " << format::formatValue(*it) << '\n';
    if (auto it = answer->find("build_id"); it != answer->end() && !(it->is_string() && it->get<std::string>().empty()))
        ctx.out << "Build ID: " << format::formatValue(*it) << '\n';
    if (auto it = answer->find("tools_created"); it != answer->end())
        ctx.out << "Tools created: " << format::formatValue(*it) << '\n';
}

CommandPtr newDeployCmd(RunFunc<deployOptions> runF) {
    auto cmd = std::make_unique<cli::Command>("deploy", "Deploy an agent");
    cmd->longHelp =
        "Deploy an agent from source files, a deploy draft, or an existing artifact.\n"
        "\n"
        "Examples:\n"
        "  velkarion deploy --name my-agent --file agent.py --tool echo-tool --model openai/gpt-4o-mini\n"
        "  velkarion deploy --name billing-agent --draft-id draft_billing_v2 --policy billing-write-approval\n"
        "  velkarion deploy --name support-agent --artifact-id art_support_v3 --identity-provider google-oidc";
    bindCommand<deployOptions>(
        *cmd,
        [](cli::FlagSet& f, deployOptions& opts) {
            f.text("name", 0, &opts.Name, "", "Agent name (required)").required = true;
            f.textArray("file", 0, &opts.Files, "Source file(s) to deploy (repeatable)").takesPath = true;
            f.textArray("tool", 0, &opts.Tools, "Required tool name(s) (repeatable)");
            f.text("model", 0, &opts.ModelFlag, "", "Model in provider/model format (for example openai/gpt-4o-mini)");
            f.textArray("policy", 0, &opts.Policies, "Attach policies during deploy (repeatable)");
            f.text("identity-provider", 0, &opts.IdentityProvider, "", "Bind an identity provider during deploy");
            f.text("requirements-file", 0, &opts.RequirementsFile, "",
                   "Path to a requirements file to include with source deploys")
                .takesPath = true;
            f.text("entry-point", 0, &opts.EntryPoint, "", "Entrypoint file or module for source deploys");
            f.text("framework", 0, &opts.Framework, "", "Framework hint for source deploys (for example langgraph)");
            f.text("draft-id", 0, &opts.DraftID, "", "Deploy from an existing deploy draft");
            f.text("artifact-id", 0, &opts.ArtifactID, "", "Deploy from an existing workflow artifact");
        },
        runDeploy, std::move(runF));
    return cmd;
}

}  // namespace vk::commands
