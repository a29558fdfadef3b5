// The approval-connectors group against the simulator: connectors kept by
// the platform, tests that really call the connector's endpoint, the
// delivery defaults and the activity log; bad input stops before anything
// is written.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "expect.h"
#include "harness.h"
#include "sim_fixture.h"

namespace {

using e2e::answerOf;
using e2e::Json;
using e2e::expectFailure;
using e2e::expectSuccess;

// Each path checked or scripted in this group is built on this prefix: a connector is the prefix
// plus "/" and its id, while "/test", "/activity" and "/defaults" sit beside the ids.
const std::string kList = "/api/settings/approval-connectors";

// The tests count on a fresh simulator: the first connector created gets apc-0001, and some of
// them compare the whole request record without clearing it first.
class ApprovalConnectors : public e2e::SimulatorTest {
protected:
    // Reduces the recorded requests to "METHOD path" strings in the order they are listed, so that
    // one comparison proves both what was sent and that nothing else was. The query is left out
    // and has to be checked apart. Callers clear the record first when earlier commands in the
    // same test would otherwise show up.
    std::vector<std::string> methodsAndPaths() {
        std::vector<std::string> seen;
        for (const auto& r : sim.requests()) seen.push_back(r.method + " " + r.path);
        return seen;
    }

    // Applies a file and returns the new connector's id from the confirmation.
    std::string create(const std::string& fileName, const std::string& contents) {
        // A helper that returns a value cannot use ASSERT_*, which needs a void function, so a
        // failed apply is noted here and the test goes on with an empty id.
        auto r = run({"approval-connectors", "apply", "-f", cli.cwd.write(fileName, contents)});
        EXPECT_EQ(r.status, 0) << r.err;
        // The id is what stands between "ID: " at the start of a line and the next comma: "\nID:
        // apc-0001, type: webhook" gives apc-0001. Without a match m stays empty, so its size has
        // to be tested before group 1 is read.
        std::smatch m;
        EXPECT_TRUE(std::regex_search(r.out, m, std::regex("\nID: ([^,]+),"))) << r.out;
        return m.size() > 1 ? m[1].str() : "";
    }

