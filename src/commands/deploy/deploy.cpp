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
#include "format/shown_text.h"
#include "json/json_writer.h"
#include "json/parse.h"
#include "text/text.h"

namespace vk::commands {

namespace {

// Shared by both refusals in parseDeployModelFlag, so a missing slash and an empty half read
// alike.
constexpr std::string_view kModelFormatError =
    "--model must be in provider/model format (for example openai/gpt-4o-mini)";

// Writes the body. Given a payload it may change, each source file's
// contents are freed as soon as they are written, so that the files and the
// body are never both held whole.
template <class Payload>
std::string encodeBody(Payload& p, int indent) {
    // Payload is deduced as const when called from encodeDeployPayload and as non-const from
    // runDeploy; in the second case the source file loop below leaves the keys behind with empty
    // contents.
    std::string out;
    // An estimate that spares the string repeated growth while large files are appended. An eighth
    // of each file is added for escapes: a key of 8 bytes with 8000 bytes of contents counts 8 +
    // 8000 + 1000 + 8 = 9016. Heavier escaping only makes the string grow further.
    size_t reserve = 256;
    if (p.sourceFiles)
        for (const auto& [key, contents] : *p.sourceFiles) reserve += key.size() + contents.size() + contents.size() / 8 + 8;
    out.reserve(reserve);
    json::JsonWriter w(out, indent);
    // The ascending key order comes from the order of the statements below, so a new member has to
    // be written at its alphabetical place.
    w.beginObject();
    w.key("agent_name");
    w.string(p.agentName);
    json::writeIfPresent(w, "artifact_id", p.artifactID);
    json::writeIfPresent(w, "draft_id", p.draftID);
    json::writeIfPresent(w, "entry_point", p.entryPoint);
    json::writeIfPresent(w, "framework", p.framework);
    json::writeIfPresent(w, "identity_provider", p.identityProvider);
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
    if (p.policies) json::writeTextList(w, "policies", *p.policies);
    if (p.requiredTools) json::writeTextList(w, "required_tools", *p.requiredTools);
    json::writeIfPresent(w, "requirements", p.requirements);
    // A present map, even an empty one, is written as an object. The null form is considered only
    // without a map, and with neither the key is left out.
    if (p.sourceFiles) {
        w.key("source_files");
        w.beginObject();
        for (auto& [key, contents] : *p.sourceFiles) {
            w.key(key);
            w.string(contents);
            // Swapping with a temporary frees the buffer at once, where clear() may keep the
            // capacity. It has to come after w.string, which still needs the contents.
            if constexpr (!std::is_const_v<Payload>) std::string().swap(contents);
        }
        w.endObject();
    } else if (p.sourceFilesNull) {
        w.key("source_files");
        w.null();
    }
    json::writeIfPresent(w, "system_prompt", p.systemPrompt);
    w.endObject();
    return out;
}

Status runDeploy(Context& ctx, const DeployOptions& opts, const cli::Args&) {
    // The folder is required in every mode, also for a draft or an artifact, which read no local
    // file.
    if (ctx.workingDir.path.empty())
        return fail("failed to determine current directory: getwd: " + ctx.workingDir.failure);
    // The payload is built before the client, so bad flags or an unreadable file end the command
    // before the deploy is posted.
    VK_TRY_ASSIGN(payload, buildDeployPayload(ctx.workingDir.path, opts));
    // This empties the file contents held in payload, so it must not be encoded a second time. The
    // reset below then drops the map with its keys before the request goes out.
    std::string body = encodeBody(payload, 0);
    const std::string agentName = payload.agentName;
    payload.sourceFiles.reset();

    VK_TRY_ASSIGN(api, newAPIClient(ctx));
    VK_TRY_ASSIGN(answer, api->Post("/api/deploy", std::move(body)));
    // In JSON mode the answer goes to printRawBody alone, so that no headline is mixed into the
    // output.
    if (isJSONOutput(ctx)) {
        printRawBody(ctx, answer);
        return ok();
    }
    printDeployAnswer(ctx, answer, "Agent " + text::quote(agentName) + " deployed successfully.",
                      "Deploy request submitted.");
    return ok();
}

}  // namespace

// The const payload picks the variant of encodeBody that leaves the contents in place, so the same
// payload can be encoded again.
std::string encodeDeployPayload(const deployPayload& payload, int indent) {
    return encodeBody(payload, indent);
}

// The values " a ", "" and "a" give "a", "a": blank ones go, while order and duplicates stay.
std::vector<std::string> normalizedNonEmptyStrings(const std::vector<std::string>& values) {
    std::vector<std::string> out;
    for (const auto& v : values) {
        std::string t = text::trimmed(v);
        if (!t.empty()) out.push_back(std::move(t));
    }
    return out;
}

Result<std::vector<deployLLMConfig>> parseDeployModelFlag(std::string_view text) {
    const std::string_view value = text::trimSpace(text);
    // Only the first slash separates: "p/m/v1" gives provider "p" and model "m/v1". Both halves
    // are trimmed, so "p / m" is accepted, while "/m" and "p/" fail the empty check below.
    const size_t slash = value.find('/');
    if (slash == std::string_view::npos) return fail(std::string(kModelFormatError));
    std::string provider = text::trimmed(value.substr(0, slash));
    std::string model = text::trimmed(value.substr(slash + 1));
    if (provider.empty() || model.empty()) return fail(std::string(kModelFormatError));
    // The initialisers follow the member order of deployLLMConfig, model before provider, which is
    // the reverse of the flag's order. The empty role keeps that key out of the body.
    return std::vector<deployLLMConfig>{{std::move(model), std::move(provider), ""}};
}

Result<std::string> resolveDeploySourceMode(const DeployOptions& opts) {
    const bool files = !opts.files.empty();
    const bool draft = !text::trimSpace(opts.draftID).empty();
    const bool artifact = !text::trimSpace(opts.artifactID).empty();
    // Counts kinds of source, not values: two --file flags give 1, while one --file with a
    // --draft-id gives 2 and is refused. Blank ids count as not given; the file list counts by its
    // length alone.
    const int count = int(files) + int(draft) + int(artifact);
    if (count == 0) return fail("provide exactly one deploy source: --file, --draft-id, or --artifact-id");
    if (count > 1) return fail("provide only one deploy source: --file, --draft-id, or --artifact-id");
    // buildDeployPayload reads these three options in its files branch only. Without the refusal
    // here they would be dropped silently for a draft or an artifact.
    if (!files) {
        if (!text::trimSpace(opts.requirementsFile).empty())
            return fail("--requirements-file can only be used with --file");
        if (!text::trimSpace(opts.entryPoint).empty()) return fail("--entry-point can only be used with --file");
        if (!text::trimSpace(opts.framework).empty()) return fail("--framework can only be used with --file");
    }
    // buildDeployPayload compares these words literally and treats anything but "draft" and
    // "artifact" as files, so a new mode needs its own branch there.
    return std::string(files ? "files" : draft ? "draft" : "artifact");
}

Result<deployPayload> buildDeployPayload(const std::string& workingDir, const DeployOptions& opts) {
    deployPayload p;
    p.agentName = text::trimmed(opts.name);
    // Checked ahead of the source, so when both are missing the user hears about --name first.
    if (p.agentName.empty()) return fail("--name is required");
    VK_TRY_ASSIGN(mode, resolveDeploySourceMode(opts));

    if (mode == "draft") {
        p.draftID = text::trimmed(opts.draftID);
    } else if (mode == "artifact") {
        p.artifactID = text::trimmed(opts.artifactID);
    } else {
        VK_TRY_ASSIGN(sources, files::readSourceFiles(opts.files, workingDir));
        p.sourceFiles = std::move(sources);
        // A requirements file that is named must be readable, or the build stops. An empty one
        // still sets the member, unlike a blank flag.
        if (const std::string path = text::trimmed(opts.requirementsFile); !path.empty()) {
            auto requirements = files::readFileIn(workingDir, path);
            if (!requirements) return wrap("read requirements file", requirements.error());
            p.requirements = std::move(*requirements);
        }
        if (std::string v = text::trimmed(opts.entryPoint); !v.empty()) p.entryPoint = std::move(v);
        if (std::string v = text::trimmed(opts.framework); !v.empty()) p.framework = std::move(v);
    }
    // The raw list decides whether the member is present: a single blank --tool gives a present
    // but empty list, not an absent one. Policies work the same way.
    if (!opts.tools.empty()) p.requiredTools = normalizedNonEmptyStrings(opts.tools);
    if (!opts.policies.empty()) p.policies = normalizedNonEmptyStrings(opts.policies);
    if (std::string v = text::trimmed(opts.identityProvider); !v.empty()) p.identityProvider = std::move(v);
    // Parsed last, so a malformed model is reported only after the source files have been read.
    if (!text::trimSpace(opts.model).empty()) {
        VK_TRY_ASSIGN(configs, parseDeployModelFlag(opts.model));
        p.llmConfigs = std::move(configs);
    }
    return p;
}

void printDeployAnswer(Context& ctx, std::string_view body, const std::string& headline,
                       const std::string& fallback) {
    // null decodes into an empty object; any other kind is no object at all.
    auto answer = json::parseGenericObject(body);
    // A body that is no object is not an error: runDeploy has its answer by then, prints this
    // neutral line and still ends with ok.
    if (!answer) {
        ctx.out << fallback << '\n';
        return;
    }
    ctx.out << headline << '\n';
    const Json& object = answer->get();
    const format::ShownText shown(ctx.out);
    if (const Json* agent = json::member(object, "agent")) ctx.out << "Agent: " << shown.value(format::formatValue(*agent)) << '\n';
    // A build id that is an empty text gets no line, while one for which textOf gives nothing is
    // still printed. The agent and tools lines have no such test.
    if (const Json* build = json::member(object, "build_id")) {
        const std::string* text = json::textOf(*build);
        if (!text || !text->empty()) ctx.out << "Build ID: " << shown.value(format::formatValue(*build)) << '\n';
    }
    if (const Json* tools = json::member(object, "tools_created"))
        ctx.out << "Tools created: " << shown.value(format::formatValue(*tools)) << '\n';
}

CommandPtr newDeployCmd(RunFunc<DeployOptions> runF) {
    auto cmd = std::make_unique<cli::Command>("deploy", "Deploy an agent");
    cmd->longHelp =
        "Deploy an agent from source files, a deploy draft, or an existing artifact.\n"
        "\n"
        "Examples:\n"
        "  velkarion deploy --name my-agent --file agent.py --tool echo-tool --model openai/gpt-4o-mini\n"
        "  velkarion deploy --name billing-agent --draft-id draft_billing_v2 --policy billing-write-approval\n"
        "  velkarion deploy --name support-agent --artifact-id art_support_v3 --identity-provider google-oidc";
    bindCommand<DeployOptions>(
        *cmd,
        [](cli::FlagSet& f, DeployOptions& opts) {
            // A name made of blanks is refused later, by buildDeployPayload, which trims it first.
            f.text("name", 0, &opts.name, "", "Agent name (required)").required = true;
            f.textArray("file", 0, &opts.files, "Source file(s) to deploy (repeatable)").takesPath = true;
            f.textArray("tool", 0, &opts.tools, "Required tool name(s) (repeatable)");
            f.text("model", 0, &opts.model, "", "Model in provider/model format (for example openai/gpt-4o-mini)");
            f.textArray("policy", 0, &opts.policies, "Attach policies during deploy (repeatable)");
            f.text("identity-provider", 0, &opts.identityProvider, "", "Bind an identity provider during deploy");
            f.text("requirements-file", 0, &opts.requirementsFile, "",
                   "Path to a requirements file to include with source deploys")
                .takesPath = true;
            f.text("entry-point", 0, &opts.entryPoint, "", "Entrypoint file or module for source deploys");
            f.text("framework", 0, &opts.framework, "", "Framework hint for source deploys (for example langgraph)");
            // That the sources exclude each other is not expressed in the flags;
            // resolveDeploySourceMode enforces it when the command runs.
            f.text("draft-id", 0, &opts.draftID, "", "Deploy from an existing deploy draft");
            f.text("artifact-id", 0, &opts.artifactID, "", "Deploy from an existing workflow artifact");
        },
        runDeploy, std::move(runF));
    return cmd;
}

}  // namespace vk::commands
