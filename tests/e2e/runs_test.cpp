#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "expect.h"
#include "harness.h"
#include "sim_fixture.h"

namespace {

using e2e::expectSuccess;
using e2e::expectFailure;

using e2e::QueuedAnswer;
using e2e::RunResult;

class Runs : public e2e::SimulatorTest {
protected:
    void answer(const std::string& path, const std::string& body, int status = 200) {
        sim.enqueue(QueuedAnswer{.method = "GET", .path = path, .status = status, .body = body, .headers = {}});
    }
    std::vector<std::string> paths() {
        std::vector<std::string> out;
        for (const auto& r : sim.requests()) out.push_back(r.method + " " + r.path + (r.query.empty() ? "" : "?" + r.query));
        return out;
    }
};



// Runs out of order, with a user id in another case and one with a space.
std::string listBody() { return e2e::testdata("runs/list.json"); }

TEST_F(Runs, ListSendsTrimmedFiltersAndFiltersLocally) {
    answer("/runs", listBody());
    expectSuccess(run({"runs", "list", "--agent", " a1 ", "--status", "\tRUNNING ", "--user", "bob", "--limit", "2"}),
                  "   ID  | AGENT | USER | STATUS  |          UPDATED           \n"
                  "-------+-------+------+---------+----------------------------\n"
                  "  r-12 | a1    | bob  | FAILED  | 2026-01-01T14:00:00+02:00  \n"
                  "  r-11 | a1    | bob  | RUNNING |                            \n");
    EXPECT_EQ(paths(), std::vector<std::string>{"GET /runs?agent_id=a1&status=RUNNING"});

    for (const auto& limit : {"0", "-1"}) {
        sim.clearRequests();
        answer("/runs", listBody());
        expectSuccess(run({"runs", "list", "--agent", "   ", "--user", "bob", "--limit", limit}),
                      "   ID  | AGENT | USER |  STATUS   |          UPDATED           \n"
                      "-------+-------+------+-----------+----------------------------\n"
                      "  r-12 | a1    | bob  | FAILED    | 2026-01-01T14:00:00+02:00  \n"
                      "  r-11 | a1    | bob  | RUNNING   |                            \n"
                      "  r-10 | a1    | bob  | COMPLETED | 2026-01-01T10:00:00Z       \n");
        EXPECT_EQ(paths(), std::vector<std::string>{"GET /runs"});
    }

    answer("/runs", listBody());
    expectSuccess(run({"runs", "list", "--conversation", "c2", "-o", "json"}),
                  R"([{"id":"r-12","conversation_id":"c2","agent_id":"a1","agent_uid":"u-1","namespace":"",)"
                  R"("user_id":"bob","status":"FAILED","created_at":"2026-01-01T09:00:00Z",)"
                  R"("updated_at":"2026-01-01T14:00:00+02:00"}])"
                  "\n");
}

TEST_F(Runs, ListWithNothingToShow) {
    for (const auto& [body, output, want] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"[]", "table", "No runs found.\n"},
             {"null", "table", "No runs found.\n"},
             {listBody(), "json", "[]\n"},
             {"[]", "json", "[]\n"},
         }) {
        answer("/runs", body);
        expectSuccess(run({"runs", "list", "--user", "nobody", "-o", output}), want);
    }
}

const std::string kBareRun =
    R"({"id":"r1","agent_id":"a1","user_id":"bob","namespace":"default","status":"RUNNING",)"
    R"("created_at":"2026-01-01T09:00:00.75-05:00"})";

