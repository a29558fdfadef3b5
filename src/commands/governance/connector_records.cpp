/*
 * Converts approval-connector data between JSON and the program's records, and holds the rules for
 * applying a connector file. Answers are decoded by small field readers that stop at the first bad
 * field; requests are encoded key by key, leaving out what was not set. For an apply, the file is
 * loaded and trimmed, then matched against the existing connectors, and from it either a create
 * request or a patch is built. The difference between a value that is absent and one that is empty
 * is carried through these steps, because it decides which keys a patch contains.
 */
#include "commands/governance/connector_records.h"

#include "files/structured_input.h"
#include "json/json_writer.h"
#include "json/record_reader.h"
#include "text/text.h"

namespace vk::commands {

namespace {

using json::FieldReader;

// Serves both the single-record and the list decoder, so a field added here is read in both. The
// first field that fails ends the reading and leaves the record partly filled; the decoders then
// return the error and drop the record.
Status readConnector(const FieldReader& r, cliApprovalConnector& c) {
    VK_TRY(r.text("id", c.ID));
    VK_TRY(r.text("name", c.Name));
    VK_TRY(r.text("type", c.Type));
    VK_TRY(r.text("endpoint", c.Endpoint));
    VK_TRY(r.textMap("headers", c.Headers));
    VK_TRY(r.boolean("enabled", c.Enabled));
    VK_TRY(r.integer("timeout_seconds", c.TimeoutSeconds));
    VK_TRY(r.text("slack_security_mode", c.SlackSecurityMode));
    VK_TRY(r.timestamp("created_at", c.CreatedAt));
    return r.timestamp("updated_at", c.UpdatedAt);
}

// Reads the same settings as readConnector, but keeps headers, enabled and timeout_seconds
// optional. A patch has to know whether the file mentioned them, since an unmentioned setting must
// not be changed.
Status readConnectorApplyRequest(const FieldReader& r, cliApprovalConnectorApplyRequest& f) {
    VK_TRY(r.text("id", f.ID));
    VK_TRY(r.text("name", f.Name));
    VK_TRY(r.text("type", f.Type));
    VK_TRY(r.text("endpoint", f.Endpoint));
    // Without this test a file that omits headers would look like one that gives an empty map, and
    // a patch would then send an empty headers object.
    if (r.has("headers")) {
        HeaderMap headers;
        VK_TRY(r.textMap("headers", headers));
        f.Headers = std::move(headers);
    }
    VK_TRY(r.optionalBoolean("enabled", f.Enabled));
    VK_TRY(r.optionalInteger("timeout_seconds", f.TimeoutSeconds));
    return r.text("slack_security_mode", f.SlackSecurityMode);
}

Status readCheck(const FieldReader& r, cliApprovalConnectorTestCheck& check) {
    VK_TRY(r.text("id", check.ID));
    VK_TRY(r.text("label", check.Label));
    VK_TRY(r.text("status", check.Status));
    VK_TRY(r.text("message", check.Message));
    return r.integer("duration_ms", check.DurationMs);
}

Status readTestResponse(const FieldReader& r, cliApprovalConnectorTestResponse& answer) {
    VK_TRY(r.text("status", answer.Status));
    VK_TRY(r.text("connector_type", answer.ConnectorType));
    VK_TRY(r.text("endpoint", answer.Endpoint));
    // Each entry of checks is read by readCheck into answer.Checks; a failure there fails the
    // whole answer.
    return json::readRecordList(r, "checks", "commands.cliApprovalConnectorTestCheck", answer.Checks, readCheck);
}

Status readDefaults(const FieldReader& r, cliApprovalConnectorDefaultsResponse& d) {
    VK_TRY(r.text("default_delivery_mode", d.DefaultDeliveryMode));
    VK_TRY(r.boolean("default_fallback_to_ui", d.DefaultFallbackToUI));
    VK_TRY(r.integer("default_timeout_seconds", d.DefaultTimeoutSecond));
    VK_TRY(r.integer("min_timeout_seconds", d.MinTimeoutSecond));
    return r.integer("max_timeout_seconds", d.MaxTimeoutSecond);
}

Status readActivity(const FieldReader& r, cliApprovalConnectorActivity& a) {
    VK_TRY(r.text("id", a.ID));
    VK_TRY(r.timestamp("timestamp", a.Timestamp));
    VK_TRY(r.text("event", a.Event));
    VK_TRY(r.text("connector_id", a.ConnectorID));
    VK_TRY(r.text("connector_name", a.ConnectorName));
    VK_TRY(r.text("request_id", a.RequestID));
    VK_TRY(r.text("action_id", a.ActionID));
    VK_TRY(r.text("run_id", a.RunID));
    VK_TRY(r.text("decision", a.Decision));
    VK_TRY(r.text("approver_id", a.ApproverID));
    VK_TRY(r.integer("status_code", a.StatusCode));
    VK_TRY(r.integer("duration_ms", a.DurationMs));
    return r.text("message", a.Message);
}

// Header names in ascending order, as every JSON object this program writes.
void writeHeaders(json::JsonWriter& w, const HeaderMap& headers) {
    // An empty map still writes the key with an empty object. Whether the key should appear is
    // left to the caller: create and test skip an empty map, while an update writes it when it is
    // set.
    w.key("headers");
    w.beginObject();
    for (const auto& [name, value] : headers) json::writeText(w, name, value);
    w.endObject();
}

}  // namespace

// The reader fills the local record through a reference while decodeRecordBody runs, and the
// record is returned only if that succeeded.
Result<cliApprovalConnector> decodeApprovalConnector(std::string_view body) {
    cliApprovalConnector connector;
    VK_TRY(json::decodeRecordBody(body, "commands.cliApprovalConnector",
                                  [&](const FieldReader& r) { return readConnector(r, connector); }));
    return connector;
}

Result<std::vector<cliApprovalConnector>> decodeApprovalConnectorList(std::string_view body) {
    std::vector<cliApprovalConnector> connectors;
    VK_TRY(json::decodeRecordList(body, "[]commands.cliApprovalConnector", [&](const FieldReader& r) {
        // The reference from emplace_back is used only for this one record. It must not be kept,
        // since the next emplace_back may move the elements. A record that fails midway stays in
        // the vector, but the error then discards the whole list.
        return readConnector(r, connectors.emplace_back());
    }));
    return connectors;
}

Result<cliApprovalConnectorTestResponse> decodeApprovalConnectorTestResponse(std::string_view body) {
    cliApprovalConnectorTestResponse answer;
    VK_TRY(json::decodeRecordBody(body, "commands.cliApprovalConnectorTestResponse",
                                  [&](const FieldReader& r) { return readTestResponse(r, answer); }));
    return answer;
}

// Decodes the answer to both the get and the set of the defaults.
Result<cliApprovalConnectorDefaultsResponse> decodeApprovalConnectorDefaults(std::string_view body) {
    cliApprovalConnectorDefaultsResponse defaults;
    VK_TRY(json::decodeRecordBody(body, "commands.cliApprovalConnectorDefaultsResponse",
                                  [&](const FieldReader& r) { return readDefaults(r, defaults); }));
    return defaults;
}

Result<std::vector<cliApprovalConnectorActivity>> decodeApprovalConnectorActivityList(std::string_view body) {
    std::vector<cliApprovalConnectorActivity> events;
    VK_TRY(json::decodeRecordList(body, "[]commands.cliApprovalConnectorActivity", [&](const FieldReader& r) {
        return readActivity(r, events.emplace_back());
    }));
    return events;
}

// The name and endpoint are written without a test, because buildApprovalConnectorCreate has
// already refused a file that lacks either.
std::string encodeApprovalConnectorCreate(const cliApprovalConnectorCreateRequest& request) {
    std::string out;
    json::JsonWriter w(out);
    w.beginObject();
    json::writeText(w, "name", request.Name);
    json::writeOptionalText(w, "type", request.Type);
    json::writeText(w, "endpoint", request.Endpoint);
    if (!request.Headers.empty()) writeHeaders(w, request.Headers);
    json::writeIfPresent(w, "enabled", request.Enabled);
    json::writeIfPresent(w, "timeout_seconds", request.TimeoutSeconds);
    json::writeOptionalText(w, "slack_security_mode", request.SlackSecurity);
    w.endObject();
    return out;
}

// Presence, not emptiness, decides what is written. A file with an id and a timeout of 30 leads to
// a body holding timeout_seconds alone; the id is not part of the body.
std::string encodeApprovalConnectorUpdate(const cliApprovalConnectorUpdateRequest& request) {
    std::string out;
    json::JsonWriter w(out);
    w.beginObject();
    if (request.Name) json::writeText(w, "name", *request.Name);
    if (request.Type) json::writeText(w, "type", *request.Type);
    if (request.Endpoint) json::writeText(w, "endpoint", *request.Endpoint);
    // A set but empty map is written as an empty object, unlike in the create and test bodies.
    if (request.Headers) writeHeaders(w, *request.Headers);
    json::writeIfPresent(w, "enabled", request.Enabled);
    json::writeIfPresent(w, "timeout_seconds", request.TimeoutSeconds);
    if (request.SlackSecurity) json::writeText(w, "slack_security_mode", *request.SlackSecurity);
    w.endObject();
    return out;
}

std::string encodeApprovalConnectorTest(const cliApprovalConnectorTestRequest& request) {
    std::string out;
    json::JsonWriter w(out);
    w.beginObject();
    json::writeOptionalText(w, "type", request.Type);
    json::writeText(w, "endpoint", request.Endpoint);
    if (!request.Headers.empty()) writeHeaders(w, request.Headers);
    json::writeIfPresent(w, "timeout_seconds", request.TimeoutSeconds);
    json::writeOptionalText(w, "slack_security_mode", request.SlackSecurity);
    w.endObject();
    return out;
}

// With nothing set this gives an empty object; runDefaultsSet checks for an empty update before it
// encodes one.
std::string encodeApprovalConnectorDefaultsUpdate(const cliApprovalConnectorDefaultsUpdate& update) {
    std::string out;
    json::JsonWriter w(out);
    w.beginObject();
    if (update.DefaultDeliveryMode) json::writeText(w, "default_delivery_mode", *update.DefaultDeliveryMode);
    json::writeIfPresent(w, "default_fallback_to_ui", update.DefaultFallbackToUI);
    json::writeIfPresent(w, "default_timeout_seconds", update.DefaultTimeoutSecond);
    w.endObject();
    return out;
}

// Reads the file into a record, trims its text fields and makes sure there is something to find
// the connector by. The type, endpoint and other settings are not required at this point, since a
// patch can do without them.
Result<cliApprovalConnectorApplyRequest> loadApprovalConnectorApplyRequest(std::string_view path) {
    cliApprovalConnectorApplyRequest file;
    VK_TRY(files::decodeStructuredFile(
        path, files::StructuredTarget::record("commands.cliApprovalConnectorApplyRequest",
                                              [&](const FieldReader& r) { return readConnectorApplyRequest(r, file); })));
    // Trimming has to come before the check below, so that an id of only spaces counts as missing.
    // The exact comparisons in resolveApprovalConnectorTarget also rely on it. Header names and
    // values are left as written.
    file.ID = text::trimmed(file.ID);
    file.Name = text::trimmed(file.Name);
    file.Type = text::trimmed(file.Type);
    file.Endpoint = text::trimmed(file.Endpoint);
    file.SlackSecurityMode = text::trimmed(file.SlackSecurityMode);
    if (file.ID.empty() && file.Name.empty()) return fail("connector file must include either id or name");
    return file;
}

// There are three outcomes: a copy of the matching connector, an empty optional when nothing
// matches, or a failure when the name is ambiguous.
Result<std::optional<cliApprovalConnector>> resolveApprovalConnectorTarget(
    const std::vector<cliApprovalConnector>& connectors, const cliApprovalConnectorApplyRequest& file) {
    // The id takes precedence, and when it matches the name is not looked at, so the file may
    // carry a new name for that connector. An id that matches nothing is no error: with id c9 and
    // name ops in the file, an existing c1 named ops is still found by name.
    if (!file.ID.empty()) {
        for (const auto& c : connectors)
            if (c.ID == file.ID) return c;
    }
    if (!file.Name.empty()) {
        // The pointers refer to the caller's vector, which does not change here, so only the
        // chosen connector is copied.
        std::vector<const cliApprovalConnector*> named;
        for (const auto& c : connectors)
            if (c.Name == file.Name) named.push_back(&c);
        // Taking the first of several matches could change the wrong connector, so the user is
        // asked for an id.
        if (named.size() > 1)
            return fail("multiple approval connectors share the name " + text::quote(file.Name) +
                        "; use an id in the file instead");
        if (named.size() == 1) return *named.front();
    }
    return std::optional<cliApprovalConnector>();
}

// The checks are needed here because loading accepts a file with only an id, which is enough for a
// patch but not for a new connector. The file's id is not carried over into the request.
Result<cliApprovalConnectorCreateRequest> buildApprovalConnectorCreate(const cliApprovalConnectorApplyRequest& file) {
    if (file.Name.empty()) return fail("connector name is required when creating a connector");
    if (file.Endpoint.empty()) return fail("connector endpoint is required when creating a connector");
    cliApprovalConnectorCreateRequest request;
    request.Name = file.Name;
    request.Type = file.Type;
    request.Endpoint = file.Endpoint;
    // Missing headers and an empty map come to the same thing for a new connector: the request's
    // map stays empty and the encoder leaves the key out.
    if (file.Headers) request.Headers = *file.Headers;
    request.Enabled = file.Enabled;
    request.TimeoutSeconds = file.TimeoutSeconds;
    request.SlackSecurity = file.SlackSecurityMode;
    return request;
}

// An empty text in the file means "leave unchanged", so a patch cannot blank a text field.
// Headers, enabled and the timeout are copied as optionals, so an empty map, false or 0 does reach
// the patch.
cliApprovalConnectorUpdateRequest buildApprovalConnectorPatch(const cliApprovalConnectorApplyRequest& file) {
    cliApprovalConnectorUpdateRequest patch;
    auto present = [](const std::string& value) {
        return value.empty() ? std::optional<std::string>() : std::optional<std::string>(value);
    };
    patch.Name = present(file.Name);
    patch.Type = present(file.Type);
    patch.Endpoint = present(file.Endpoint);
    patch.Headers = file.Headers;
    patch.Enabled = file.Enabled;
    patch.TimeoutSeconds = file.TimeoutSeconds;
    patch.SlackSecurity = present(file.SlackSecurityMode);
    return patch;
}

// Copies the settings of a stored connector into the request that tests it; its id and name are
// not copied.
cliApprovalConnectorTestRequest buildApprovalConnectorTestRequest(const cliApprovalConnector& connector) {
    cliApprovalConnectorTestRequest request;
    request.Type = connector.Type;
    request.Endpoint = connector.Endpoint;
    request.Headers = connector.Headers;
    // The stored record has a plain number, where 0 may also mean that the answer had no timeout.
    // It is therefore left unset rather than sent as a timeout of 0.
    if (connector.TimeoutSeconds != 0) request.TimeoutSeconds = connector.TimeoutSeconds;
    request.SlackSecurity = connector.SlackSecurityMode;
    return request;
}

// Gives the RESULT cell of the activity table. A decision wins over a status code: with no
// decision and status 504 the cell reads "504", and with neither it stays empty.
std::string approvalConnectorActivityResult(const cliApprovalConnectorActivity& activity) {
    if (!activity.Decision.empty()) return activity.Decision;
    if (activity.StatusCode != 0) return std::to_string(activity.StatusCode);
    return "";
}

}  // namespace vk::commands
