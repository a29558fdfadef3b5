// The runs commands against scripted answers: the requests each sends, the
// filtering, sorting and limiting done locally, and every rendered form.
#include <gtest/gtest.h>

#include <tuple>

#include "support/command_cases.h"
#include "support/test_context.h"

namespace vk::commands {
namespace {

using testing::CommandCase;
using testing::Exchange;
using testing::failing;
using testing::runCommandCases;
using testing::TestContext;

// Runs out of order, with a user id in another case and one with a space.
const std::string kRunList = R"([
  {"id":"r-10","agent_id":"a1","user_id":"bob","conversation_id":"c1","status":"COMPLETED",
   "created_at":"2026-01-01T09:00:00Z","updated_at":"2026-01-01T10:00:00Z"},
  {"id":"r-bob","agent_id":"a1","user_id":"Bob","conversation_id":"c1","status":"RUNNING",
   "created_at":"2026-01-02T09:00:00Z"},
  {"id":"r-12","agent_id":"a1","user_id":"bob","conversation_id":"c2","status":"FAILED",
   "created_at":"2026-01-01T09:00:00Z","updated_at":"2026-01-01T14:00:00+02:00","agent_uid":"u-1"},
  {"id":"r-space","agent_id":"a1","user_id":" bob","status":"RUNNING","created_at":"2026-01-03T09:00:00Z"},
  {"id":"r-11","agent_id":"a1","user_id":"bob","conversation_id":"c1","status":"RUNNING",
   "created_at":"2026-01-01T11:00:00Z","updated_at":null}
])";

// Events of r1 out of order, with and without data.
const std::string kEvents = R"([
  {"event_id":"e6","run_id":"r1","seq":6,"type":"COMPLETED","actor":"system","timestamp":"2026-01-01T10:00:05Z"},
  {"event_id":"e3","run_id":"r1","seq":3,"type":"TOOL_REQUEST","actor":"agent","timestamp":"2026-01-01T12:00:02+02:00",
   "data":{"tool_id":"weather","capability":"forecast.read","tool_method":"GET","tool_url":"https://w.example/f"}},
  {"event_id":"e1","run_id":"r1","seq":1,"type":"RUN_CREATED","actor":"system","timestamp":"2026-01-01T10:00:00Z"},
  {"event_id":"e5","run_id":"r1","seq":5,"type":"TOOL_REQUEST","actor":"agent","timestamp":"2026-01-01T10:00:04Z",
   "data":{"tool":"db"}},
  {"event_id":"e2","run_id":"r1","seq":2,"type":"USER_MESSAGE","actor":"alice","timestamp":"2026-01-01T10:00:01.5Z",
   "data":{"content":"hello"}},
  {"event_id":"e4","run_id":"r1","seq":4,"type":"TOOL_RESPONSE","actor":"weather","timestamp":"2026-01-01T10:00:03Z",
   "data":{"tool":"weather","status_code":404}}
])";

// Scripts one GET and its answer. The path is written as sent, so the run "my run" appears as
// /runs/my%20run. An omitted query stands for a request without parameters.
Exchange get(std::string path, std::string body, std::string query = "", int status = 200) {
    return {{"GET", std::move(path), std::move(query)}, {status, std::move(body)}};
}

// The escaped quotes belong to the body. API errors print the body exactly as received, so cases
// append this string to the status prefix without decoding it.
const std::string kNotFound = R"({"error":"run \"nope\" not found"})";