TEST_F(Runs, GetShowsTheDetailView) {
    answer("/runs/r1", kBareRun);
    expectSuccess(run({"runs", "get", "r1"}),
                  "ID:             r1\n"
                  "Agent:          a1\n"
                  "User:           bob\n"
                  "Status:         RUNNING\n"
                  "Namespace:      default\n"
                  "Created:        2026-01-01T09:00:00-05:00\n"
                  "Updated:        \n");
    EXPECT_EQ(paths(), std::vector<std::string>{"GET /runs/r1"});

    answer("/runs/r2", R"({"id":"r2","agent_id":"a1","agent_uid":"hidden","user_id":"bob","namespace":"default",
        "status":"WAITING_APPROVAL","conversation_id":"c9","blocked_action_id":"act-1","surface_turn_id":"t-3",
        "invoke_url":"https://agents.example/a1","initial_message":"  Refund order 42\nplease",
        "created_at":"2026-01-01T09:00:00Z","updated_at":"2026-01-01T09:05:00.5Z"})");
    expectSuccess(run({"runs", "get", "r2"}),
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
                  "  Refund order 42\nplease\n");

    answer("/runs/r1", kBareRun);
    expectSuccess(run({"runs", "get", "r1", "-o", "json"}),
                  R"({"id":"r1","conversation_id":"","agent_id":"a1","namespace":"default","user_id":"bob",)"
                  R"("status":"RUNNING","created_at":"2026-01-01T09:00:00.75-05:00","updated_at":"0001-01-01T00:00:00Z"})"
                  "\n");

    auto missing = run({"runs", "get", "nope"});
    expectFailure(missing, R"(API error (HTTP 404): {"error":"run \"nope\" not found"})");
}

TEST_F(Runs, BadAnswersFailToParse) {
    struct Case {
        std::vector<std::string> words;
        std::string path;
        std::string body;
        std::string prefix;
    };
    const std::vector<Case> cases = {
        {{"runs", "list"}, "/runs", R"({"id":"r1"})", "failed to parse runs response: "},
        {{"runs", "list"}, "/runs", R"([{"id":"r1","updated_at":"2026-01-01 10:00:00"}])",
         "failed to parse runs response: "},
        {{"runs", "get", "r1"}, "/runs/r1", R"({"id":"r1","created_at":"yesterday"})",
         "failed to parse run response: "},
        {{"runs", "wait", "r1"}, "/runs/r1", R"(["r1"])", "failed to parse run response: "},
        {{"runs", "events", "r1"}, "/runs/r1/events", R"([{"seq":"7"}])", "failed to parse run events response: "},
        {{"runs", "events", "r1"}, "/runs/r1/events", R"([{"seq":2.5}])", "failed to parse run events response: "},
        {{"runs", "events", "r1"}, "/runs/r1/events", R"({"events":[]})", "failed to parse run events response: "},
    };
    for (const auto& c : cases) {
        answer(c.path, c.body);
        auto r = run(c.words);
        EXPECT_EQ(r.status, 1) << c.body;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with("Error: " + c.prefix)) << c.body << ": " << r.err;
        EXPECT_GT(r.err.size(), ("Error: " + c.prefix + "\n").size()) << c.body;
    }
}

TEST_F(Runs, WaitEndsAtTheFirstTerminalPoll) {
    answer("/runs/r1", R"({"id":"r1","agent_id":"a1","user_id":"bob","namespace":"default","status":"completed ",
        "created_at":"2026-01-01T09:00:00Z","updated_at":"2026-01-01T09:01:00Z"})");
    expectSuccess(run({"runs", "wait", "r1"}),
                  "Run \"r1\" reached terminal status completed .\n"
                  "\n"
                  "ID:             r1\n"
                  "Agent:          a1\n"
                  "User:           bob\n"
                  "Status:         completed \n"
                  "Namespace:      default\n"
                  "Created:        2026-01-01T09:00:00Z\n"
                  "Updated:        2026-01-01T09:01:00Z\n");
    EXPECT_EQ(paths(), std::vector<std::string>{"GET /runs/r1"});

    answer("/runs/r1", R"({"id":"r1","status":"FAILED"})");
    expectSuccess(run({"runs", "wait", "r1", "-o", "json"}),
                  R"({"id":"r1","conversation_id":"","agent_id":"","namespace":"","user_id":"","status":"FAILED",)"
                  R"("created_at":"0001-01-01T00:00:00Z","updated_at":"0001-01-01T00:00:00Z"})"
                  "\n");
}