    // Runs the words with "-o json" added and parses what comes out. The command has to exit with
    // 0, which also holds for a connector test whose report says failed. Parsing is told not to
    // throw: output that is not JSON gives a discarded value, and the caller's own expectations
    // then fail.
    Json jsonOf(const std::vector<std::string>& words) {
        std::vector<std::string> all = words;
        all.insert(all.end(), {"-o", "json"});
        auto r = run(all);
        EXPECT_EQ(r.status, 0) << r.err;
        return Json::parse(r.out, nullptr, false);
    }
};

// Every line of the test report's table, with durations replaced by "Nms"
// and the padding squeezed, so that changing timings do not matter.
std::string squeezed(std::string text) {
    // A cell without a duration holds only padding and shrinks to "| |", which is how the expected
    // rows write it; a cell with "12ms" becomes "| Nms |".
    text = std::regex_replace(text, std::regex("[0-9]+ms"), "Nms");
    text = std::regex_replace(text, std::regex(" +"), " ");
    return text;
}

// Matches only whole seconds with a "Z". A time with a fraction or a numeric offset is not
// replaced and so makes the comparison of the activity table fail.
const std::regex kRFC3339("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z");

// One connector is followed from creation to deletion, and each step builds on the state left by
// the one before, so the steps cannot be reordered or run alone.
TEST_F(ApprovalConnectors, LifecycleWithTestsDefaultsAndActivity) {
    expectSuccess(run({"approval-connectors", "list"}), "No approval connectors found.\n");
    // The hook lives on the simulator, so a connector test gets a real HTTP answer. As the steps
    // below show, it answers 200 while the Authorization header is sent and 401 once the header is
    // gone.
    const std::string hook = sim.url() + "/__sim/hooks/ops";
    const std::string file = cli.cwd.write("ops.yaml",
                                           "name: ops-hook\n"
                                           "type: webhook\n"
                                           "endpoint: " + hook + "\n"
                                           "headers:\n"
                                           "  Authorization: Bearer t0ken\n"
                                           "timeout_seconds: 5\n");
    // Drops what the list command above recorded, so that the indexes below start at the apply.
    sim.clearRequests();
    expectSuccess(run({"approval-connectors", "apply", "-f", file}),
                  "Approval connector \"ops-hook\" created.\nID: apc-0001, type: webhook, enabled: yes\n");
    auto requests = sim.requests();
    // Apply first reads the list to find out whether the connector exists, then creates it. The
    // size is asserted, not just expected, because the lines below index into the vector.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method + " " + requests[0].path, "GET " + kList);
    EXPECT_EQ(requests[1].method + " " + requests[1].path, "POST " + kList);
    // The body is compared as text, so key order counts too. The file says nothing about
    // "enabled", and the key is left out of the body, yet the confirmation reports the connector
    // as enabled.
    EXPECT_EQ(requests[1].body, R"({"name":"ops-hook","type":"webhook","endpoint":")" + hook +
                                    R"(","headers":{"Authorization":"Bearer t0ken"},"timeout_seconds":5})");

    // The two times differ from run to run, so the output is checked in pieces: a fixed head up to
    // "Created:", a fixed tail with the headers, and a pattern for the update time.
    auto shown = run({"approval-connectors", "get", "apc-0001"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_TRUE(shown.out.starts_with("ID:         apc-0001\n"
                                      "Name:       ops-hook\n"
                                      "Type:       webhook\n"
                                      "Endpoint:   " + hook + "\n"
                                      "Enabled:    yes\n"
                                      "Timeout:    5s\n"
                                      "Created:    "))
        << shown.out;
    EXPECT_TRUE(shown.out.ends_with("\n\nHeaders:\n  Authorization: Bearer t0ken\n")) << shown.out;
    // 20 is the length of a time in whole seconds such as 2000-01-01T00:00:00Z: 10 for the date, 1
    // for the T, 8 for the clock and 1 for the Z.
    EXPECT_TRUE(std::regex_search(shown.out, std::regex("Updated:    [0-9T:Z-]{20}\n"))) << shown.out;

    // The test replays the stored configuration to the platform, which calls
    // the endpoint with the connector's headers.
    sim.clearRequests();
    auto tested = run({"approval-connectors", "test", "apc-0001"});
    ASSERT_EQ(tested.status, 0) << tested.err;
    EXPECT_TRUE(tested.out.starts_with("Connector:  ops-hook\nType:       webhook\nEndpoint:   " + hook +
                                       "\nStatus:     passed\n\n"))
        << tested.out;
    // These three rows have an empty duration cell. The rows are looked up one by one, so this
    // loop does not check their order.
    for (const std::string row : {" Configuration valid | passed | | type webhook \n",
                                  " Authentication accepted | passed | | endpoint answered HTTP 200 \n",
                                  " Test approval delivered | passed | | endpoint answered HTTP 200 \n"})
        EXPECT_NE(squeezed(tested.out).find(row), std::string::npos) << row << tested.out;
    // The duration may be shown or left blank here, and the optional parts accept both "| Nms |
    // endpoint" and "| | endpoint". The bars are escaped because a bare one means "or" in a
    // regular expression.
    EXPECT_TRUE(std::regex_search(squeezed(tested.out),
                                  std::regex(" Endpoint reachable \\| passed \\| (Nms)? ?\\| endpoint answered HTTP 200 \n")))
        << tested.out;
    // The command fetches the connector and then posts its configuration to a path without an id.
    // The simulator's own call to the hook is not in the record, unlike the call to /hooks/five in
    // a later test.
    EXPECT_EQ(methodsAndPaths(), (std::vector<std::string>{"GET " + kList + "/apc-0001", "POST " + kList + "/test"}));
    // This is the body of the create request without the name: the platform is handed everything
    // it needs for the call, headers included, and not a reference to the connector.
    EXPECT_EQ(sim.requests()[1].body, R"({"type":"webhook","endpoint":")" + hook +
                                          R"(","headers":{"Authorization":"Bearer t0ken"},"timeout_seconds":5})");

    // Switched off, without headers and with the default time-out: the
    // endpoint now refuses the test for want of credentials.
    const std::string update = cli.cwd.write("update.json",
                                             R"({"id":"apc-0001","enabled":false,"timeout_seconds":0,"headers":{}})");
    sim.clearRequests();
    expectSuccess(run({"approval-connectors", "apply", "-f", update}),
                  "Approval connector \"ops-hook\" updated.\nID: apc-0001, type: webhook, enabled: no\n");
    EXPECT_EQ(methodsAndPaths(), (std::vector<std::string>{"GET " + kList, "PATCH " + kList + "/apc-0001"}));
    // The id travels in the path and not in the body, and the name is not sent because the file
    // does not mention it.
    EXPECT_EQ(sim.requests()[1].body, R"({"headers":{},"enabled":false,"timeout_seconds":0})");
    // Reads the connector back to show that the empty headers replaced the old ones instead of
    // being merged into them, and that the name survived an update that left it out.
    auto stored = jsonOf({"approval-connectors", "get", "apc-0001"});
    EXPECT_EQ(stored["enabled"], false);
    EXPECT_EQ(stored["timeout_seconds"], 0);
    EXPECT_EQ(stored["headers"], Json::object());
    EXPECT_EQ(stored["name"], "ops-hook");

    // With no Authorization header the hook answers 401, so the third check fails and the fourth
    // is skipped. The command itself still exits with 0, which jsonOf checks: a failed report is a
    // result, not an error of the command.
    auto refused = jsonOf({"approval-connectors", "test", "apc-0001"});
    EXPECT_EQ(refused["status"], "failed");
    ASSERT_EQ(refused["checks"].size(), 4u);
    EXPECT_EQ(refused["checks"][2]["status"], "failed");
    EXPECT_EQ(refused["checks"][2]["message"], "endpoint answered HTTP 401");
    EXPECT_EQ(refused["checks"][3]["status"], "skipped");

    // Both tests are in the activity log, newest first.
    auto activity = run({"approval-connectors", "activity"});
    ASSERT_EQ(activity.status, 0) << activity.err;
    // Times vary; each is whole seconds in UTC, as long as this one.
    EXPECT_EQ(std::regex_replace(activity.out, kRFC3339, "2000-01-01T00:00:00Z"),
              "       TIMESTAMP       |     EVENT      | CONNECTOR | REQUEST | RESULT |                 MESSAGE                  \n"
              "-----------------------+----------------+-----------+---------+--------+------------------------------------------\n"
              "  2000-01-01T00:00:00Z | connector.test | ops-hook  |         |    401 | test failed: endpoint answered HTTP 401  \n"
              "  2000-01-01T00:00:00Z | connector.test | ops-hook  |         |    200 | test passed                              \n");
    // Without --limit the command asks for 50 entries. That is visible only in the query, which
    // methodsAndPaths leaves out.
    EXPECT_EQ(sim.requests().back().query, "limit=50");
    // A limit of 1 keeps the newest entry, the refused test with its 401, and not the earlier one
    // that passed.
    auto latest = jsonOf({"approval-connectors", "activity", "--limit", "1"});
    ASSERT_EQ(latest.size(), 1u);
    EXPECT_EQ(latest[0]["connector_id"], "apc-0001");
    EXPECT_EQ(latest[0]["status_code"], 401);

    // The confirmation of a deletion names the connector by the id given, not by its name.
    // Afterwards both get and a second delete end in the platform's 404, whose body is shown as it
    // came.
    expectSuccess(run({"approval-connectors", "delete", "apc-0001"}), "Approval connector \"apc-0001\" deleted.\n");
    expectSuccess(run({"approval-connectors", "list"}), "No approval connectors found.\n");
    expectFailure(run({"approval-connectors", "get", "apc-0001"}),
                  R"(API error (HTTP 404): {"error":"approval connector \"apc-0001\" not found"})");
    expectFailure(run({"approval-connectors", "delete", "apc-0001"}),
                  R"(API error (HTTP 404): {"error":"approval connector \"apc-0001\" not found"})");
}