// Agent and status are trimmed and sent: " a1 " arrives as agent_id=a1, and an agent of blanks
// sends no parameter. User and conversation are absent from the scripted queries. The scripted
// answer ignores the status filter and the FAILED run r-12 is still printed, so status is not
// checked again locally.
TEST(RunsAnswers, ListSendsTrimmedFiltersAndFiltersLocally) {
    // The user match is exact: "Bob" and " bob" are left out. The order fits newest first, with
    // created_at standing in for a null updated_at: r-12 at 14:00+02:00 is 12:00Z, r-11 falls back
    // to 11:00Z, r-10 is 10:00Z. The UPDATED cell of r-11 stays blank all the same.
    const std::string allOfBob =
        "   ID  | AGENT | USER |  STATUS   |          UPDATED           \n"
        "-------+-------+------+-----------+----------------------------\n"
        "  r-12 | a1    | bob  | FAILED    | 2026-01-01T14:00:00+02:00  \n"
        "  r-11 | a1    | bob  | RUNNING   |                            \n"
        "  r-10 | a1    | bob  | COMPLETED | 2026-01-01T10:00:00Z       \n";
    // The limit applies after filtering and sorting: --limit 2 drops r-10, which comes first in
    // the answer but last in the sorted rows. Column widths follow the printed rows, so STATUS
    // narrows once COMPLETED is gone. In JSON, namespace is written even though the service left
    // it out.
    runCommandCases({
        {"agent and status go to the service, user is matched here",
         {"runs", "list", "--agent", " a1 ", "--status", "\tRUNNING ", "--user", "bob", "--limit", "2"},
         {get("/runs", kRunList, "agent_id=a1&status=RUNNING")},
         0,
         "   ID  | AGENT | USER | STATUS  |          UPDATED           \n"
         "-------+-------+------+---------+----------------------------\n"
         "  r-12 | a1    | bob  | FAILED  | 2026-01-01T14:00:00+02:00  \n"
         "  r-11 | a1    | bob  | RUNNING |                            \n"},
        {"limit 0 shows all", {"runs", "list", "--agent", "   ", "--user", "bob", "--limit", "0"}, {get("/runs", kRunList)},
         0, allOfBob},
        {"limit -1 shows all", {"runs", "list", "--agent", "   ", "--user", "bob", "--limit", "-1"},
         {get("/runs", kRunList)}, 0, allOfBob},
        {"conversation in JSON",
         {"runs", "list", "--conversation", "c2", "-o", "json"},
         {get("/runs", kRunList)},
         0,
         R"([{"id":"r-12","conversation_id":"c2","agent_id":"a1","agent_uid":"u-1","namespace":"",)"
         R"("user_id":"bob","status":"FAILED","created_at":"2026-01-01T09:00:00Z",)"
         R"("updated_at":"2026-01-01T14:00:00+02:00"}])"
         "\n"},
    });
}

// An empty array, null, and a list emptied by the user filter all count as no runs, and none of
// them is an error. The table form prints a sentence instead of headers; the JSON form prints an
// empty array, which still parses as a list.
TEST(RunsAnswers, ListWithNothingToShow) {
    runCommandCases({
        {"empty table", {"runs", "list", "--user", "nobody", "-o", "table"}, {get("/runs", "[]")}, 0, "No runs found.\n"},
        {"null table", {"runs", "list", "--user", "nobody", "-o", "table"}, {get("/runs", "null")}, 0,
         "No runs found.\n"},
        {"nothing left in JSON", {"runs", "list", "--user", "nobody", "-o", "json"}, {get("/runs", kRunList)}, 0, "[]\n"},
        {"empty JSON", {"runs", "list", "--user", "nobody", "-o", "json"}, {get("/runs", "[]")}, 0, "[]\n"},
    });
}

// The detail view cuts off .75 without rounding up, keeps the -05:00 offset and leaves the missing
// update time blank. The JSON form keeps the fraction and writes the zero time,
// 0001-01-01T00:00:00Z, for the missing value.
const std::string kBareRun =
    R"({"id":"r1","agent_id":"a1","user_id":"bob","namespace":"default","status":"RUNNING",)"
    R"("created_at":"2026-01-01T09:00:00.75-05:00"})";

