// Runs and run events as the platform service returns them, their JSON
// forms, and the read operations every run command uses.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "client/client.h"
#include "core/error.h"
#include "format/timestamp.h"
#include "json/json_writer.h"
#include "json/parse.h"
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
    std::optional<Json> Data;  // a generic object; omitted when absent or without keys
    format::Timestamp Timestamp;
};

struct cliRunTimelineEntry {
    int64_t Seq = 0;  // omitted when 0
    std::string Type;
    std::string Actor;  // omitted when empty
    std::string Summary;
    format::Timestamp Timestamp;
    std::optional<Json> Data;  // omitted when absent or without keys
};

// The events answer of a run: a null answer is kept apart from an empty list.
struct runEventList {
    std::vector<cliRunEvent> events;
    bool null = false;
};

// The events of a run held for the events listing: each decoded event
// packed into bytes back to back (its data object included), and beside it
// its sequence number and where its bytes start. A large answer takes a
// fraction of its decoded size this way, and ordering it moves only the
// 16-byte entries.
class packedRunEvents {
public:
    // What each event keeps: every field, or only what the events table
    // reads (Seq, Type, Actor, Data and Timestamp; the ids and the payload
    // hash then unpack empty).
    enum class Fields { All, Table };
    explicit packedRunEvents(Fields fields = Fields::All) : fields_(fields) {}

    void add(const cliRunEvent& event);
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    int64_t seq(size_t i) const { return entries_[i].Seq; }
    std::string_view type(size_t i) const;
    // The i-th event, written over out whole.
    void unpack(size_t i, cliRunEvent& out) const;
    // Room for about this many bytes of packed events.
    void reserve(size_t bytes) { bytes_.reserve(bytes); }

    // Reordering and dropping entries; the bytes stay where they are.
    struct Entry {
        int64_t Seq;
        size_t offset;
    };
    std::vector<Entry>& entries() { return entries_; }

private:
    Fields fields_;
    std::string bytes_;
    std::vector<Entry> entries_;
};

struct cliRunExport {
    cliRun Run;
    runEventList Events;  // exactly as received
    std::vector<cliRunTimelineEntry> Timeline;
};

// The narrow view of the API client that the fetch operations need.
class RunAPIClient {
public:
    virtual ~RunAPIClient() = default;
    virtual Result<std::string> Get(std::string_view path) = 0;
    virtual Result<std::string> GetWithQuery(std::string_view path, const client::Values& query) = 0;
};

// RunAPIClient over the real API client.
class ClientRunAPI final : public RunAPIClient {
public:
    explicit ClientRunAPI(client::Client& c) : client_(c) {}
    Result<std::string> Get(std::string_view path) override { return client_.Get(path); }
    Result<std::string> GetWithQuery(std::string_view path, const client::Values& query) override {
        return client_.GetWithQuery(path, query);
    }

private:
    client::Client& client_;
};

// Decoding: wrong kinds and malformed timestamps fail the whole decode.
Result<cliRun> decodeRunBody(std::string_view body);
Result<std::vector<cliRun>> decodeRunListBody(std::string_view body);
Result<runEventList> decodeRunEventListBody(std::string_view body);
// The same answer with the same messages, each event packed as it is read.
Result<packedRunEvents> decodePackedRunEventListBody(std::string_view body,
                                                     packedRunEvents::Fields fields = packedRunEvents::Fields::All);

// GET /runs, /runs/{id} and /runs/{id}/events.
Result<std::vector<cliRun>> fetchRuns(RunAPIClient& api, const client::Values& query);
Result<cliRun> fetchRun(RunAPIClient& api, std::string_view runID);
Result<runEventList> fetchRunEvents(RunAPIClient& api, std::string_view runID);
// fetchRunEvents for the events listing: the events packed, the answer
// released before it returns.
Result<packedRunEvents> fetchPackedRunEvents(RunAPIClient& api, std::string_view runID,
                                             packedRunEvents::Fields fields = packedRunEvents::Fields::All);

// Encoding, fields in declared order.
void writeRun(json::JsonWriter& w, const cliRun& run);
void writeRunEvent(json::JsonWriter& w, const cliRunEvent& event);
void writeTimelineEntry(json::JsonWriter& w, const cliRunTimelineEntry& entry);
void writeRunExport(json::JsonWriter& w, const cliRunExport& doc);
// A timestamp in RFC 3339 with the fraction digits it needs.
void writeTimestamp(json::JsonWriter& w, const format::Timestamp& t);

// The detail view of one run: labelled lines, values from column 17.
void printRun(std::ostream& out, const cliRun& run);

// COMPLETED or FAILED, ignoring surrounding white space and letter case.
bool isTerminalRunStatus(std::string_view status);

// Waiting: a deadline and a fixed-rate ticker waited on together.
using WaitTime = std::chrono::steady_clock::time_point;

// The clock the wait reads and sleeps on; tests drive it by hand.
struct WaitClock {
    std::function<WaitTime()> now;
    std::function<void(WaitTime)> sleepUntil;
    static WaitClock real();
};

enum class WaitEnd { Done, DeadlineExceeded };

// Checks at once, then on every tick of a timer started after the first
// check, until the check reports done (Done), fails (its error) or the
// deadline passes (DeadlineExceeded). Ticks missed during a slow check are
// not queued: the next check starts as soon as the slow one ends.
Result<WaitEnd> waitForCondition(WaitTime deadline, cli::Duration interval,
                                 const std::function<Result<bool>()>& check,
                                 const WaitClock& clock = WaitClock::real());

// The deadline timeout after now, saturating instead of overflowing.
WaitTime deadlineAfter(WaitTime now, cli::Duration timeout);

}  // namespace vk::commands