TEST_F(ApprovalConnectors, ListShowsEveryConnector) {
    // No type is given, and the table below shows webhook. Nothing has to listen at the endpoint,
    // since apply only reads the list and posts.
    create("a.yaml", "name: alpha\nendpoint: http://127.0.0.1:1/a\ntimeout_seconds: 30\n");
    // The counterpart of alpha: another type, switched off, and no time-out, which the table shows
    // as 0s.
    create("b.json", R"({"name":"beta","type":"slack","endpoint":"https://hooks.example/b","enabled":false,)"
                     R"("slack_security_mode":"signing_secret"})");
    expectSuccess(run({"approval-connectors", "list"}),
                  "     ID    | NAME  |  TYPE   | ENABLED | TIMEOUT |        ENDPOINT          \n"
                  "-----------+-------+---------+---------+---------+--------------------------\n"
                  "  apc-0001 | alpha | webhook | yes     | 30s     | http://127.0.0.1:1/a     \n"
                  "  apc-0002 | beta  | slack   | no      | 0s      | https://hooks.example/b  \n");
    // The security mode has no column in the table, so only the JSON output can show that it was
    // kept.
    auto r = run({"approval-connectors", "list", "-o", "json"});
    ASSERT_EQ(r.status, 0);
    auto list = Json::parse(r.out);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1]["slack_security_mode"], "signing_secret");
    // The context export sees the same connectors.
    auto exported = jsonOf({"context", "export"});
    // Searching the dumped text for the id keeps this check independent of where the export puts
    // its connectors.
    EXPECT_NE(exported.dump().find("apc-0002"), std::string::npos) << exported.dump();
}

