// velkarion context export: one JSON document describing the workspace for
// an outside assistant. The platform's ready-made export comes first; every
// resource list it lacks is fetched on its own, and each failure is recorded
// in the document (or, with --strict, ends the command).
#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/shared/api_client.h"
#include "commands/shared/output.h"
#include "commands/workspace/context_export.h"
#include "config/config.h"
#include "format/timestamp.h"
#include "json/credentials.h"
#include "json/json_writer.h"
#include "json/parse.h"
#include "text/text.h"

namespace vk::commands {

namespace {

std::string nowUTC() {
    const auto now = std::chrono::system_clock::now();
    format::Timestamp t;
    // Rounds down to whole seconds, so 12.9 becomes 12 and the formatted time carries no fraction.
    t.unixSeconds = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
    t.zero = false;
    return format::formatRFC3339(t);
}

// The member under key, made an empty object unless it already is one.
Json& objectMember(Json& document, const char* key) {
    // Indexing adds a null member when the key is missing, and the next line turns that null, or a
    // list or text found there, into an empty object. The caller keeps the returned reference
    // while it adds sibling members, which relies on the object leaving its members in place on
    // insertion.
    Json& member = document[key];
    if (!member.is_object()) member = Json::object();
    return member;
}

// Fills a missing or empty-text setting.
void fillSetting(Json& document, const char* key, const std::string& value) {
    // A null or a number under the key is left as it is; only an absent key or "" is replaced.
    auto it = document.find(key);
    if (it == document.end() || (it->is_string() && it->get_ref<const std::string&>().empty()))
        document[key] = value;
}

// The element count of a compact list or object text: the commas outside
// strings one level down, plus one.
int64_t compactCount(std::string_view text) {
    // Two characters can only be [] or {}, which hold nothing. This depends on the text having no
    // white space: "[ ]" would be counted as one element.
    if (text.size() <= 2) return 0;
    int64_t count = 1;
    int depth = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        switch (c) {
        case '"': inString = true; break;
        case '{': case '[': ++depth; break;
        case '}': case ']': --depth; break;
        // Depth 1 is the outermost list or object. In [{"a":1,"b":2},[3,4]] the commas inside the
        // object and the inner list are at depth 2 and are ignored; the one between them is
        // counted, giving 2.
        case ',': count += depth == 1 ? 1 : 0; break;
        default: break;
        }
    }
    return count;
}

// Writes compact JSON (the writer's own, without white space) indented the
// way the writer indents, starting depth levels in, in pieces.
void writeIndented(std::ostream& out, std::string_view text, int depth, int indent) {
    // The opening bracket goes where the output already stands, and depth affects only the lines
    // after it. With depth 2 and indent 2, a list's elements start after 6 spaces and its closing
    // bracket after 4.
    std::string buffer;
    buffer.reserve(1 << 16);
    auto newline = [&] {
        buffer.push_back('\n');
        buffer.append(static_cast<size_t>(depth * indent), ' ');
    };
    bool inString = false, escaped = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            buffer.push_back(c);
            // Tracks escapes so that the quote in \" does not end the string; otherwise brackets
            // and commas in the rest of the text would be broken onto new lines.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '{' || c == '[') {
            buffer.push_back(c);
            // In compact text an opening bracket directly followed by a closing one is an empty
            // container. Both are written together and the index steps past the second, so depth
            // stays unchanged.
            if (i + 1 < text.size() && (text[i + 1] == '}' || text[i + 1] == ']')) {
                buffer.push_back(text[++i]);
            } else {
                ++depth;
                newline();
            }
        } else if (c == '}' || c == ']') {
            --depth;
            newline();
            buffer.push_back(c);
        } else if (c == ',') {
            buffer.push_back(c);
            newline();
        } else if (c == ':') {
            buffer.append(": ");
        } else {
            if (c == '"') inString = true;
            buffer.push_back(c);
        }
        // The check runs after each step, and the 256 bytes held back leave room for a step's
        // newline and indentation. At indent 2 that is enough down to depth 127; deeper nesting
        // just makes the buffer grow.
        if (buffer.size() >= (1 << 16) - 256) {
            out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            buffer.clear();
        }
    }
    out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
}