// Conversation, Blocked Action, Surface Turn, Invoke URL and the message block are printed when
// the run has them and dropped otherwise, whereas Updated keeps its label with nothing after it.
// agent_uid stays out of the text view even when set.
TEST(RunsAnswers, GetShowsTheDetailView) {
    // Values line up after the widest label, "Blocked Action: ", which takes 16 characters. The \n
    // in initial_message is a JSON escape inside a raw string, so the command receives a real line
    // break and prints it, leading spaces included.
    runCommandCases({
        {"bare run",
         {"runs", "get", "r1"},
         {get("/runs/r1", kBareRun)},
         0,
         "ID:             r1\n"
         "Agent:          a1\n"
         "User:           bob\n"
         "Status:         RUNNING\n"
         "Namespace:      default\n"
         "Created:        2026-01-01T09:00:00-05:00\n"
         "Updated:        \n"},
        {"every field",
         {"runs", "get", "r2"},
         {get("/runs/r2", R"({"id":"r2","agent_id":"a1","agent_uid":"hidden","user_id":"bob","namespace":"default",
        "status":"WAITING_APPROVAL","conversation_id":"c9","blocked_action_id":"act-1","surface_turn_id":"t-3",
        "invoke_url":"https://agents.example/a1","initial_message":"  Refund order 42\nplease",
        "created_at":"2026-01-01T09:00:00Z","updated_at":"2026-01-01T09:05:00.5Z"})")},
         0,
         "ID:             r2\n"
         "Agent:          a1\n"
         "User:           bob\n"
         "Status:         WAITING_APPROVAL\n"
         "Namespace:      default\n"
         "Conversation:   c9\n"
         "Blocked Action: act-1\n"
         "Surface Turn:   t-3\n"
         "Invoke URL:     https://agents.example/a1\n"
         "Created:        2026-01-01T09:00:00Z\n"
         "Updated:        2026-01-01T09:05:00Z\n"
         "\n"
         "Initial Message:\n"
         "  Refund order 42\nplease\n"},
        {"JSON",
         {"runs", "get", "r1", "-o", "json"},
         {get("/runs/r1", kBareRun)},
         0,
         R"({"id":"r1","conversation_id":"","agent_id":"a1","namespace":"default","user_id":"bob",)"
         R"("status":"RUNNING","created_at":"2026-01-01T09:00:00.75-05:00","updated_at":"0001-01-01T00:00:00Z"})"
         "\n"},
        failing("not found", {"runs", "get", "nope"}, {get("/runs/nope", kNotFound, "", 404)},
                "API error (HTTP 404): " + kNotFound),
    });
}

TEST(RunsAnswers, BadAnswersFailToParse) {
    // A time error quotes the input left when matching stopped and the layout piece expected
    // there. "2026-01-01 10:00:00" matches through the date, leaving " 10:00:00" against "T";
    // "yesterday" fails at once against the year, "2006". The prefix names the fetch and not the
    // command, so wait reports a "run response" as get does.
    runCommandCases({
        failing("object for the list", {"runs", "list"}, {get("/runs", R"({"id":"r1"})")},
                "failed to parse runs response: json: cannot unmarshal object into Go value of type "
                "[]commands.cliRun"),
        failing("time without T", {"runs", "list"},
                {get("/runs", R"([{"id":"r1","updated_at":"2026-01-01 10:00:00"}])")},
                "failed to parse runs response: parsing time \"2026-01-01 10:00:00\" as "
                "\"2006-01-02T15:04:05Z07:00\": cannot parse \" 10:00:00\" as \"T\""),
        failing("time in words", {"runs", "get", "r1"}, {get("/runs/r1", R"({"id":"r1","created_at":"yesterday"})")},
                "failed to parse run response: parsing time \"yesterday\" as \"2006-01-02T15:04:05Z07:00\": "
                "cannot parse \"yesterday\" as \"2006\""),
        failing("list for the run", {"runs", "wait", "r1"}, {get("/runs/r1", R"(["r1"])")},
                "failed to parse run response: json: cannot unmarshal array into Go value of type commands.cliRun"),
        failing("sequence as text", {"runs", "events", "r1"}, {get("/runs/r1/events", R"([{"seq":"7"}])")},
                "failed to parse run events response: json: cannot unmarshal string into Go struct field "
                "cliRunEvent.seq of type int64"),
        failing("fractional sequence", {"runs", "events", "r1"}, {get("/runs/r1/events", R"([{"seq":2.5}])")},
                "failed to parse run events response: json: cannot unmarshal number 2.5 into Go struct field "
                "cliRunEvent.seq of type int64"),
        failing("object for the events", {"runs", "events", "r1"}, {get("/runs/r1/events", R"({"events":[]})")},
                "failed to parse run events response: json: cannot unmarshal object into Go value of type "
                "[]commands.cliRunEvent"),
    });
}

