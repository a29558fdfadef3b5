// Runs and run events as the platform service returns them, and their JSON
// forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "format/timestamp.h"
#include "json/json_writer.h"
#include "json/parse.h"
#include "json/record_reader.h"
#include "json/value.h"

namespace vk::commands {

struct cliRun {
    std::string ID;
    std::string ConversationID;
    std::string AgentID;
    std::string AgentUID;  // left out of written JSON when empty
    std::string Namespace;
    std::string UserID;
    std::string SurfaceTurnID;    // omitted when empty
    std::string Status;
    std::string BlockedActionID;  // omitted when empty
    std::string InitialMessage;   // omitted when empty
    std::string InvokeURL;        // omitted when empty
    format::Timestamp CreatedAt;
    format::Timestamp UpdatedAt;
};

struct cliRunEvent {
    std::string EventID;
    std::string RunID;
    int64_t Seq = 0;
    std::string Type;
    std::string PayloadHash;   // omitted when empty
    std::string Actor;         // omitted when empty
    std::optional<json::Value> Data;  // a generic object; omitted when absent or without keys
    format::Timestamp Timestamp;
};

struct cliRunTimelineEntry {
    int64_t Seq = 0;  // omitted when 0
    std::string Type;
    std::string Actor;  // omitted when empty
    std::string Summary;
    format::Timestamp Timestamp;
    std::optional<json::Value> Data;  // omitted when absent or without keys
};

// The events answer of a run: a null answer is kept apart from an empty list.
struct runEventList {
    std::vector<cliRunEvent> events;
    bool null = false;
};

struct cliRunExport {
    cliRun Run;
    runEventList Events;  // exactly as received
    std::vector<cliRunTimelineEntry> Timeline;
};

// Decoding: wrong kinds and malformed timestamps fail the whole decode.
// The fields of one event, as every decoder of events reads them.
Status readRunEventFields(const json::FieldReader& r, cliRunEvent& ev);
Result<cliRun> decodeRunBody(std::string_view body);
Result<std::vector<cliRun>> decodeRunListBody(std::string_view body);
Result<runEventList> decodeRunEventListBody(std::string_view body);

// Encoding, fields in declared order.
void writeRun(json::JsonWriter& w, const cliRun& run);
void writeRunEvent(json::JsonWriter& w, const cliRunEvent& event);
void writeTimelineEntry(json::JsonWriter& w, const cliRunTimelineEntry& entry);
void writeRunExport(json::JsonWriter& w, const cliRunExport& doc);
// A timestamp in RFC 3339 with the fraction digits it needs.
void writeTimestamp(json::JsonWriter& w, const format::Timestamp& t);

// COMPLETED or FAILED, ignoring surrounding white space and letter case.
bool isTerminalRunStatus(std::string_view status);

}  // namespace vk::commands
