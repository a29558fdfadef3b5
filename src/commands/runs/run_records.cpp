/*
 * Maps runs and run events between JSON and structs, in both directions. The decoders hand a field
 * reader to a callback that fills one record at a time, and the first field that fails ends the
 * decode with its status. The writers append to a caller's JsonWriter and nest: the export writer
 * calls the run, event and timeline writers in turn. Key names appear separately in the readers
 * and the writers, so a renamed key has to change in both.
 */
#include "commands/runs/run_records.h"

#include <string>

#include "format/go_format.h"
#include "json/record_reader.h"
#include "text/text.h"

namespace vk::commands {

namespace {

constexpr std::string_view kRunType = "commands.cliRun";
constexpr std::string_view kEventType = "commands.cliRunEvent";

Status readRunFields(const json::FieldReader& r, cliRun& run) {
    // Pairs each JSON key with the member it fills. The first pair is spelled std::pair so that
    // the braced ones after it take its type.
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
        // Stops at the first field that cannot be read, leaving the later members at their
        // defaults.
        if (auto st = r.text(key, *target); !st) return st;
    }
    if (auto st = r.timestamp("created_at", run.CreatedAt); !st) return st;
    return r.timestamp("updated_at", run.UpdatedAt);
}

// True only for data that is present and has at least one member, so an empty object is treated
// like absent data when written.
bool hasKeys(const std::optional<json::Value>& data) { return data && json::hasMembers(data->get()); }

}  // namespace

Status readRunEventFields(const json::FieldReader& r, cliRunEvent& ev) {
    if (auto st = r.text("event_id", ev.EventID); !st) return st;
    if (auto st = r.text("run_id", ev.RunID); !st) return st;
    if (auto st = r.integer("seq", ev.Seq); !st) return st;
    if (auto st = r.text("type", ev.Type); !st) return st;
    if (auto st = r.text("payload_hash", ev.PayloadHash); !st) return st;
    if (auto st = r.text("actor", ev.Actor); !st) return st;
    if (auto st = r.object("data", ev.Data); !st) return st;
    return r.timestamp("timestamp", ev.Timestamp);
}

Result<cliRun> decodeRunBody(std::string_view body) {
    cliRun run;
    VK_TRY(json::decodeRecordBody(body, kRunType, [&](const json::FieldReader& r) { return readRunFields(r, run); }));
    return run;
}

Result<std::vector<cliRun>> decodeRunListBody(std::string_view body) {
    std::vector<cliRun> runs;
    VK_TRY(json::decodeRecordList(body, "[]commands.cliRun", [&](const json::FieldReader& r) {
        // The record is added first and filled in place. The reference serves this call only,
        // since the next emplace_back may move the vector's elements. If a field fails, the
        // half-filled record goes away with the whole list.
        return readRunFields(r, runs.emplace_back());
    }));
    return runs;
}

Result<runEventList> decodeRunEventListBody(std::string_view body) {
    runEventList list;
    // Noted apart from the decode because an empty vector alone could not tell a null answer from
    // []. writeRunExport relies on it to write null back as null.
    list.null = json::isNullDocument(body);
    VK_TRY(json::decodeRecordList(body, "[]commands.cliRunEvent", [&](const json::FieldReader& r) {
        return readRunEventFields(r, list.events.emplace_back());
    }));
    return list;
}

void writeTimestamp(json::JsonWriter& w, const format::Timestamp& t) { w.string(format::formatRFC3339Nano(t)); }

void writeRun(json::JsonWriter& w, const cliRun& run) {
    w.beginObject();
    json::writeText(w, "id", run.ID);
    json::writeText(w, "conversation_id", run.ConversationID);
    json::writeText(w, "agent_id", run.AgentID);
    // Texts written with writeOptionalText lose their key when empty, while those written with
    // writeText keep it, so a reader of the output can count on id, agent_id and status being
    // there.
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
    // The key is written only after the check, since a key must be followed by a value. The check
    // also guards the dereference of ev.Data below it.
    if (hasKeys(ev.Data)) {
        w.key("data");
        w.value(ev.Data->get());
    }
    w.key("timestamp");
    writeTimestamp(w, ev.Timestamp);
    w.endObject();
}

void writeTimelineEntry(json::JsonWriter& w, const cliRunTimelineEntry& entry) {
    w.beginObject();
    // 0 stands for no sequence number, as in the single status entry that buildRunTimeline makes
    // for a run without events.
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
        w.value(entry.Data->get());
    }
    w.endObject();
}

void writeRunExport(json::JsonWriter& w, const cliRunExport& doc) {
    w.beginObject();
    w.key("run");
    writeRun(w, doc.Run);
    w.key("events");
    // Keeps the received form: a null answer is exported as null, and an empty list as [].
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
    // Trimming and upper-casing come before the comparison, so " failed " counts as terminal. A
    // status other than these two, the empty one included, gives false.
    const std::string upper = text::toUpper(text::trimSpace(status));
    return upper == "COMPLETED" || upper == "FAILED";
}

}  // namespace vk::commands