TEST_F(ApprovalConnectors, TestReportsFailuresOfTheEndpoint) {
    // The endpoint is a path of the simulator itself, so its answers can be scripted.
    const std::string id = create("h.yaml", "name: five\nendpoint: " + sim.url() + "/hooks/five\n"
                                            "headers: {X-Token: abc}\ntimeout_seconds: 5\n");
    sim.clearRequests();
    // The answer has to be queued before the command runs, because the simulator calls the
    // endpoint while it is handling the test request.
    sim.enqueue(answerOf("POST", "/hooks/five", "boom", 500));
    auto failed = jsonOf({"approval-connectors", "test", id});
    EXPECT_EQ(failed["status"], "failed");
    // A 500 still proves that something answered, so the second check passes and only the
    // delivery, the last check, reports the failure.
    EXPECT_EQ(failed["checks"][1]["status"], "passed");
    EXPECT_EQ(failed["checks"][3]["message"], "endpoint answered HTTP 500");
    auto requests = sim.requests();
    // The three requests are the fetch of the connector, the test request and the simulator's call
    // to the endpoint, which is recorded because it arrives at the same server. The last one must
    // carry the connector's own header.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].method + " " + requests[2].path, "POST /hooks/five");
    EXPECT_EQ(requests[2].header("x-token"), "abc");

    // The status of 200 does not help here: the connection closes before the answer is complete,
    // and that counts as a failed test. The command still exits with 0 because it got a report to
    // show.
    auto dropped = answerOf("POST", "/hooks/five", "", 200);
    dropped.closeConnection = true;
    sim.enqueue(dropped);
    auto closed = run({"approval-connectors", "test", id});
    ASSERT_EQ(closed.status, 0) << closed.err;
    EXPECT_NE(closed.out.find("Status:     failed\n"), std::string::npos) << closed.out;
    EXPECT_NE(closed.out.find("the connection closed before a complete answer"), std::string::npos) << closed.out;

    // An endpoint elsewhere is reported failed with the reason, without traffic.
    const std::string far = create("far.yaml", "name: far\nendpoint: https://hooks.example.com/x\n");
    auto report = jsonOf({"approval-connectors", "test", far});
    EXPECT_EQ(report["status"], "failed");
    EXPECT_EQ(report["checks"][1]["message"], "the simulator calls only plain http endpoints on 127.0.0.1");
    // This endpoint is plain http, unlike the one before, so the only reason left for refusing it
    // is its host.
    const std::string other = create("other.yaml", "name: other\nendpoint: http://10.1.2.3:8080/x\n");
    report = jsonOf({"approval-connectors", "test", other});
    EXPECT_EQ(report["checks"][1]["message"],
              "host \"10.1.2.3\" is not reachable from the simulator (only 127.0.0.1 is called)");
    EXPECT_EQ(report["checks"][2]["status"], "skipped");

    auto log = jsonOf({"approval-connectors", "activity"});
    // Four tests ran above: the 500, the dropped connection, "far" and "other". The log lists the
    // newest first, so "other" is entry 0 and the 500 is entry 3. Endpoints that were never called
    // are logged as well.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0]["connector_name"], "other");
    EXPECT_EQ(log[3]["message"], "test failed: endpoint answered HTTP 500");
}