// Trimming and case folding serve the comparison alone. The status is printed as received, which
// is why the space survives in "completed ." A run that ends as FAILED still gives exit status 0,
// because the wait itself succeeded.
TEST(RunsAnswers, WaitEndsAtTheFirstTerminalPoll) {
    // With JSON output the "reached terminal status" line is left out, so the output is just the
    // run object. RUNNING and WAITING_APPROVAL both lead to another request; the third answer ends
    // the loop.
    runCommandCases({
        {"status compared without case or space",
         {"runs", "wait", "r1"},
         {get("/runs/r1", R"({"id":"r1","agent_id":"a1","user_id":"bob","namespace":"default","status":"completed ",
        "created_at":"2026-01-01T09:00:00Z","updated_at":"2026-01-01T09:01:00Z"})")},
         0,
         "Run \"r1\" reached terminal status completed .\n"
         "\n"
         "ID:             r1\n"
         "Agent:          a1\n"
         "User:           bob\n"
         "Status:         completed \n"
         "Namespace:      default\n"
         "Created:        2026-01-01T09:00:00Z\n"
         "Updated:        2026-01-01T09:01:00Z\n"},
        {"JSON",
         {"runs", "wait", "r1", "-o", "json"},
         {get("/runs/r1", R"({"id":"r1","status":"FAILED"})")},
         0,
         R"({"id":"r1","conversation_id":"","agent_id":"","namespace":"","user_id":"","status":"FAILED",)"
         R"("created_at":"0001-01-01T00:00:00Z","updated_at":"0001-01-01T00:00:00Z"})"
         "\n"},
        {"polls until terminal",
         {"runs", "wait", "r1", "--interval", "1ms", "--timeout", "5s"},
         {get("/runs/r1", R"({"id":"r1","status":"RUNNING"})"),
          get("/runs/r1", R"({"id":"r1","status":"WAITING_APPROVAL"})"),
          get("/runs/r1", R"({"id":"r1","status":"FAILED"})")},
         0,
         "Run \"r1\" reached terminal status FAILED.\n\n"
         "ID:             r1\n"
         "Agent:          \n"
         "User:           \n"
         "Status:         FAILED\n"
         "Namespace:      \n"
         "Created:        \n"
         "Updated:        \n"},
    });
}

// Each poll is given the time left before the deadline (at least a second),
// never more than the request limit.
TEST(RunsAnswers, WaitBoundsEachPollByTheTimeLeft) {
    // The bounds are in milliseconds. With "5s" some time has passed by each poll, so a range is
    // checked. For the others the bounds coincide and pin one value: "0" has nothing left and is
    // raised to 1000, while "10m" leaves about 600000 and is cut to 30000.
    for (const auto& [timeout, longest, shortest] :
         {std::tuple{"5s", 5000, 1000}, std::tuple{"0", 1000, 1000}, std::tuple{"10m", 30000, 30000}}) {
        // No time left: one poll, then the deadline.
        const bool once = std::string_view(timeout) == "0";
        // A new context for each timeout, so that received() holds the requests of this run alone.
        testing::TestContext t;
        t.http.expect({"GET", "/runs/r1"}, {200, R"({"id":"r1","status":"RUNNING"})"});
        // The FAILED answer ends the wait on the second poll, so the bounds are checked on a later
        // poll as well as the first. With "0" a second poll would have no scripted answer.
        if (!once) t.http.expect({"GET", "/runs/r1"}, {200, R"({"id":"r1","status":"FAILED"})"});
        const auto got = t.run({"runs", "wait", "r1", "--interval", "1ms", "--timeout", timeout});
        ASSERT_EQ(got.status, once ? 1 : 0) << got.err;
        for (const auto& request : t.http.received()) {
            EXPECT_LE(request.timeout, std::chrono::milliseconds(longest)) << timeout;
            EXPECT_GE(request.timeout, std::chrono::milliseconds(shortest)) << timeout;
        }
    }
}

// An empty exchange list means the flag is refused before the service is asked. The run id is
// escaped in the request path but quoted as typed in the message.
TEST(RunsAnswers, WaitFailures) {
    // Whether a failed poll is reported as itself depends on the clock. With --timeout 0 the
    // deadline has passed when the transport error arrives, so the timeout message replaces it. In
    // the last case the 500 comes on the second poll with the default timeout far from spent, so
    // its status and body are shown and polling stops.
    runCommandCases({
        // Refused before any request.
        failing("zero interval", {"runs", "wait", "r1", "--interval", "0s"}, {},
                "poll interval must be greater than zero"),
        failing("negative interval", {"runs", "wait", "r1", "--interval", "-1s"}, {},
                "poll interval must be greater than zero"),
        // A zero timeout polls once and times out without sleeping.
        failing("zero timeout", {"runs", "wait", "my run", "--timeout", "0"},
                {get("/runs/my%20run", R"({"id":"my run","status":"RUNNING"})")},
                R"(timed out waiting for run "my run" to finish)"),
        // A poll that fails once the deadline has passed (it was given only
        // the time left) ends the wait as the deadline does.
        failing("a poll cut short by the deadline", {"runs", "wait", "r1", "--timeout", "0"},
                {{{"GET", "/runs/r1"}, {.transportError = "Operation timed out after 1000 milliseconds"}}},
                R"(timed out waiting for run "r1" to finish)"),
        // A failed poll ends the wait with its own error.
        failing("failed poll", {"runs", "wait", "r1", "--interval", "1ms"},
                {get("/runs/r1", R"({"id":"r1","status":"RUNNING"})"),
                 get("/runs/r1", R"({"error":"boom"})", "", 500)},
                R"(API error (HTTP 500): {"error":"boom"})"),
    });
}

