/*
 * Checks how run, event and timeline JSON is decoded, written back and fetched. Bodies go through
 * the decode functions, directly or by way of the fetch functions and a scripted client, and the
 * records that come out are mostly compared as the exact text the JSON writers give for them.
 * Events have two decoders, one giving plain records and one a packed list read by index; the
 * plain one is the reference for the packed one, for accepted and refused input alike. Parse
 * failures gain a prefix naming the fetch, while client errors pass through unchanged.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/runs/packed_run_events.h"
#include "commands/runs/run_api.h"
#include "commands/runs/run_records.h"
#include "commands/runs/run_summary.h"
#include "format/go_format.h"
#include "json/json_writer.h"
#include "json/parse.h"

namespace vk::commands {
namespace {

// Answers from a table of paths and records every request.
class fakeRunAPI : public RunAPIClient {
public:
    // Keyed by the path exactly as requested, escapes included. A path missing here is answered
    // with a 404 error, so a wrongly escaped request shows up as a failed fetch.
    std::map<std::string, Result<std::string>> answers;
    std::vector<std::string> paths;
    // Runs parallel to paths: entry i holds the query of request i, which is why Get adds an empty
    // one.
    std::vector<client::Values> queries;

    Result<std::string> Get(std::string_view path) override {
        paths.emplace_back(path);
        queries.emplace_back();
        return answer(path);
    }
    Result<std::string> GetWithQuery(std::string_view path, const client::Values& query) override {
        paths.emplace_back(path);
        queries.push_back(query);
        return answer(path);
    }

private:
    Result<std::string> answer(std::string_view path) {
        auto it = answers.find(std::string(path));
        if (it == answers.end()) return fail("API error (HTTP 404): not found");
        return it->second;
    }
};

// Runs one value through a record writer such as writeRun and returns the text. An indent of 0
// gives the compact form; 2 gives two spaces a level.
template <class T, class Write>
std::string encode(const T& value, Write write, int indent = 0) {
    std::string out;
    json::JsonWriter w(out, indent);
    write(w, value);
    return out;
}

// conversation_id is written even when empty, while an empty agent_uid disappears and unknown keys
// are skipped. The stored time keeps fraction and offset: .250 is written back as .25, and the
// display form alone drops it. A null updated_at becomes the zero time, which displays as nothing
// but is written as year 1.
TEST(RunsRecords, RunRoundTripKeepsOffsetsAndOmitsEmptyFields) {
    const std::string body = R"({"ID":"r1","conversation_id":"","agent_id":"a1","agent_uid":"",
        "namespace":"default","user_id":"u","status":"COMPLETED","unknown":[1,2],
        "created_at":"2026-03-02T09:15:00.250+02:00","updated_at":null})";
    auto run = decodeRunBody(body);
    ASSERT_TRUE(run) << run.error().message;
    EXPECT_EQ(run->ID, "r1");  // case-insensitive key match
    EXPECT_TRUE(run->UpdatedAt.isZero());
    EXPECT_EQ(format::formatRFC3339OrEmpty(run->CreatedAt), "2026-03-02T09:15:00+02:00");
    EXPECT_EQ(format::formatRFC3339OrEmpty(run->UpdatedAt), "");
    EXPECT_EQ(encode(*run, writeRun),
              R"({"id":"r1","conversation_id":"","agent_id":"a1","namespace":"default","user_id":"u",)"
              R"("status":"COMPLETED","created_at":"2026-03-02T09:15:00.25+02:00",)"
              R"("updated_at":"0001-01-01T00:00:00Z"})");

    // Filling the optional fields shows their fixed places among the others: agent_uid follows
    // agent_id, and surface_turn_id comes before status.
    run->AgentUID = "uid";
    run->SurfaceTurnID = "st";
    run->BlockedActionID = "b<&>";
    run->InitialMessage = "hi";
    run->InvokeURL = "https://x";
    EXPECT_EQ(encode(*run, writeRun),
              R"({"id":"r1","conversation_id":"","agent_id":"a1","agent_uid":"uid","namespace":"default",)"
              R"("user_id":"u","surface_turn_id":"st","status":"COMPLETED","blocked_action_id":"b\u003c\u0026\u003e",)"
              R"("initial_message":"hi","invoke_url":"https://x","created_at":"2026-03-02T09:15:00.25+02:00",)"
              R"("updated_at":"0001-01-01T00:00:00Z"})");
}

// A null element still yields an event, with default fields, so positions match those in the body.
// Data of {} and an empty actor are omitted like missing ones. The null flag is for a body that is
// null as a whole, surrounding blanks allowed.
TEST(RunsRecords, EventEncodingAndDataKinds) {
    const std::string body = R"([{"event_id":"e1","run_id":"r1","seq":2,"type":"X","data":{"z":{"n":null,"l":[1e300,1e-7,3]},"a":"<b>"},
        "timestamp":"2026-01-02T03:04:05.123Z"},{"event_id":"e2","run_id":"r1","seq":1,"type":"Y","data":{},"actor":"",
        "payload_hash":"h","timestamp":"2026-01-02T03:04:05Z"}, null])";
    auto list = decodeRunEventListBody(body);
    ASSERT_TRUE(list) << list.error().message;
    ASSERT_EQ(list->events.size(), 3u);
    EXPECT_FALSE(list->null);
    EXPECT_EQ(encode(list->events[0], writeRunEvent),
              R"({"event_id":"e1","run_id":"r1","seq":2,"type":"X","data":{"a":"\u003cb\u003e",)"
              R"("z":{"l":[1e+300,1e-7,3],"n":null}},"timestamp":"2026-01-02T03:04:05.123Z"})");
    EXPECT_EQ(encode(list->events[1], writeRunEvent),
              R"({"event_id":"e2","run_id":"r1","seq":1,"type":"Y","payload_hash":"h","timestamp":"2026-01-02T03:04:05Z"})");
    EXPECT_EQ(encode(list->events[2], writeRunEvent),
              R"({"event_id":"","run_id":"","seq":0,"type":"","timestamp":"0001-01-01T00:00:00Z"})");

    auto null = decodeRunEventListBody(" null\n");
    ASSERT_TRUE(null);
    EXPECT_TRUE(null->null);
    EXPECT_TRUE(null->events.empty());
}

// Packed events read back as the decoded ones: every field, the data's
// number kinds (which the generic value form tells apart) and the summary.
TEST(RunsRecords, PackedEventsReadAsDecodedEvents) {
    const std::vector<std::string> bodies = {
        "[]",
        " null ",
        R"([null,{},{"event_id":null,"seq":null,"data":null,"timestamp":null}])",
        // Keys in other cases, repeated keys, negative and zero sequence numbers.
        R"([{"EVENT_ID":"e1","Seq":-3,"TYPE":"approved","Actor":"bob","seq":4,"seq":-0},
            {"event_id":"e2","seq":-9223372036854775808,"type":"TOOL_RESPONSE","data":{"tool":"t","status_code":1.5e6}}])",
        // Every kind of data value, numbers of each type, offsets and fractions.
        R"([{"event_id":"e3","run_id":"r","seq":9223372036854775807,"type":"CUSTOM","payload_hash":"sha256:ab",
             "actor":"a","timestamp":"2026-03-01T23:59:59.000000001-05:00",
             "data":{"u":18446744073709551615,"i":-9223372036854775808,"f":1e19,"g":1.0,"z":-0,"zf":-0.0,
                     "big":18446744073709551616,"neg":-9223372036854775809,"tiny":5e-324,"s":"<&>\u0000",
                     "l":[[],{},null,true,false,"x"],"o":{"b":{"c":[1,{"d":2}]},"a":null}}},
           {"type":"X","timestamp":"2026-03-01T00:00:00+05:30","data":{"message":"  spaced  "}},
           {"type":"Y","timestamp":"2026-03-01T00:00:00Z","data":{}}])",
        // Repaired input: bytes that are not UTF-8 and a lone surrogate.
        "[{\"type\":\"A\xff\",\"data\":{\"k\xfe\":\"\\ud800\"}},{\"type\":\"B\",\"data\":{\"a\":[\"\xc0\"]}}]",
    };
    // Each body is decoded three ways: plain, packed, and packed with the table's fields. The
    // first two bodies hold no events, so for them the sizes are all that is compared.
    for (const auto& body : bodies) {
        auto decoded = decodeRunEventListBody(body);
        ASSERT_TRUE(decoded) << body << ": " << decoded.error().message;
        auto packed = decodePackedRunEventListBody(body);
        ASSERT_TRUE(packed) << body << ": " << packed.error().message;
        auto table = decodePackedRunEventListBody(body, PackedRunEvents::Fields::Table);
        ASSERT_TRUE(table) << body << ": " << table.error().message;
        ASSERT_EQ(packed->size(), decoded->events.size()) << body;
        ASSERT_EQ(table->size(), decoded->events.size()) << body;
        // One pair of records is reused for all events of a body, so a field that unpack left
        // alone would still show the previous event's value.
        cliRunEvent ev, row;
        // Unpacking writes every field, whatever the event held before.
        ev.Data = json::Value(Json::object({{"stale", 1}}));
        ev.Timestamp.zero = false;
        row.EventID = "stale";
        for (size_t i = 0; i < packed->size(); ++i) {
            const cliRunEvent& want = decoded->events[i];
            packed->unpack(i, ev);
            EXPECT_EQ(packed->seq(i), want.Seq) << body;
            EXPECT_EQ(packed->type(i), want.Type) << body;
            EXPECT_EQ(encode(ev, writeRunEvent), encode(want, writeRunEvent)) << body;
            EXPECT_EQ(ev.Timestamp.utc, want.Timestamp.utc) << body;
            EXPECT_EQ(summarizeRunEvent(ev), summarizeRunEvent(want)) << body;
            // An assertion, because both sides are dereferenced once the reference has data.
            ASSERT_EQ(ev.Data.has_value(), want.Data.has_value()) << body;
            if (want.Data) {
                EXPECT_EQ(format::formatValue(ev.Data->get()), format::formatValue(want.Data->get())) << body;
            }

            // The table's events: everything its columns read, and no ids.
            table->unpack(i, row);
            // The expected row is the decoded event with EventID, RunID and PayloadHash emptied.
            // For the first event this also requires unpack to clear the "stale" id set above.
            cliRunEvent shown = want;
            shown.EventID = shown.RunID = shown.PayloadHash = "";
            EXPECT_EQ(encode(row, writeRunEvent), encode(shown, writeRunEvent)) << body;
            EXPECT_EQ(summarizeRunEvent(row), summarizeRunEvent(want)) << body;
            EXPECT_EQ(format::formatRFC3339OrEmpty(row.Timestamp), format::formatRFC3339OrEmpty(want.Timestamp)) << body;
        }
    }
}

// Both decoders must give the same message to the byte. For seq, -0.0 is refused although the test
// above accepts -0: the number must be written as an integer. 9223372036854775808 is one above the
// int64 maximum. A byte order mark is reported by its first byte, 0xEF, shown as the character
// U+00EF, which is c3 af in UTF-8.
TEST(RunsRecords, PackedEventsRefuseWhatDecodedEventsRefuse) {
    // These brackets sit inside the list, the event and its data object, so the whole body nests
    // three levels beyond kMaxNestingDepth.
    const std::string deep = std::string(json::kMaxNestingDepth, '[') + std::string(json::kMaxNestingDepth, ']');
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"([{"seq":1},{"seq":"2"}])",
         "json: cannot unmarshal string into Go struct field cliRunEvent.seq of type int64"},
        {R"([{"seq":9223372036854775808}])",
         "json: cannot unmarshal number 9223372036854775808 into Go struct field cliRunEvent.seq of type int64"},
        {R"([{"seq":-0.0}])", "json: cannot unmarshal number -0.0 into Go struct field cliRunEvent.seq of type int64"},
        {R"([{"data":[1]}])",
         "json: cannot unmarshal array into Go struct field cliRunEvent.data of type map[string]interface {}"},
        {R"([{"type":1}])", "json: cannot unmarshal number into Go struct field cliRunEvent.type of type string"},
        {R"([{"timestamp":"2026-03-01"}])",
         "parsing time \"2026-03-01\" as \"2006-01-02T15:04:05Z07:00\": cannot parse \"\" as \"T\""},
        {R"([{"data":{"x":1e400}}])", "json: cannot unmarshal number 1e400 into Go value of type float64"},
        {R"([{"data":{"x":)" + deep + "}}]", "exceeded max depth"},
        {R"([{"seq":1}])" + std::string(1, '\0'), "invalid character '\\x00' after top-level value"},
        {"\xEF\xBB\xBF[]", "invalid character '\xc3\xaf' looking for beginning of value"},
        {R"([{"seq":1},{"seq":)", "unexpected end of JSON input"},
        // A syntax fault after a refused element outranks the refusal.
        {R"([{"seq":"x"},{"seq":}])", "invalid character '}' looking for beginning of value"},
        {R"({"events":[]})", "json: cannot unmarshal object into Go value of type []commands.cliRunEvent"},
        {R"("x")", "json: cannot unmarshal string into Go value of type []commands.cliRunEvent"},
    };
    for (const auto& [body, message] : cases) {
        auto decoded = decodeRunEventListBody(body);
        auto packed = decodePackedRunEventListBody(body);
        // Cutting the body to 60 bytes keeps the deeply nested one from flooding the failure
        // output.
        ASSERT_FALSE(decoded) << body.substr(0, 60);
        ASSERT_FALSE(packed) << body.substr(0, 60);
        EXPECT_EQ(decoded.error().message, message) << body.substr(0, 60);
        EXPECT_EQ(packed.error().message, message) << body.substr(0, 60);
    }
    // The fetch puts its own prefix before a decoding error. r2 has no scripted answer, and the
    // client's error comes back without that prefix.
    fakeRunAPI api;
    api.answers.emplace("/runs/r1/events", R"([{"seq":true}])");
    auto fetched = fetchPackedRunEvents(api, "r1");
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().message, "failed to parse run events response: json: cannot unmarshal bool into Go "
                                       "struct field cliRunEvent.seq of type int64");
    EXPECT_EQ(fetchPackedRunEvents(api, "r2").error().message, "API error (HTTP 404): not found");
    EXPECT_EQ(api.paths, (std::vector<std::string>{"/runs/r1/events", "/runs/r2/events"}));
}

// An entry left without seq, actor and data omits those keys, whereas the timestamp is written
// even when it is the zero time.
TEST(RunsRecords, TimelineAndExportEncoding) {
    cliRunTimelineEntry idle;
    idle.Type = "RUNNING";
    idle.Summary = "Run is currently RUNNING";
    EXPECT_EQ(encode(idle, writeTimelineEntry),
              R"({"type":"RUNNING","summary":"Run is currently RUNNING","timestamp":"0001-01-01T00:00:00Z"})");
    // Filled by position, as Seq, Type, Actor, Summary, Timestamp, Data; this order differs from
    // the written one, where data comes last but actor precedes summary alike.
    cliRunTimelineEntry full{3, "T", "bob", "s", format::Timestamp{}, json::Value(Json{{"k", 1}})};
    EXPECT_EQ(encode(full, writeTimelineEntry),
              R"({"seq":3,"type":"T","actor":"bob","summary":"s","timestamp":"0001-01-01T00:00:00Z","data":{"k":1}})");

    cliRunExport doc;
    // This flag, and not the emptiness of the list, decides between null and []; the list is empty
    // in both checks.
    doc.Events.null = true;
    doc.Timeline = {idle};
    EXPECT_EQ(encode(doc, writeRunExport, 2), R"({
  "run": {
    "id": "",
    "conversation_id": "",
    "agent_id": "",
    "namespace": "",
    "user_id": "",
    "status": "",
    "created_at": "0001-01-01T00:00:00Z",
    "updated_at": "0001-01-01T00:00:00Z"
  },
  "events": null,
  "timeline": [
    {
      "type": "RUNNING",
      "summary": "Run is currently RUNNING",
      "timestamp": "0001-01-01T00:00:00Z"
    }
  ]
})");
    doc.Events.null = false;
    EXPECT_NE(encode(doc, writeRunExport).find(R"("events":[],)"), std::string::npos);
}

TEST(RunsRecords, BadAnswersFailWithTheFetchMessage) {
    struct Case {
        const char* name;
        std::string path;
        std::string body;
        std::string prefix;
    };
    // The path also selects the fetch function in the loop below, where a path other than the two
    // run paths goes to fetchRunEvents.
    const std::vector<Case> cases = {
        {"list is an object", "/runs", R"({"id":"r1"})", "failed to parse runs response: "},
        {"bad created_at", "/runs", R"([{"id":"r1","created_at":"yesterday"}])", "failed to parse runs response: "},
        {"numeric id", "/runs", R"([{"id":5}])", "failed to parse runs response: "},
        {"run is a list", "/runs/r1", R"([])", "failed to parse run response: "},
        {"timestamp without zone", "/runs/r1", R"({"updated_at":"2026-01-02T03:04:05"})",
         "failed to parse run response: "},
        {"truncated", "/runs/r1", R"({"id":)", "failed to parse run response: "},
        {"seq not integer", "/runs/r1/events", R"([{"seq":1.5}])", "failed to parse run events response: "},
        {"seq as text", "/runs/r1/events", R"([{"seq":"1"}])", "failed to parse run events response: "},
        {"data a list", "/runs/r1/events", R"([{"data":[1]}])", "failed to parse run events response: "},
        {"events an object", "/runs/r1/events", R"({})", "failed to parse run events response: "},
    };
    for (const auto& c : cases) {
        fakeRunAPI api;
        api.answers.emplace(c.path, c.body);
        std::string message;
        if (c.path == "/runs") {
            auto r = fetchRuns(api, {});
            ASSERT_FALSE(r) << c.name;
            message = r.error().message;
        } else if (c.path == "/runs/r1") {
            auto r = fetchRun(api, "r1");
            ASSERT_FALSE(r) << c.name;
            message = r.error().message;
        } else {
            auto r = fetchRunEvents(api, "r1");
            ASSERT_FALSE(r) << c.name;
            message = r.error().message;
        }
        // rfind with position 0 is a test for a prefix. The size check then asks for some reason
        // after it, without fixing the wording.
        EXPECT_EQ(message.rfind(c.prefix, 0), 0u) << c.name << ": " << message;
        EXPECT_GT(message.size(), c.prefix.size()) << c.name;
    }
}

TEST(RunsRecords, FetchPathsQueriesAndClientErrors) {
    fakeRunAPI api;
    api.answers.emplace("/runs", R"([{"id":"a"},{"id":"b"}])");
    // The id "x y" finds this answer only if the fetch escapes it; unescaped, the request would
    // get the 404 error.
    api.answers.emplace("/runs/x%20y/events", "[]");
    client::Values query{{"agent_id", {"a1"}}};
    auto runs = fetchRuns(api, query);
    ASSERT_TRUE(runs);
    ASSERT_EQ(runs->size(), 2u);
    EXPECT_EQ((*runs)[1].ID, "b");
    // Checked before the next fetch, since back() is the query of the latest request.
    EXPECT_EQ(api.queries.back(), query);

    auto events = fetchRunEvents(api, "x y");
    ASSERT_TRUE(events);
    EXPECT_TRUE(events->events.empty());
    EXPECT_FALSE(events->null);

    auto missing = fetchRun(api, "nope");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "API error (HTTP 404): not found");
    EXPECT_EQ(api.paths, (std::vector<std::string>{"/runs", "/runs/x%20y/events", "/runs/nope"}));
}

TEST(RunsRecords, TerminalStatusesAndCaseMapping) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"COMPLETED", true}, {"completed ", true}, {" Failed\n", true}, {"fa\u0131led", true},
        {"", false},         {"RUNNING", false},   {"COMPLETE", false}, {"CANCELLED", false},
        {"FAILED.", false},
    };
    for (const auto& [status, want] : cases) EXPECT_EQ(isTerminalRunStatus(status), want) << status;
}

}  // namespace
}  // namespace vk::commands