TEST_F(ApprovalConnectors, Defaults) {
    // The settings carry over from one command to the next within this test, so the later
    // expectations depend on the earlier set commands.
    const std::string initial =
        "Delivery mode:   first_success\nFallback to UI:  yes\nTimeout:         30s\nAllowed timeout: 5s-300s\n";
    expectSuccess(run({"approval-connectors", "defaults", "get"}), initial);
    sim.clearRequests();
    expectSuccess(run({"approval-connectors", "defaults", "set", "--fallback-to-ui=false", "--timeout-seconds", "45"}),
                  "Approval connector defaults updated.\n\n"
                  "Delivery mode:   first_success\nFallback to UI:  no\nTimeout:         45s\nAllowed timeout: 5s-300s\n");
    // A single PUT is sent with just the two flags given and no GET before it. The delivery mode
    // in the confirmation is therefore nothing the CLI sent.
    ASSERT_EQ(sim.requests().size(), 1u);
    EXPECT_EQ(sim.requests()[0].method, "PUT");
    EXPECT_EQ(sim.requests()[0].body, R"({"default_fallback_to_ui":false,"default_timeout_seconds":45})");
    // The spaces around the mode do not reach the stored value. The fallback and the 45 seconds
    // are still those of the previous command, so setting one value leaves the others alone.
    expectSuccess(run({"approval-connectors", "defaults", "set", "--delivery-mode", " all ", "-o", "json"}),
                  R"({"default_delivery_mode":"all","default_fallback_to_ui":false,"default_timeout_seconds":45,)"
                  R"("max_timeout_seconds":300,"min_timeout_seconds":5})"
                  "\n");
    // The platform checks the values; the CLI sends them as given.
    expectFailure(run({"approval-connectors", "defaults", "set", "--timeout-seconds=0"}),
                  R"(API error (HTTP 400): {"error":"default_timeout_seconds must be between 5 and 300"})");
    expectFailure(run({"approval-connectors", "defaults", "set", "--delivery-mode", ""}),
                  R"(API error (HTTP 400): {"error":"default_delivery_mode must be first_success or all"})");
    EXPECT_EQ(sim.requests().back().body, R"({"default_delivery_mode":""})");
    sim.clearRequests();
    // With no flag at all there is nothing to update, and the CLI stops by itself. The record was
    // cleared just above so that its emptiness speaks for this command alone.
    expectFailure(run({"approval-connectors", "defaults", "set"}),
                  "set at least one flag: --delivery-mode, --fallback-to-ui, or --timeout-seconds");
    EXPECT_TRUE(sim.requests().empty());
    auto help = run({"approval-connectors", "defaults"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("View or update default approval connector delivery settings")) << help.out;
}

TEST_F(ApprovalConnectors, BadFilesSendNothing) {
    // Each case is written to a file and applied, and the message must come out in full. The line
    // numbers in the YAML messages count from 1 within the contents given.
    struct Case {
        std::string file;
        std::string contents;
        std::string message;  // "%s" stands for the file's path
    };
    // The value of header "a" is 3 << 20 = 3,145,728 characters long, and the wrong type comes
    // only after it, in header "b". The expected message can thus appear only if the file is read
    // beyond its first three megabytes.
    std::string huge = R"({"name":"big","endpoint":"http://x","headers":{"a":")";
    huge += std::string(3 << 20, 'x');
    huge += R"(","b":[1]}})";
    const std::vector<Case> cases = {
        {"empty.yaml", "\n \n", "failed to decode \"%s\": structured document is empty"},
        {"garbage.txt", "{ [ nope", "failed to decode \"%s\": unsupported structured document format \".txt\""},
        {"broken.json", R"({"name": "x",)", "failed to decode \"%s\": unexpected end of JSON input"},
        {"list.yaml", "- name: x\n",
         "failed to decode \"%s\": yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into "
         "commands.cliApprovalConnectorApplyRequest"},
        {"textlist.yaml", "name: [a, b]\nendpoint: http://x\n",
         "failed to decode \"%s\": yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into string"},
        {"numberbool.json", R"({"name":"x","enabled":1})",
         "failed to decode \"%s\": json: cannot unmarshal number into Go struct field "
         "cliApprovalConnectorApplyRequest.enabled of type bool"},
        {"numberbool.yaml", "name: x\nenabled: 1\n",
         "failed to decode \"%s\": yaml: unmarshal errors:\n  line 2: cannot unmarshal !!int `1` into bool"},
        {"headerkey.yaml", "name: x\nheaders:\n  ? [a, b]\n  : v\n",
         "failed to decode \"%s\": yaml: unmarshal errors:\n  line 3: cannot unmarshal !!seq into string"},
        {"dupkey.yaml", "name: x\nname: y\n",
         "failed to decode \"%s\": yaml: unmarshal errors:\n  line 2: mapping key \"name\" already defined at line 1"},
        {"anon.yaml", "endpoint: http://x\nfoo: bar\n", "connector file must include either id or name"},
        {"huge.json", huge,
         "failed to decode \"%s\": json: cannot unmarshal array into Go struct field "
         "cliApprovalConnectorApplyRequest.headers of type string"},
    };
    for (const auto& c : cases) {
        // Names the file in the output of a failed check, since all cases share the same lines
        // below.
        SCOPED_TRACE(c.file);
        const std::string path = cli.cwd.write(c.file, c.contents);
        std::string message = c.message;
        // The path is known only once the file is written. One message, for the file with neither
        // id nor name, has no "%s" because that file decodes well and fails a later check; it is
        // used unchanged.
        if (auto at = message.find("%s"); at != std::string::npos) message.replace(at, 2, path);
        expectFailure(run({"approval-connectors", "apply", "-f", path}), message);
    }
    expectFailure(run({"approval-connectors", "apply"}), "--file is required");
    // Nothing clears the record in this test, so this one check covers every case of the loop and
    // the apply without a file.
    EXPECT_TRUE(sim.requests().empty());
}