// Defaults appear in Go's duration notation, where five minutes reads 5m0s and not 5m. Two
// descriptions are searched for, so the layout of the help around them is free to change.
TEST(RunsAnswers, WaitHelpShowsDurationDefaults) {
    TestContext t;
    auto r = t.run({"runs", "wait", "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Maximum time to wait for the run to finish (default 5m0s)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Polling interval while waiting (default 2s)"), std::string::npos) << r.out;
}

// Events are sorted by seq and cut to the last ones, unlike the runs list, which keeps its first
// rows: from 1 to 6, a limit of 3 leaves 4, 5 and 6, still ascending. A limit of 0 keeps all
// matches.
TEST(RunsAnswers, EventsAreFilteredSortedAndLimited) {
    // DETAIL is derived from type and data. A TOOL_REQUEST lists tool_id, capability, tool_method
    // and tool_url after "Called", or just "tool" when that is all it has. COMPLETED needs no data
    // and gets a fixed sentence. Timestamps keep their own offset, so 12:00:02+02:00 is not turned
    // into UTC.
    runCommandCases({
        {"the last ones by sequence",
         {"runs", "events", "r1", "--limit", "3"},
         {get("/runs/r1/events", kEvents)},
         0,
         "  SEQ |     TYPE      |  ACTOR  |           DETAIL           |      TIMESTAMP        \n"
         "------+---------------+---------+----------------------------+-----------------------\n"
         "    4 | TOOL_RESPONSE | weather | weather returned HTTP 404  | 2026-01-01T10:00:03Z  \n"
         "    5 | TOOL_REQUEST  | agent   | Called db                  | 2026-01-01T10:00:04Z  \n"
         "    6 | COMPLETED     | system  | Run completed successfully | 2026-01-01T10:00:05Z  \n"},
        {"type without case, no limit",
         {"runs", "events", "r1", "--type", "tool_request", "--limit", "0"},
         {get("/runs/r1/events", kEvents)},
         0,
         "  SEQ |     TYPE     | ACTOR |                        DETAIL                        |         TIMESTAMP          \n"
         "------+--------------+-------+------------------------------------------------------+----------------------------\n"
         "    3 | TOOL_REQUEST | agent | Called weather forecast.read GET https://w.example/f | 2026-01-01T12:00:02+02:00  \n"
         "    5 | TOOL_REQUEST | agent | Called db                                            | 2026-01-01T10:00:04Z       \n"},
        {"JSON",
         {"runs", "events", "r1", "--type", "user_message", "-o", "json"},
         {get("/runs/r1/events", kEvents)},
         0,
         R"([{"event_id":"e2","run_id":"r1","seq":2,"type":"USER_MESSAGE","actor":"alice",)"
         R"("data":{"content":"hello"},"timestamp":"2026-01-01T10:00:01.5Z"}])"
         "\n"},
        {"none of the type", {"runs", "events", "r1", "--type", "TOOL_DENIED", "-o", "table"},
         {get("/runs/r1/events", kEvents)}, 0, "No run events found.\n"},
        {"null table", {"runs", "events", "r1", "--type", "TOOL_DENIED", "-o", "table"},
         {get("/runs/r1/events", "null")}, 0, "No run events found.\n"},
        {"null JSON", {"runs", "events", "r1", "--type", "TOOL_DENIED", "-o", "json"}, {get("/runs/r1/events", "null")},
         0, "[]\n"},
    });
}

