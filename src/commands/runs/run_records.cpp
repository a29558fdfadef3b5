#include "commands/runs/run_records.h"

#include <string>

#include "commands/shared/api_client.h"
#include "format/go_format.h"
#include "json/packed_value.h"
#include "json/record_reader.h"
#include "text/text.h"

namespace vk::commands {

namespace {

constexpr std::string_view kRunType = "commands.cliRun";
constexpr std::string_view kEventType = "commands.cliRunEvent";

Status readRunFields(const json::FieldReader& r, cliRun& run) {
    for (auto [key, target] : {std::pair{"id", &run.ID},
                               {"conversation_id", &run.ConversationID},
                               {"agent_id", &run.AgentID},
                               {"agent_uid", &run.AgentUID},
                               {"namespace", &run.Namespace},
                               {"user_id", &run.UserID},
                               {"surface_turn_id", &run.SurfaceTurnID},
                               {"status", &run.Status},
                               {"blocked_action_id", &run.BlockedActionID},
                               {"initial_message", &run.InitialMessage},
                               {"invoke_url", &run.InvokeURL}}) {
        if (auto st = r.text(key, *target); !st) return st;
    }
    if (auto st = r.timestamp("created_at", run.CreatedAt); !st) return st;
    return r.timestamp("updated_at", run.UpdatedAt);
}

Status readEventFields(const json::FieldReader& r, cliRunEvent& ev) {
    if (auto st = r.text("event_id", ev.EventID); !st) return st;
    if (auto st = r.text("run_id", ev.RunID); !st) return st;
    if (auto st = r.integer("seq", ev.Seq); !st) return st;
    if (auto st = r.text("type", ev.Type); !st) return st;
    if (auto st = r.text("payload_hash", ev.PayloadHash); !st) return st;
    if (auto st = r.text("actor", ev.Actor); !st) return st;
    if (auto st = r.object("data", ev.Data); !st) return st;
    return r.timestamp("timestamp", ev.Timestamp);
}

bool hasKeys(const std::optional<Json>& data) { return data && data->is_object() && !data->empty(); }

void packText(std::string& out, std::string_view text) {
    json::packVarint(out, text.size());
    out.append(text);
}

std::string_view unpackText(std::string_view& bytes) {
    const size_t n = json::unpackVarint(bytes);
    const std::string_view text = bytes.substr(0, n);
    bytes.remove_prefix(n);
    return text;
}

uint64_t zigzag(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ (v < 0 ? ~uint64_t{0} : 0); }
int64_t unzigzag(uint64_t z) { return static_cast<int64_t>((z >> 1) ^ (~(z & 1) + 1)); }

// Data follows a byte that tells whether there is any.
enum : char { kNoData, kData };

}  // namespace

void packedRunEvents::add(const cliRunEvent& ev) {
    entries_.push_back({ev.Seq, bytes_.size()});
    const bool all = fields_ == Fields::All;
    for (const std::string* text : {&ev.EventID, &ev.RunID, &ev.Type, &ev.PayloadHash, &ev.Actor}) {
        packText(bytes_, all || text == &ev.Type || text == &ev.Actor ? std::string_view(*text) : std::string_view());
    }
    const format::Timestamp& t = ev.Timestamp;
    bytes_.push_back(static_cast<char>((t.zero ? 1 : 0) | (t.utc ? 2 : 0)));
    json::packVarint(bytes_, zigzag(t.unixSeconds));
    json::packVarint(bytes_, zigzag(t.nanos));
    json::packVarint(bytes_, zigzag(t.offsetSeconds));
    if (ev.Data) {
        bytes_.push_back(kData);
        json::packValue(bytes_, *ev.Data);
    } else {
        bytes_.push_back(kNoData);
    }
}

std::string_view packedRunEvents::type(size_t i) const {
    std::string_view bytes = std::string_view(bytes_).substr(entries_[i].offset);
    unpackText(bytes);  // event id
    unpackText(bytes);  // run id
    return unpackText(bytes);
}

void packedRunEvents::unpack(size_t i, cliRunEvent& out) const {
    std::string_view bytes = std::string_view(bytes_).substr(entries_[i].offset);
    out.Seq = entries_[i].Seq;
    for (std::string* text : {&out.EventID, &out.RunID, &out.Type, &out.PayloadHash, &out.Actor}) {
        text->assign(unpackText(bytes));
    }
    format::Timestamp& t = out.Timestamp;
    const auto flags = static_cast<unsigned char>(bytes.front());
    bytes.remove_prefix(1);
    t.zero = (flags & 1) != 0;
    t.utc = (flags & 2) != 0;
    t.unixSeconds = unzigzag(json::unpackVarint(bytes));
    t.nanos = static_cast<int32_t>(unzigzag(json::unpackVarint(bytes)));
    t.offsetSeconds = static_cast<int32_t>(unzigzag(json::unpackVarint(bytes)));
    const char data = bytes.front();
    bytes.remove_prefix(1);
    if (data == kData) out.Data = json::unpackValue(bytes);
    else out.Data.reset();
}

Result<cliRun> decodeRunBody(std::string_view body) {
    cliRun run;
    VK_TRY(json::decodeRecordBody(body, kRunType, [&](const json::FieldReader& r) { return readRunFields(r, run); }));
    return run;
}

Result<std::vector<cliRun>> decodeRunListBody(std::string_view body) {
    std::vector<cliRun> runs;
    VK_TRY(json::decodeRecordList(body, "[]commands.cliRun", [&](const json::FieldReader& r) {
        return readRunFields(r, runs.emplace_back());
    }));
    return runs;
}

Result<runEventList> decodeRunEventListBody(std::string_view body) {
    runEventList list;
    list.null = json::isNullDocument(body);
    VK_TRY(json::decodeRecordList(body, "[]commands.cliRunEvent", [&](const json::FieldReader& r) {
        return readEventFields(r, list.events.emplace_back());
    }));
    return list;
}

Result<packedRunEvents> decodePackedRunEventListBody(std::string_view body, packedRunEvents::Fields fields) {
    packedRunEvents list(fields);
    // Packed events usually take less room than their text; room never
    // touched costs no memory.
    list.reserve(body.size());
    VK_TRY(json::decodeRecordList(body, "[]commands.cliRunEvent", [&](const json::FieldReader& r) -> Status {
        cliRunEvent ev;
        VK_TRY(readEventFields(r, ev));
        list.add(ev);
        return ok();
    }));
    return list;
}

Result<std::vector<cliRun>> fetchRuns(RunAPIClient& api, const client::Values& query) {
    auto body = api.GetWithQuery("/runs", query);
    if (!body) return std::unexpected(body.error());
    auto runs = decodeRunListBody(*body);
    if (!runs) return wrap("failed to parse runs response", runs.error());
    return runs;
}

Result<cliRun> fetchRun(RunAPIClient& api, std::string_view runID) {
    VK_TRY_ASSIGN(path, namedPath("/runs/", {runID}));
    auto body = api.Get(path);
    if (!body) return std::unexpected(body.error());
    auto run = decodeRunBody(*body);
    if (!run) return wrap("failed to parse run response", run.error());
    return run;
}

Result<packedRunEvents> fetchPackedRunEvents(RunAPIClient& api, std::string_view runID,
                                             packedRunEvents::Fields fields) {
    VK_TRY_ASSIGN(path, namedPath("/runs/", {runID}, "/events"));
    auto body = api.Get(path);
    if (!body) return std::unexpected(body.error());
    auto events = decodePackedRunEventListBody(*body, fields);
    if (!events) return wrap("failed to parse run events response", events.error());
    return events;
}

Result<runEventList> fetchRunEvents(RunAPIClient& api, std::string_view runID) {
    VK_TRY_ASSIGN(path, namedPath("/runs/", {runID}, "/events"));
    auto body = api.Get(path);
    if (!body) return std::unexpected(body.error());
    auto events = decodeRunEventListBody(*body);
    if (!events) return wrap("failed to parse run events response", events.error());
    return events;
}

void writeTimestamp(json::JsonWriter& w, const format::Timestamp& t) { w.string(format::formatRFC3339Nano(t)); }

void writeRun(json::JsonWriter& w, const cliRun& run) {
    w.beginObject();
    json::writeText(w, "id", run.ID);
    json::writeText(w, "conversation_id", run.ConversationID);
    json::writeText(w, "agent_id", run.AgentID);
    json::writeOptionalText(w, "agent_uid", run.AgentUID);
    json::writeText(w, "namespace", run.Namespace);
    json::writeText(w, "user_id", run.UserID);
    json::writeOptionalText(w, "surface_turn_id", run.SurfaceTurnID);
    json::writeText(w, "status", run.Status);
    json::writeOptionalText(w, "blocked_action_id", run.BlockedActionID);
    json::writeOptionalText(w, "initial_message", run.InitialMessage);
    json::writeOptionalText(w, "invoke_url", run.InvokeURL);
    w.key("created_at");
    writeTimestamp(w, run.CreatedAt);
    w.key("updated_at");
    writeTimestamp(w, run.UpdatedAt);
    w.endObject();
}

void writeRunEvent(json::JsonWriter& w, const cliRunEvent& ev) {
    w.beginObject();
    json::writeText(w, "event_id", ev.EventID);
    json::writeText(w, "run_id", ev.RunID);
    w.key("seq");
    w.integer(ev.Seq);
    json::writeText(w, "type", ev.Type);
    json::writeOptionalText(w, "payload_hash", ev.PayloadHash);
    json::writeOptionalText(w, "actor", ev.Actor);
    if (hasKeys(ev.Data)) {
        w.key("data");
        w.value(*ev.Data);
    }
    w.key("timestamp");
    writeTimestamp(w, ev.Timestamp);
    w.endObject();
}

void writeTimelineEntry(json::JsonWriter& w, const cliRunTimelineEntry& entry) {
    w.beginObject();
    if (entry.Seq != 0) {
        w.key("seq");
        w.integer(entry.Seq);
    }
    json::writeText(w, "type", entry.Type);
    json::writeOptionalText(w, "actor", entry.Actor);
    json::writeText(w, "summary", entry.Summary);
    w.key("timestamp");
    writeTimestamp(w, entry.Timestamp);
    if (hasKeys(entry.Data)) {
        w.key("data");
        w.value(*entry.Data);
    }
    w.endObject();
}

void writeRunExport(json::JsonWriter& w, const cliRunExport& doc) {
    w.beginObject();
    w.key("run");
    writeRun(w, doc.Run);
    w.key("events");
    if (doc.Events.null) {
        w.null();
    } else {
        w.beginArray();
        for (const auto& ev : doc.Events.events) writeRunEvent(w, ev);
        w.endArray();
    }
    w.key("timeline");
    w.beginArray();
    for (const auto& entry : doc.Timeline) writeTimelineEntry(w, entry);
    w.endArray();
    w.endObject();
}

bool isTerminalRunStatus(std::string_view status) {
    const std::string upper = text::toUpper(text::trimSpace(status));
    return upper == "COMPLETED" || upper == "FAILED";
}

}  // namespace vk::commands