TEST_F(ApprovalConnectors, FileReadingsThatSucceed) {
    // Only the first YAML document counts; unknown keys and keys that are
    // not text are left out (the platform refuses fields it does not know).
    const std::string id = create("docs.yaml",
                                  "name: first\nendpoint: http://127.0.0.1:1/x\nunknown: 1\n7: seven\n"
                                  "headers: {1: one}\n---\nname: second\n");
    EXPECT_EQ(id, "apc-0001");
    // The record needs no clearing, as the create above is the first command of the test: one
    // lookup and one POST.
    auto requests = sim.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The number 1 used as a header key is kept and becomes the text "1", while the number 7 used
    // as a key of the connector itself is dropped.
    EXPECT_EQ(requests[1].body, R"({"name":"first","endpoint":"http://127.0.0.1:1/x","headers":{"1":"one"}})");

    // A large file: many headers go through whole.
    std::string big = R"({"NAME":"big","Endpoint":"http://127.0.0.1:1/big","headers":{)";
    // 5000 headers with values of 200 characters make about 1.05 million bytes. The comma is left
    // out before the first entry. The second pair of parentheses is needed: it builds a
    // std::string first, where the bare expression would try to add two char pointers and not
    // compile.
    for (int i = 0; i < 5000; ++i) big += (i ? "," : "") + ("\"h" + std::to_string(i) + "\":\"" + std::string(200, 'v') + "\"");
    big += "}}";
    const std::string bigID = create("big.json", big);
    auto stored = jsonOf({"approval-connectors", "get", bigID});
    EXPECT_EQ(stored["headers"].size(), 5000u);
    // The file spells the key "NAME", so this also shows that JSON keys are matched without regard
    // to letter case.
    EXPECT_EQ(stored["name"], "big");
}

TEST_F(ApprovalConnectors, TargetsAndDuplicateNames) {
    const std::string a = create("a.yaml", "name: shared\nendpoint: http://127.0.0.1:1/a\n");
    const std::string b = create("b.yaml", "name: other\nendpoint: http://127.0.0.1:1/b\n");
    // A name differing only in letter case is another connector.
    const std::string c = create("c.yaml", "name: Shared\nendpoint: http://127.0.0.1:1/c\n");
    // If the lookup ignored letter case, the third file would have updated the first connector and
    // printed its id.
    EXPECT_NE(c, a);
    // Renaming by id makes two connectors share a name.
    expectSuccess(run({"approval-connectors", "apply", "-f", cli.cwd.write("rename.yaml", "id: " + b + "\nname: shared\n")}),
                  "Approval connector \"shared\" updated.\nID: " + b + ", type: webhook, enabled: yes\n");
    sim.clearRequests();
    // The name now fits two connectors and the file gives no id to choose between them. The
    // command refuses after the lookup and patches neither.
    expectFailure(run({"approval-connectors", "apply", "-f", cli.cwd.write("byname.yaml", "name: shared\nenabled: false\n")}),
                  "multiple approval connectors share the name \"shared\"; use an id in the file instead");
    EXPECT_EQ(methodsAndPaths(), std::vector<std::string>{"GET " + kList});
    // An id of an existing connector wins over the shared name.
    sim.clearRequests();
    expectSuccess(run({"approval-connectors", "apply", "-f",
                       cli.cwd.write("byid.yaml", "id: " + a + "\nname: shared\nenabled: false\n")}),
                  "Approval connector \"shared\" updated.\nID: " + a + ", type: webhook, enabled: no\n");
    EXPECT_EQ(methodsAndPaths(), (std::vector<std::string>{"GET " + kList, "PATCH " + kList + "/" + a}));
    // An unknown id without a name cannot create.
    sim.clearRequests();
    // Both failures below come after a lookup, as the two GETs at the end show: only the list
    // tells whether a file with few fields is a valid update or an incomplete new connector.
    expectFailure(run({"approval-connectors", "apply", "-f", cli.cwd.write("ghost.yaml", "id: ghost\n")}),
                  "connector name is required when creating a connector");
    expectFailure(run({"approval-connectors", "apply", "-f", cli.cwd.write("new.yaml", "name: fresh\n")}),
                  "connector endpoint is required when creating a connector");
    EXPECT_EQ(methodsAndPaths(), (std::vector<std::string>{"GET " + kList, "GET " + kList}));
}

TEST_F(ApprovalConnectors, BadAnswersAndFailedLookups) {
    // This file would create a connector if its lookup worked. The four lookups that follow fail
    // in different ways: an HTTP error, a dropped connection, an object in place of an array, and
    // a month 13.
    const std::string file = cli.cwd.write("ok.yaml", "name: ok\nendpoint: http://127.0.0.1:1/ok\n");
    sim.enqueue(answerOf("GET", kList, "boom", 500));
    expectFailure(run({"approval-connectors", "apply", "-f", file}), "API error (HTTP 500): boom");
    auto dropped = answerOf("GET", kList, "", 200);
    dropped.closeConnection = true;
    sim.enqueue(dropped);
    auto r = run({"approval-connectors", "apply", "-f", file});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("Error: failed to read response: ")) << r.err;
    sim.enqueue(answerOf("GET", kList, R"({"connectors":[]})"));
    expectFailure(run({"approval-connectors", "apply", "-f", file}),
                  "failed to parse response: json: cannot unmarshal object into Go value of type "
                  "[]commands.cliApprovalConnector");
    sim.enqueue(answerOf("GET", kList, R"([{"id":"x","name":"ok","updated_at":"2026-13-01T00:00:00Z"}])"));
    expectFailure(run({"approval-connectors", "apply", "-f", file}),
                  "failed to parse response: parsing time \"2026-13-01T00:00:00Z\": month out of range");
    // Four lookups and not one POST: a lookup that failed must not pass for "no such connector",
    // or apply would create a duplicate.
    EXPECT_EQ(methodsAndPaths(), std::vector<std::string>(4, "GET " + kList));

    // A connector whose stored answer is unreadable is not tested.
    sim.clearRequests();
    sim.enqueue(answerOf("GET", kList + "/c1", R"({"id":"c1","created_at":"yesterday"})"));
    expectFailure(run({"approval-connectors", "test", "c1"}),
                  "failed to parse connector response: parsing time \"yesterday\" as "
                  "\"2006-01-02T15:04:05Z07:00\": cannot parse \"yesterday\" as \"2006\"");
    // The command stops after the fetch, so no configuration is posted for testing.
    EXPECT_EQ(methodsAndPaths(), std::vector<std::string>{"GET " + kList + "/c1"});
    sim.enqueue(answerOf("GET", kList + "/activity", R"([{"event":"x","timestamp":"1 May 2026"}])"));
    expectFailure(run({"approval-connectors", "activity"}),
                  "failed to parse response: parsing time \"1 May 2026\" as "
                  "\"2006-01-02T15:04:05Z07:00\": cannot parse \"1 May 2026\" as \"2006\"");
    sim.enqueue(answerOf("GET", kList + "/defaults", R"({"default_fallback_to_ui":"yes"})"));
    expectFailure(run({"approval-connectors", "defaults", "get"}),
                  "failed to parse response: json: cannot unmarshal string into Go struct field "
                  "cliApprovalConnectorDefaultsResponse.default_fallback_to_ui of type bool");
}