// The run is requested first, then its events. With no events, one entry is made from the run
// itself: its status as the type, no sequence number, and created_at as the time when, as here,
// there is no updated_at.
TEST(RunsAnswers, TimelineOfAnIdleRunAndOfEvents) {
    // The table has no ACTOR column even when an event names one; the JSON form carries it. A JSON
    // entry is the event reshaped: no event_id or run_id, a summary added, and data after the
    // timestamp, where the events command writes data before it.
    runCommandCases({
        {"idle run",
         {"runs", "timeline", "r1"},
         {get("/runs/r1", R"({"id":"r1","status":"RUNNING","created_at":"2026-01-01T09:00:00-05:00"})"),
          get("/runs/r1/events", "[]")},
         0,
         "  SEQ |  TYPE   |          DETAIL          |         TIMESTAMP          \n"
         "------+---------+--------------------------+----------------------------\n"
         "      | RUNNING | Run is currently RUNNING | 2026-01-01T09:00:00-05:00  \n"},
        // Events keep the order the service gave; the JSON form has run and timeline.
        {"events in the service's order",
         {"runs", "timeline", "r1"},
         {get("/runs/r1", R"({"id":"r1","status":"RUNNING"})"), get("/runs/r1/events", R"([
        {"seq":2,"type":"USER_MESSAGE","actor":"alice","data":{"content":"hello"},"timestamp":"2026-01-01T10:00:01.5Z"},
        {"seq":1,"type":"RUN_CREATED","timestamp":"2026-01-01T10:00:00Z"}])")},
         0,
         "  SEQ |     TYPE     |   DETAIL    |      TIMESTAMP        \n"
         "------+--------------+-------------+-----------------------\n"
         "    2 | USER_MESSAGE | hello       | 2026-01-01T10:00:01Z  \n"
         "    1 | RUN_CREATED  | Run created | 2026-01-01T10:00:00Z  \n"},
        {"JSON",
         {"runs", "timeline", "r1", "-o", "json"},
         {get("/runs/r1", R"({"id":"r1","status":"RUNNING"})"),
          get("/runs/r1/events",
              R"([{"seq":1,"type":"APPROVED","actor":"bob","data":{"note":"ok"},"timestamp":"2026-01-01T10:00:00Z"}])")},
         0,
         R"({"run":{"id":"r1","conversation_id":"","agent_id":"","namespace":"","user_id":"","status":"RUNNING",)"
         R"("created_at":"0001-01-01T00:00:00Z","updated_at":"0001-01-01T00:00:00Z"},)"
         R"("timeline":[{"seq":1,"type":"APPROVED","actor":"bob","summary":"Approved by bob",)"
         R"("timestamp":"2026-01-01T10:00:00Z","data":{"note":"ok"}}]})"
         "\n"},
        // The events are not asked for when the run request fails.
        failing("missing run", {"runs", "timeline", "nope"}, {get("/runs/nope", kNotFound, "", 404)},
                "API error (HTTP 404): " + kNotFound),
    });
}

// The events value reflects what the service sent: an empty array stays [] and null stays null.
// The timeline is a list either way, holding the entry made from the run's status, which has no
// seq or actor to write.
TEST(RunsAnswers, ExportIsIndentedInTextModeAndCompactInJSONMode) {
    // With updated_at set and created_at missing, the timeline entry must take its time from
    // updated_at; the idle run of the timeline test has it the other way round.
    const std::string runBody = R"({"id":"r1","status":"COMPLETED","updated_at":"2026-01-01T10:00:00Z"})";
    runCommandCases({
        {"text",
         {"runs", "export", "r1"},
         {get("/runs/r1", runBody), get("/runs/r1/events", "[]")},
         0,
         "{\n"
         "  \"run\": {\n"
         "    \"id\": \"r1\",\n"
         "    \"conversation_id\": \"\",\n"
         "    \"agent_id\": \"\",\n"
         "    \"namespace\": \"\",\n"
         "    \"user_id\": \"\",\n"
         "    \"status\": \"COMPLETED\",\n"
         "    \"created_at\": \"0001-01-01T00:00:00Z\",\n"
         "    \"updated_at\": \"2026-01-01T10:00:00Z\"\n"
         "  },\n"
         "  \"events\": [],\n"
         "  \"timeline\": [\n"
         "    {\n"
         "      \"type\": \"COMPLETED\",\n"
         "      \"summary\": \"Run is currently COMPLETED\",\n"
         "      \"timestamp\": \"2026-01-01T10:00:00Z\"\n"
         "    }\n"
         "  ]\n"
         "}\n"},
        {"JSON with null events",
         {"runs", "export", "r1", "-o", "json"},
         {get("/runs/r1", runBody), get("/runs/r1/events", "null")},
         0,
         R"({"run":{"id":"r1","conversation_id":"","agent_id":"","namespace":"","user_id":"","status":"COMPLETED",)"
         R"("created_at":"0001-01-01T00:00:00Z","updated_at":"2026-01-01T10:00:00Z"},"events":null,)"
         R"("timeline":[{"type":"COMPLETED","summary":"Run is currently COMPLETED","timestamp":"2026-01-01T10:00:00Z"}]})"
         "\n"},
    });
}

