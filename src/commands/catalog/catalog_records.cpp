/*
 * Turns JSON answer bodies into catalog structs and writes such structs back as JSON text. The
 * decode functions go through decodeAnswer, which hands a reader function for the outer record to
 * the JSON layer; lists and nested records are filled by smaller readers called from the outer
 * one. Encoding runs the other way: an encode function sets up a writer over a local string and a
 * write function emits the fields in the order of its lines. The two directions share no table of
 * fields, so a manifest field that must survive a round trip needs a line in both readManifest and
 * writeCatalogManifest.
 */
#include "commands/catalog/catalog_records.h"

#include <functional>

#include "json/record_reader.h"

namespace vk::commands {

namespace {

using json::FieldReader;

// Keys in the list and version answers are in snake_case (latest_version), while the manifest and
// its template use camelCase (defaultModel), so lines can't be copied between these readers
// unchanged. A field that fails to read ends the function at once, and the last read's Status
// serves as the function's own.
Status readIndexItem(const FieldReader& r, catalogIndexItem& it) {
    VK_TRY(r.text("id", it.ID));
    VK_TRY(r.text("name", it.Name));
    VK_TRY(r.text("summary", it.Summary));
    VK_TRY(r.text("description", it.Description));
    VK_TRY(r.text("category", it.Category));
    VK_TRY(r.textList("tags", it.Tags));
    VK_TRY(r.text("latest_version", it.LatestVersion));
    VK_TRY(r.textList("required_integrations", it.RequiredIntegrations));
    VK_TRY(r.textList("default_policies", it.DefaultPolicies));
    VK_TRY(r.textList("governance_traits", it.GovernanceTraits));
    VK_TRY(r.text("complexity", it.Complexity));
    return r.object("metadata", it.Metadata);
}

Status readVersionSummary(const FieldReader& r, catalogVersionSummary& v) {
    VK_TRY(r.text("version", v.Version));
    VK_TRY(r.text("published_at", v.PublishedAt));
    VK_TRY(r.text("summary", v.Summary));
    return r.text("changelog", v.Changelog);
}

Status readPrompt(const FieldReader& r, catalogPrompt& p) {
    VK_TRY(r.text("title", p.Title));
    return r.text("content", p.Content);
}

Status readTemplate(const FieldReader& r, catalogDeploymentTemplate& t) {
    VK_TRY(r.text("workflowRef", t.WorkflowRef));
    VK_TRY(r.text("artifactId", t.ArtifactID));
    VK_TRY(r.text("sourceType", t.SourceType));
    VK_TRY(r.textMap("sourceFiles", t.SourceFiles));
    // Keeps what the map alone can't tell: an empty sourceFiles object and a missing one both
    // leave SourceFiles empty, but only the missing one sets this to true.
    t.SourceFilesNull = !r.has("sourceFiles");
    VK_TRY(r.object("workflowJson", t.WorkflowJSON));
    VK_TRY(r.text("agentName", t.AgentName));
    VK_TRY(r.text("systemPrompt", t.SystemPrompt));
    VK_TRY(r.textList("requiredTools", t.RequiredTools));
    VK_TRY(r.textList("recommendedTools", t.RecommendedTools));
    VK_TRY(r.textList("policies", t.Policies));
    VK_TRY(r.text("accessMode", t.AccessMode));
    return r.text("identityProvider", t.IdentityProvider);
}

Status readManifest(const FieldReader& r, catalogManifest& m) {
    VK_TRY(r.text("id", m.ID));
    VK_TRY(r.text("version", m.Version));
    VK_TRY(r.text("name", m.Name));
    VK_TRY(r.text("summary", m.Summary));
    VK_TRY(r.text("description", m.Description));
    VK_TRY(r.text("category", m.Category));
    VK_TRY(r.textList("tags", m.Tags));
    VK_TRY(r.text("defaultModel", m.DefaultModel));
    VK_TRY(r.textList("requiredIntegrations", m.RequiredIntegrations));
    VK_TRY(r.textList("defaultPolicies", m.DefaultPolicies));
    VK_TRY(r.textList("governanceTraits", m.GovernanceTraits));
    VK_TRY(r.textList("accessRecommendations", m.AccessRecommendations));
    VK_TRY(r.textList("useCases", m.UseCases));
    VK_TRY(json::readRecordList(r, "prompts", "commands.catalogPrompt", m.Prompts, readPrompt));
    // The callback is given only a reader, so the lambda supplies the struct to fill: the template
    // inside m, written in place.
    VK_TRY(r.record("deploymentTemplate", "commands.catalogDeploymentTemplate",
                    [&](const FieldReader& t) { return readTemplate(t, m.DeploymentTemplate); }));
    VK_TRY(r.object("metadata", m.Metadata));
    VK_TRY(r.text("changelog", m.Changelog));
    return r.text("publishedAt", m.PublishedAt);
}

// Generic values are left out when absent, null or an object without keys.
void genericObject(json::JsonWriter& w, std::string_view key, const std::optional<json::Value>& value) {
    // The optional is tested first because reading through an empty one would be undefined
    // behaviour.
    if (!value) return;
    const Json& v = value->get();
    // Size counts only for objects: {} is dropped, while an empty list, 0, false or "" is still
    // written. Both tests come before the key, since a key without a value would break the JSON.
    if (json::isNull(v) || (json::isObject(v) && json::sizeOf(v) == 0)) return;
    w.key(key);
    w.value(v);
}

// Writes the braces even when every field is empty, so a caller can write the key beforehand
// without a check; an empty template comes out as {}. SourceFilesNull plays no part: an empty map
// is left out either way.
void writeTemplate(json::JsonWriter& w, const catalogDeploymentTemplate& t) {
    w.beginObject();
    json::writeOptionalText(w, "workflowRef", t.WorkflowRef);
    json::writeOptionalText(w, "artifactId", t.ArtifactID);
    json::writeOptionalText(w, "sourceType", t.SourceType);
    if (!t.SourceFiles.empty()) {
        w.key("sourceFiles");
        w.beginObject();
        // The map iterates in ascending key order, so b.py and a.py are written as a.py, b.py
        // however the answer ordered them.
        for (const auto& [key, contents] : t.SourceFiles) {
            w.key(key);
            w.string(contents);
        }
        w.endObject();
    }
    genericObject(w, "workflowJson", t.WorkflowJSON);
    json::writeOptionalText(w, "agentName", t.AgentName);
    json::writeOptionalText(w, "systemPrompt", t.SystemPrompt);
    json::writeOptionalTextList(w, "requiredTools", t.RequiredTools);
    json::writeOptionalTextList(w, "recommendedTools", t.RecommendedTools);
    json::writeOptionalTextList(w, "policies", t.Policies);
    json::writeOptionalText(w, "accessMode", t.AccessMode);
    json::writeOptionalText(w, "identityProvider", t.IdentityProvider);
    w.endObject();
}

// Callers spell out T because it can't be deduced from a lambda passed as a std::function. The
// record is a local that is returned only after a successful read, so a half-filled one never
// reaches the caller. The JSON layer gets the type name with its prefix: catalogManifest becomes
// commands.catalogManifest.
template <class T>
Result<T> decodeAnswer(std::string_view body, std::string_view typeName,
                       const std::function<Status(const FieldReader&, T&)>& read) {
    T record;
    VK_TRY(json::decodeRecordBody(body, "commands." + std::string(typeName),
                                  [&](const FieldReader& r) { return read(r, record); }));
    return record;
}

}  // namespace

Result<catalogListResponse> decodeCatalogListResponse(std::string_view body) {
    return decodeAnswer<catalogListResponse>(body, "catalogListResponse", [](const FieldReader& r,
                                                                             catalogListResponse& l) -> Status {
        VK_TRY(r.text("generated_at", l.GeneratedAt));
        // A failure reported for the list gives up the whole answer; no shortened list is
        // returned.
        VK_TRY(json::readRecordList(r, "items", "commands.catalogIndexItem", l.Items, readIndexItem));
        VK_TRY(r.integer("total", l.Total));
        VK_TRY(r.integer("page", l.Page));
        return r.integer("page_size", l.PageSize);
    });
}

Result<catalogVersionsResponse> decodeCatalogVersionsResponse(std::string_view body) {
    return decodeAnswer<catalogVersionsResponse>(
        body, "catalogVersionsResponse", [](const FieldReader& r, catalogVersionsResponse& v) -> Status {
            VK_TRY(r.text("agent_id", v.AgentID));
            return json::readRecordList(r, "versions", "commands.catalogVersionSummary", v.Versions,
                                                   readVersionSummary);
        });
}

Result<catalogManifest> decodeCatalogManifest(std::string_view body) {
    // readManifest already has the signature decodeAnswer expects, so it needs no lambda around
    // it.
    return decodeAnswer<catalogManifest>(body, "catalogManifest", readManifest);
}

// The id, version and name are written even when empty, and so is deploymentTemplate; the other
// fields disappear when they hold nothing.
void writeCatalogManifest(json::JsonWriter& w, const catalogManifest& m) {
    w.beginObject();
    json::writeText(w, "id", m.ID);
    json::writeText(w, "version", m.Version);
    json::writeText(w, "name", m.Name);
    json::writeOptionalText(w, "summary", m.Summary);
    json::writeOptionalText(w, "description", m.Description);
    json::writeOptionalText(w, "category", m.Category);
    json::writeOptionalTextList(w, "tags", m.Tags);
    json::writeOptionalText(w, "defaultModel", m.DefaultModel);
    json::writeOptionalTextList(w, "requiredIntegrations", m.RequiredIntegrations);
    json::writeOptionalTextList(w, "defaultPolicies", m.DefaultPolicies);
    json::writeOptionalTextList(w, "governanceTraits", m.GovernanceTraits);
    json::writeOptionalTextList(w, "accessRecommendations", m.AccessRecommendations);
    json::writeOptionalTextList(w, "useCases", m.UseCases);
    // An empty list loses its key too. Within a list, a prompt with neither title nor content
    // still becomes {}, so the number of elements is kept.
    if (!m.Prompts.empty()) {
        w.key("prompts");
        w.beginArray();
        for (const auto& p : m.Prompts) {
            w.beginObject();
            json::writeOptionalText(w, "title", p.Title);
            json::writeOptionalText(w, "content", p.Content);
            w.endObject();
        }
        w.endArray();
    }
    w.key("deploymentTemplate");
    writeTemplate(w, m.DeploymentTemplate);
    genericObject(w, "metadata", m.Metadata);
    json::writeOptionalText(w, "changelog", m.Changelog);
    json::writeOptionalText(w, "publishedAt", m.PublishedAt);
    w.endObject();
}

void writeCatalogInitSummary(json::JsonWriter& w, const catalogInitSummary& s) {
    w.beginObject();
    json::writeText(w, "target_dir", s.TargetDir);
    json::writeText(w, "manifest", s.Manifest);
    // The plain list writer is used here, not the optional one, so source_files is present even
    // when no file is listed.
    json::writeTextList(w, "source_files", s.SourceFiles);
    w.endObject();
}

std::string encodeCatalogManifest(const catalogManifest& manifest, int indent) {
    std::string out;
    // The writer fills out, so out has to be declared first and outlive it. writeCatalogTemplate
    // passes indent 2 for the manifest file it saves.
    json::JsonWriter w(out, indent);
    writeCatalogManifest(w, manifest);
    return out;
}

std::string encodeCatalogInitSummary(const catalogInitSummary& summary, int indent) {
    std::string out;
    json::JsonWriter w(out, indent);
    writeCatalogInitSummary(w, summary);
    return out;
}

}  // namespace vk::commands