TEST_F(ApprovalConnectors, JoinsHelpSuggestionsAndCompletion) {
    auto help = run({"--help"});
    EXPECT_NE(help.out.find("\n  approval-connectors Manage approval delivery connectors and defaults\n"),
              std::string::npos)
        << help.out;
    // One letter is missing, which is close enough for a suggestion. The error output is compared
    // whole, including the tab before the suggested name.
    auto typo = run({"approval-conectors"});
    EXPECT_EQ(typo.status, 1);
    EXPECT_EQ(typo.err, "Error: unknown command \"approval-conectors\" for \"velkarion\"\n\nDid you mean this?\n"
                        "\tapproval-connectors\n\nRun 'velkarion --help' for usage.\n");
    // Each line is a subcommand, a tab and its short description, in alphabetical order. The
    // closing ":4" line belongs to the output and is compared with it.
    expectSuccess(run({"__complete", "approval-connectors", ""}),
                  "activity\tShow recent approval connector activity\n"
                  "apply\tCreate or update an approval connector from YAML or JSON\n"
                  "defaults\tView or update default approval connector delivery settings\n"
                  "delete\tDelete an approval connector\n"
                  "get\tGet a single approval connector\n"
                  "list\tList approval connectors in the current workspace\n"
                  "test\tTest an approval connector by replaying its current configuration\n:4\n");
    expectSuccess(run({"__complete", "approval-connectors", "defaults", ""}),
                  "get\tShow default approval connector settings\nset\tUpdate default approval connector settings\n:4\n");
    auto group = run({"approval-connectors"});
    EXPECT_EQ(group.status, 0);
    EXPECT_TRUE(group.out.starts_with("Manage approval delivery connectors and defaults\n\nUsage:\n"
                                      "  velkarion approval-connectors [command]\n"))
        << group.out;
    // Wrong argument counts are caught before any request. The list command takes no arguments at
    // all and reports a stray word as an unknown command instead.
    expectFailure(run({"approval-connectors", "get", "a", "b"}), "accepts 1 arg(s), received 2");
    expectFailure(run({"approval-connectors", "test"}), "accepts 1 arg(s), received 0");
    expectFailure(run({"approval-connectors", "list", "x"}),
                  "unknown command \"x\" for \"velkarion approval-connectors list\"");
    // Help, suggestions, completion and argument errors must all work without the platform, so the
    // record of the whole test has to be empty.
    EXPECT_TRUE(sim.requests().empty());
}

}  // namespace