TEST_F(Runs, WaitPollsUntilTerminal) {
    answer("/runs/r1", R"({"id":"r1","status":"RUNNING"})");
    answer("/runs/r1", R"({"id":"r1","status":"WAITING_APPROVAL"})");
    answer("/runs/r1", R"({"id":"r1","status":"FAILED"})");
    auto r = run({"runs", "wait", "r1", "--interval", "100ms", "--timeout", "5s"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("Run \"r1\" reached terminal status FAILED.\n\nID:             r1\n")) << r.out;
    EXPECT_EQ(paths(), std::vector<std::string>(3, "GET /runs/r1"));
}

TEST_F(Runs, WaitFailures) {
    // An interval of zero or below is refused before any request.
    for (const auto& interval : {"0s", "-1s"}) {
        expectFailure(run({"runs", "wait", "r1", "--interval", interval}), "poll interval must be greater than zero");
    }
    EXPECT_TRUE(paths().empty());

    // A zero timeout polls once and times out without sleeping.
    answer("/runs/my run", R"({"id":"my run","status":"RUNNING"})");
    expectFailure(run({"runs", "wait", "my run", "--timeout", "0"}), R"(timed out waiting for run "my run" to finish)");
    EXPECT_EQ(paths().size(), 1u);

    // A failed poll ends the wait with its own error.
    sim.clearRequests();
    answer("/runs/r1", R"({"id":"r1","status":"RUNNING"})");
    answer("/runs/r1", R"({"error":"boom"})", 500);
    auto r = run({"runs", "wait", "r1", "--interval", "50ms"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("Error: API error (HTTP 500): ")) << r.err;
    EXPECT_EQ(paths().size(), 2u);

    auto bad = run({"runs", "wait", "r1", "--timeout", "soon"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("soon"), std::string::npos) << bad.err;
}

TEST_F(Runs, WaitHelpShowsDurationDefaults) {
    auto r = run({"runs", "wait", "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Maximum time to wait for the run to finish (default 5m0s)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Polling interval while waiting (default 2s)"), std::string::npos) << r.out;
}

TEST_F(Runs, InterruptEndsAWaitPromptly) {
    const std::string endpoint = "VELKARION_ENDPOINT=" + sim.url();
    const std::string home = "HOME=" + cli.home.path();
    const std::string bin = e2e::binaryPath();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const char* argv[] = {bin.c_str(), "runs", "wait", "run-1003", "--interval", "1h", nullptr};
        const char* envp[] = {endpoint.c_str(), home.c_str(), "PATH=/usr/bin:/bin", nullptr};
        int devnull = ::open("/dev/null", O_WRONLY);
        dup2(devnull, STDOUT_FILENO);
        execve(bin.c_str(), const_cast<char**>(argv), const_cast<char**>(envp));
        _exit(127);
    }
    // Wait until the first poll has arrived, so the process is sleeping.
    for (int i = 0; i < 500 && paths().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(paths(), std::vector<std::string>{"GET /runs/run-1003"});
    ASSERT_EQ(kill(pid, SIGINT), 0);
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 100 && done == 0; ++i) {
        done = waitpid(pid, &status, WNOHANG);
        if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "runs wait did not end within a second of SIGINT";
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
}

// Events of r1 out of order, with and without data.
std::string eventsBody() { return e2e::testdata("runs/events.json"); }

TEST_F(Runs, EventsAreFilteredSortedAndLimited) {
    answer("/runs/r1/events", eventsBody());
    expectSuccess(run({"runs", "events", "r1", "--limit", "3"}),
                  "  SEQ |     TYPE      |  ACTOR  |           DETAIL           |      TIMESTAMP        \n"
                  "------+---------------+---------+----------------------------+-----------------------\n"
                  "    4 | TOOL_RESPONSE | weather | weather returned HTTP 404  | 2026-01-01T10:00:03Z  \n"
                  "    5 | TOOL_REQUEST  | agent   | Called db                  | 2026-01-01T10:00:04Z  \n"
                  "    6 | COMPLETED     | system  | Run completed successfully | 2026-01-01T10:00:05Z  \n");
    EXPECT_EQ(paths(), std::vector<std::string>{"GET /runs/r1/events"});

    answer("/runs/r1/events", eventsBody());
    expectSuccess(
        run({"runs", "events", "r1", "--type", "tool_request", "--limit", "0"}),
        "  SEQ |     TYPE     | ACTOR |                        DETAIL                        |         TIMESTAMP          \n"
        "------+--------------+-------+------------------------------------------------------+----------------------------\n"
        "    3 | TOOL_REQUEST | agent | Called weather forecast.read GET https://w.example/f | 2026-01-01T12:00:02+02:00  \n"
        "    5 | TOOL_REQUEST | agent | Called db                                            | 2026-01-01T10:00:04Z       \n");

    answer("/runs/r1/events", eventsBody());
    expectSuccess(run({"runs", "events", "r1", "--type", "user_message", "-o", "json"}),
                  R"([{"event_id":"e2","run_id":"r1","seq":2,"type":"USER_MESSAGE","actor":"alice",)"
                  R"("data":{"content":"hello"},"timestamp":"2026-01-01T10:00:01.5Z"}])"
                  "\n");

    for (const auto& [body, output, want] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {eventsBody(), "table", "No run events found.\n"},
             {"null", "table", "No run events found.\n"},
             {"null", "json", "[]\n"},
         }) {
        answer("/runs/r1/events", body);
        expectSuccess(run({"runs", "events", "r1", "--type", "TOOL_DENIED", "-o", output}), want);
    }
}

TEST_F(Runs, TimelineOfAnIdleRunAndOfEvents) {
    answer("/runs/r1", R"({"id":"r1","status":"RUNNING","created_at":"2026-01-01T09:00:00-05:00"})");
    answer("/runs/r1/events", "[]");
    expectSuccess(run({"runs", "timeline", "r1"}),
                  "  SEQ |  TYPE   |          DETAIL          |         TIMESTAMP          \n"
                  "------+---------+--------------------------+----------------------------\n"
                  "      | RUNNING | Run is currently RUNNING | 2026-01-01T09:00:00-05:00  \n");
    EXPECT_EQ(paths(), (std::vector<std::string>{"GET /runs/r1", "GET /runs/r1/events"}));

    // Events keep the order the service gave; the JSON form has run and timeline.
    answer("/runs/r1", R"({"id":"r1","status":"RUNNING"})");
    answer("/runs/r1/events", R"([
        {"seq":2,"type":"USER_MESSAGE","actor":"alice","data":{"content":"hello"},"timestamp":"2026-01-01T10:00:01.5Z"},
        {"seq":1,"type":"RUN_CREATED","timestamp":"2026-01-01T10:00:00Z"}])");
    expectSuccess(run({"runs", "timeline", "r1"}),
                  "  SEQ |     TYPE     |   DETAIL    |      TIMESTAMP        \n"
                  "------+--------------+-------------+-----------------------\n"
                  "    2 | USER_MESSAGE | hello       | 2026-01-01T10:00:01Z  \n"
                  "    1 | RUN_CREATED  | Run created | 2026-01-01T10:00:00Z  \n");

    answer("/runs/r1", R"({"id":"r1","status":"RUNNING"})");
    answer("/runs/r1/events", R"([{"seq":1,"type":"APPROVED","actor":"bob","data":{"note":"ok"},"timestamp":"2026-01-01T10:00:00Z"}])");
    expectSuccess(run({"runs", "timeline", "r1", "-o", "json"}),
                  R"({"run":{"id":"r1","conversation_id":"","agent_id":"","namespace":"","user_id":"","status":"RUNNING",)"
                  R"("created_at":"0001-01-01T00:00:00Z","updated_at":"0001-01-01T00:00:00Z"},)"
                  R"("timeline":[{"seq":1,"type":"APPROVED","actor":"bob","summary":"Approved by bob",)"
                  R"("timestamp":"2026-01-01T10:00:00Z","data":{"note":"ok"}}]})"
                  "\n");

    // The events are not asked for when the run request fails.
    sim.clearRequests();
    auto missing = run({"runs", "timeline", "nope"});
    expectFailure(missing, R"(API error (HTTP 404): {"error":"run \"nope\" not found"})");
    EXPECT_EQ(paths(), std::vector<std::string>{"GET /runs/nope"});
}