// The view points into value's own bytes, so value must outlive it and stay unchanged meanwhile.
std::string_view binaryText(const Json& value) {
    const auto& bytes = value.get_binary();
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Credentials in the export (a connector's Authorization header, a
// provider's client secret) are handed on masked, as config get shows the
// API key.
std::string maskedCredentials(std::string_view json, std::string_view memberName) {
    // The name is passed separately because the text starts after its key, and the name may be
    // what marks the value as a credential.
    return json::maskCredentials(json, config::maskAPIKey, memberName);
}

// Writes the member value the writer just appended to buffer (from `from`)
// again with its credentials masked.
void maskWritten(std::string& buffer, size_t from, std::string_view memberName) {
    // Only the tail is replaced, so members masked earlier are not run through again. The masked
    // text is a string of its own, complete before buffer changes.
    buffer.replace(from, std::string::npos, maskedCredentials(std::string_view(buffer).substr(from), memberName));
}

// Writes the document, flushing to the stream after each resource so that
// the encoded text is never held whole beside the document. Resources kept
// as compact text are written from it. Every member is written with its
// credentials masked.
void writeDocument(std::ostream& out, const Json& document, int indent) {
    // The writer appends to this buffer and flush empties it, so an offset such as from is valid
    // only until the next flush. Masking has to happen before the flush, since text handed to the
    // stream can no longer be changed.
    std::string buffer;
    json::JsonWriter w(buffer, indent);
    auto flush = [&] {
        out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        buffer.clear();
    };
    w.beginObject();
    for (const auto& [key, value] : document.items()) {
        w.key(key);
        // Only an object under "resources" gets the per-resource treatment; anything else there is
        // written like an ordinary member.
        if (key != "resources" || !value.is_object()) {
            const size_t from = buffer.size();  // the key and its colon are written
            w.value(value);
            maskWritten(buffer, from, key);
            continue;
        }
        w.beginObject();
        for (const auto& [name, resource] : value.items()) {
            w.key(name);
            if (!resource.is_binary()) {
                const size_t from = buffer.size();  // the key and its colon are written
                w.value(resource);
                maskWritten(buffer, from, name);
                flush();
                continue;
            }
            // Needed before the flush because the resource then goes straight to the stream, past
            // the buffer; without it the separator would be missing or land after the value.
            w.raw("");  // the separator before the value
            flush();
            // Masking works on the compact text, before any indentation, and holds a second copy
            // of this one resource at a time.
            const std::string masked = maskedCredentials(binaryText(resource), name);
            // Level 2, because the value sits inside both the document and its resources object.
            if (indent > 0) writeIndented(out, masked, 2, indent);
            else out.write(masked.data(), static_cast<std::streamsize>(masked.size()));
        }
        w.endObject();
    }
    w.endObject();
    buffer.push_back('\n');
    flush();
}

// A failed ready-made export does not end the command, even with --strict; it is noted under
// errors and a fresh document is started. With --strict, a failed resource fetch returns before
// printing, so no partial document comes out.
Status runContextExport(Context& ctx, const ContextExportOptions& opts, const cli::Args&) {
    VK_TRY_ASSIGN(api, newAPIClient(ctx));
    VK_TRY_ASSIGN(settings, resolvedAPISettings(ctx));
    auto fetch = [&api](std::string_view path) { return fetchCompactResource(*api, path); };

    Json document;
    auto ready = fetch("/api/context/export");
    // A list answer arrives here as a binary value, so it fails this test and leads to a fresh
    // document without a recorded error.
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
    // Each key also names the resource's count in meta, as in agents_count, so a new row brings
    // its own fetch and count.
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

Result<Json> fetchCompactResource(client::Client& api, std::string_view path) {
    VK_TRY_ASSIGN(body, api.Get(path));
    const std::string_view trimmed = text::trimSpace(body);
    if (trimmed.starts_with('[')) {
        std::string compact;
        compact.reserve(body.size());
        json::JsonWriter w(compact);
        w.beginArray();
        // Each element is decoded, written compactly and let go before the next, so the whole list
        // is never held in decoded form.
        auto listed = json::forEachListElement(body, "[]interface {}", [&w](Json& element, const json::NumberLiterals&) {
            w.value(element);
            return ok();
        });
        // If reading the list element by element fails, the code falls through to the ordinary
        // decoder. It can, because body is still intact: it is given up only after success.
        if (listed) {
            w.endArray();
            // Swapping with an empty string frees the memory, which clear would keep, before
            // compact is copied into the value.
            std::string().swap(body);
            // Parsing JSON text never produces a binary value, so this kind reliably marks a list
            // kept as text.
            Json value = Json::binary({});
            value.get_binary().assign(compact.begin(), compact.end());
            return value;
        }
    }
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
    // A kept list has to be caught first: it is neither an array nor an object to the library and
    // would otherwise count as 0.
    if (value.is_binary()) return compactCount(binaryText(value));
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
        // A null counts as missing and is fetched; an empty list counts as present and is not.
        if (present != resources.end() && !present->is_null()) {
            // A count the ready-made export brought along is kept, not recomputed.
            if (!meta.contains(countKey)) meta[countKey] = contextValueCount(*present);
            continue;
        }
        auto value = fetch(row.path);
        if (!value) {
            // Recorded before the strict check, so the caller's document holds the error even when
            // the call fails. A resource that failed gets no new count.
            errors[row.key] = value.error().message;
            if (strict)
                return wrap("failed to fetch " + std::string(row.key) + " from " + std::string(row.path), value.error());
            continue;
        }
        // The count must be taken before the next line moves the value away.
        meta[countKey] = contextValueCount(*value);
        resources[row.key] = std::move(*value);
    }
    // Erasing destroys the object that the errors reference points to, so that reference must not
    // be used below this line.
    if (errors.empty()) doc.erase("errors");
    if (doc["meta"].empty()) doc.erase("meta");
    return ok();
}

Status printContextExport(Context& ctx, const Json& document) {
    writeDocument(ctx.out, document, isJSONOutput(ctx) ? 0 : 2);
    return ok();
}

void addContextCommands(cli::Command& group, RunFunc<ContextExportOptions> runF) {
    auto exportCmd =
        std::make_unique<cli::Command>("export", "Export workspace snapshot (agents/tools/models/approvals/drafts)");
    exportCmd->args = cli::ArgRule::none();
    bindCommand<ContextExportOptions>(
        *exportCmd,
        [](cli::FlagSet& f, ContextExportOptions& opts) {
            f.boolean("strict", 0, &opts.strict, false, "Fail when any resource cannot be fetched");
        },
        runContextExport, std::move(runF));
    group.add(std::move(exportCmd));
}

}  // namespace vk::commands
