// velkarion context export: one JSON document describing the workspace for
// an outside assistant. The platform's ready-made export comes first; every
// resource list it lacks is fetched on its own, and each failure is recorded
// in the document (or, with --strict, ends the command).
#include <chrono>
#include <string>

#include "commands/shared/api_client.h"
#include "commands/shared/output.h"
#include "commands/workspace/workspace.h"
#include "format/timestamp.h"
#include "json/json_writer.h"
#include "json/parse.h"

namespace vk::commands {

namespace {

std::string nowUTC() {
    const auto now = std::chrono::system_clock::now();
    format::Timestamp t;
    t.unixSeconds = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
    t.zero = false;
    return format::formatRFC3339(t);
}

// The member under key, made an empty object unless it already is one.
Json& objectMember(Json& document, const char* key) {
    Json& member = document[key];
    if (!member.is_object()) member = Json::object();
    return member;
}

// Fills a missing or empty-text setting.
void fillSetting(Json& document, const char* key, const std::string& value) {
    auto it = document.find(key);
    if (it == document.end() || (it->is_string() && it->get_ref<const std::string&>().empty()))
        document[key] = value;
}

// Writes the document, flushing to the stream after each resource so that
// the encoded text is never held whole beside the document.
void writeDocument(std::ostream& out, const Json& document, int indent) {
    std::string buffer;
    json::JsonWriter w(buffer, indent);
    auto flush = [&] {
        out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        buffer.clear();
    };
    w.beginObject();
    for (const auto& [key, value] : document.items()) {
        w.key(key);
        if (key != "resources" || !value.is_object()) {
            w.value(value);
            continue;
        }
        w.beginObject();
        for (const auto& [name, resource] : value.items()) {
            w.key(name);
            w.value(resource);
            flush();
        }
        w.endObject();
    }
    w.endObject();
    buffer.push_back('\n');
    flush();
}

Status runContextExport(Context& ctx, const ContextExportOptions& opts, const cli::Args&) {
    VK_TRY_ASSIGN(api, newAPIClient(ctx));
    VK_TRY_ASSIGN(settings, resolvedAPISettings(ctx));
    auto fetch = [&api](std::string_view path) { return fetchJSONResource(*api, path); };

    Json document;
    auto ready = fetch("/api/context/export");
    if (ready && ready->is_object()) {
        document = std::move(*ready);
    } else {
        document = newContextExportPayload(settings.endpoint, settings.ns);
        if (!ready) document["errors"]["context_export"] = ready.error().message;
    }
    VK_TRY(enrichContextExportPayload(fetch, &document, opts.strict, settings.endpoint, settings.ns));
    return printContextExport(ctx, document);
}

}  // namespace

const std::vector<ContextResource>& contextResources() {
    static const std::vector<ContextResource> rows = {
        {"agents", "/api/agents"},
        {"tools", "/api/tools"},
        {"model_providers", "/api/model-providers"},
        {"policies", "/api/policies"},
        {"identity_providers", "/api/identity-providers"},
        {"approval_connectors", "/api/settings/approval-connectors"},
        {"approvals", "/governance/requests"},
        {"deploy_drafts", "/api/deploy-drafts"},
    };
    return rows;
}

Result<Json> fetchJSONResource(client::Client& api, std::string_view path) {
    VK_TRY_ASSIGN(body, api.Get(path));
    auto value = json::parseJson(body);
    if (!value) return wrap("failed to decode JSON response", value.error());
    return std::move(*value);
}

Json newContextExportPayload(const std::string& endpoint, const std::string& ns) {
    return Json{{"generated_at", nowUTC()},
                {"endpoint", endpoint},
                {"namespace", ns},
                {"resources", Json::object()},
                {"errors", Json::object()},
                {"meta", Json::object()}};
}

int64_t contextValueCount(const Json& value) {
    return value.is_array() || value.is_object() ? static_cast<int64_t>(value.size()) : 0;
}

Status enrichContextExportPayload(const FetchJSON& fetch, Json* document, bool strict, const std::string& endpoint,
                                  const std::string& ns) {
    if (document == nullptr || !document->is_object()) return fail("context export payload cannot be nil");
    Json& doc = *document;
    if (!doc.contains("generated_at")) doc["generated_at"] = nowUTC();
    fillSetting(doc, "endpoint", endpoint);
    fillSetting(doc, "namespace", ns);
    Json& resources = objectMember(doc, "resources");
    Json& errors = objectMember(doc, "errors");
    Json& meta = objectMember(doc, "meta");
    for (const auto& row : contextResources()) {
        const std::string countKey = std::string(row.key) + "_count";
        auto present = resources.find(row.key);
        if (present != resources.end() && !present->is_null()) {
            if (!meta.contains(countKey)) meta[countKey] = contextValueCount(*present);
            continue;
        }
        auto value = fetch(row.path);
        if (!value) {
            errors[row.key] = value.error().message;
            if (strict)
                return wrap("failed to fetch " + std::string(row.key) + " from " + std::string(row.path), value.error());
            continue;
        }
        meta[countKey] = contextValueCount(*value);
        resources[row.key] = std::move(*value);
    }
    if (errors.empty()) doc.erase("errors");
    if (doc["meta"].empty()) doc.erase("meta");
    return ok();
}

Status printContextExport(Context& ctx, const Json& document) {
    writeDocument(ctx.out, document, isJSONOutput(ctx) ? 0 : 2);
    return ok();
}

CommandPtr newContextCmd(RunFunc<ContextExportOptions> runF) {
    auto cmd = std::make_unique<cli::Command>("context", "Export workspace context for external assistants");
    auto exportCmd =
        std::make_unique<cli::Command>("export", "Export workspace snapshot (agents/tools/models/approvals/drafts)");
    exportCmd->args = cli::ArgRule::none();
    bindCommand<ContextExportOptions>(
        *exportCmd,
        [](cli::FlagSet& f, ContextExportOptions& opts) {
            f.boolean("strict", 0, &opts.strict, false, "Fail when any resource cannot be fetched");
        },
        runContextExport, std::move(runF));
    cmd->add(std::move(exportCmd));
    return cmd;
}

CommandPtr newContextCmd() { return newContextCmd({}); }

}  // namespace vk::commands