TEST_F(Runs, ExportIsIndentedInTextModeAndCompactInJSONMode) {
    const std::string runBody = R"({"id":"r1","status":"COMPLETED","updated_at":"2026-01-01T10:00:00Z"})";
    answer("/runs/r1", runBody);
    answer("/runs/r1/events", "[]");
    expectSuccess(run({"runs", "export", "r1"}),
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
                  "}\n");

    answer("/runs/r1", runBody);
    answer("/runs/r1/events", "null");
    expectSuccess(run({"runs", "export", "r1", "-o", "json"}),
                  R"({"run":{"id":"r1","conversation_id":"","agent_id":"","namespace":"","user_id":"","status":"COMPLETED",)"
                  R"("created_at":"0001-01-01T00:00:00Z","updated_at":"2026-01-01T10:00:00Z"},"events":null,)"
                  R"("timeline":[{"type":"COMPLETED","summary":"Run is currently COMPLETED","timestamp":"2026-01-01T10:00:00Z"}]})"
                  "\n");
}

TEST_F(Runs, ExportKeepsEventsAsReceivedWithEveryKindOfData) {
    answer("/runs/r1", R"({"id":"r1","status":"RUNNING"})");
    // Out of order, with nested values, nulls, extreme numbers and bytes that are not UTF-8.
    answer("/runs/r1/events",
           "[{\"seq\":2,\"type\":\"CUSTOM\",\"timestamp\":\"2026-01-01T10:00:00.000000001Z\","
           "\"data\":{\"z\":null,\"big\":1e300,\"tiny\":1e-7,\"mid\":2500000,\"n\":{\"b\":[true,null,\"<&>\"],\"a\":{}},"
           "\"bad\":\"x\xff\xfey\"}},"
           "{\"seq\":1,\"type\":\"X\",\"timestamp\":\"2026-01-01T10:00:00Z\",\"data\":{\"message\":\"" +
               std::string(116, 'a') + "\xc3\xa9" + std::string(10, 'b') + "\"}}]");
    // Bytes that are not UTF-8 were read as U+FFFD, which is then written as it is.
    const std::string data =
        "{\"bad\":\"x\xef\xbf\xbd\xef\xbf\xbdy\",\"big\":1e+300,\"mid\":2500000,"
        R"("n":{"a":{},"b":[true,null,"\u003c\u0026\u003e"]},"tiny":1e-7,"z":null})";
    auto r = run({"runs", "export", "r1", "-o", "json"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string message = std::string(116, 'a') + "\xc3\xa9" + std::string(10, 'b');
    const std::string events =
        R"("events":[{"event_id":"","run_id":"","seq":2,"type":"CUSTOM","data":)" + data +
        R"(,"timestamp":"2026-01-01T10:00:00.000000001Z"},{"event_id":"","run_id":"","seq":1,"type":"X",)"
        R"("data":{"message":")" + message + R"("},"timestamp":"2026-01-01T10:00:00Z"}])";
    EXPECT_NE(r.out.find(events), std::string::npos) << r.out;
    const std::string timeline =
        R"("timeline":[{"seq":2,"type":"CUSTOM","summary":"bad=x)" "\xef\xbf\xbd\xef\xbf\xbd"
        R"(y, big=1e+300, mid=2.5e+06, n=map[a:map[] b:[true \u003cnil\u003e \u003c\u0026\u003e]], tiny=1e-07, z=\u003cnil\u003e",)"
        R"("timestamp":"2026-01-01T10:00:00.000000001Z","data":)" + data +
        // The summary cut splits "é": the broken byte is written as an escaped U+FFFD.
        R"(},{"seq":1,"type":"X","summary":")" + std::string(116, 'a') + R"(\ufffd...",)"
        R"("timestamp":"2026-01-01T10:00:00Z","data":{"message":")" + message + R"("}}]})";
    EXPECT_NE(r.out.find(timeline), std::string::npos) << r.out;
}

TEST_F(Runs, SimulatorServesSeededRuns) {
    // Filters are applied by the service; the live run of billing-agent is still running.
    expectSuccess(run({"runs", "list", "--agent", "billing-agent", "--status", "FAILED"}),
                  "     ID    |     AGENT     | USER | STATUS |          UPDATED           \n"
                  "-----------+---------------+------+--------+----------------------------\n"
                  "  run-1002 | billing-agent | bob  | FAILED | 2026-03-02T09:16:45+02:00  \n");
    expectSuccess(run({"runs", "events", "run-1003"}), e2e::testdata("runs/run-1003-events.txt"));
}

}  // namespace