// Both sections keep the service's order, seq 2 before seq 1. The same data is rendered twice, as
// JSON and as summary text, and the two differ in how they write numbers and nulls.
TEST(RunsAnswers, ExportKeepsEventsAsReceivedWithEveryKindOfData) {
    TestContext t;
    t.http.expect({"GET", "/runs/r1"}, {200, R"({"id":"r1","status":"RUNNING"})"});
    // Out of order, with nested values, nulls, extreme numbers and bytes that are not UTF-8.
    t.http.expect({"GET", "/runs/r1/events"},
                  {200, "[{\"seq\":2,\"type\":\"CUSTOM\",\"timestamp\":\"2026-01-01T10:00:00.000000001Z\","
                        "\"data\":{\"z\":null,\"big\":1e300,\"tiny\":1e-7,\"mid\":2500000,\"n\":{\"b\":[true,null,"
                        "\"<&>\"],\"a\":{}},\"bad\":\"x\xff\xfey\"}},"
                        "{\"seq\":1,\"type\":\"X\",\"timestamp\":\"2026-01-01T10:00:00Z\",\"data\":{\"message\":\"" +
                            std::string(116, 'a') + "\xc3\xa9" + std::string(10, 'b') + "\"}}]"});
    // Bytes that are not UTF-8 were read as U+FFFD, which is then written as it is.
    const std::string data =
        "{\"bad\":\"x\xef\xbf\xbd\xef\xbf\xbdy\",\"big\":1e+300,\"mid\":2500000,"
        R"("n":{"a":{},"b":[true,null,"\u003c\u0026\u003e"]},"tiny":1e-7,"z":null})";
    auto r = t.run({"runs", "export", "r1", "-o", "json"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The message has 116 + 2 + 10 = 128 bytes, "é" taking two. The b's are appended separately
    // because b is a hex digit: in the same literal it would be read as part of the \xa9 escape.
    const std::string message = std::string(116, 'a') + "\xc3\xa9" + std::string(10, 'b');
    // Object keys come out sorted at each level, so z moves from first to last and a precedes b
    // inside n. 1e300 becomes 1e+300, while 1e-7 and 2500000 keep their form. Missing ids are
    // written as empty strings, and the timestamp keeps its single nanosecond.
    const std::string events =
        R"("events":[{"event_id":"","run_id":"","seq":2,"type":"CUSTOM","data":)" + data +
        R"(,"timestamp":"2026-01-01T10:00:00.000000001Z"},{"event_id":"","run_id":"","seq":1,"type":"X",)"
        R"("data":{"message":")" + message + R"("},"timestamp":"2026-01-01T10:00:00Z"}])";
    EXPECT_NE(r.out.find(events), std::string::npos) << r.out;
    // Summaries print values as Go's fmt does: 2500000 as 2.5e+06, 1e-7 as 1e-07, objects as
    // map[...], null as nil in angle brackets, which the JSON writer then escapes. The long
    // message keeps its first 117 bytes and gains "...", 120 in all. Byte 117 is the first half of
    // "é", hence the replacement character.
    const std::string timeline =
        R"("timeline":[{"seq":2,"type":"CUSTOM","summary":"bad=x)" "\xef\xbf\xbd\xef\xbf\xbd"
        R"(y, big=1e+300, mid=2.5e+06, n=map[a:map[] b:[true \u003cnil\u003e \u003c\u0026\u003e]], tiny=1e-07, z=\u003cnil\u003e",)"
        R"("timestamp":"2026-01-01T10:00:00.000000001Z","data":)" + data +
        // The summary cut splits "é": the broken byte is written as an escaped U+FFFD.
        R"(},{"seq":1,"type":"X","summary":")" + std::string(116, 'a') + R"(\ufffd...",)"
        R"("timestamp":"2026-01-01T10:00:00Z","data":{"message":")" + message + R"("}}]})";
    // The expected text ends with the brace that closes the document, so this also shows that the
    // timeline is its last key.
    EXPECT_NE(r.out.find(timeline), std::string::npos) << r.out;
}

}  // namespace
}  // namespace vk::commands
