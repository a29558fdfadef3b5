// Access-request approvals against the simulator: a governed run waits on
// its access request, the decision travels as the contract says, and the run
// goes on (completed after an approval, failed after a rejection).
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "expect.h"
#include "harness.h"
#include "sim_fixture.h"

namespace {

using e2e::answerOf;
using e2e::expectFailure;
using e2e::expectSuccess;
using e2e::Json;

// The helpers read state through the CLI itself, and each such call adds its own requests to the
// record. Tests that check the record therefore take or compare it before they call a helper.
class Approvals : public e2e::SimulatorTest {
protected:
    std::vector<std::string> requestLines() {
        std::vector<std::string> seen;
        for (const auto& r : sim.requests()) seen.push_back(r.method + " " + r.path);
        return seen;
    }
    // Parsing may throw here: output that is not JSON ends the test as a failure at once.
    Json runJSON(const std::string& id) {
        auto r = run({"runs", "get", id, "-o", "json"});
        EXPECT_EQ(r.status, 0) << r.err;
        return Json::parse(r.out);
    }
    // Gives the whole list. The tests read element 0, which is the seeded req-1, the only request
    // there is.
    Json requestsJSON() {
        auto r = run({"approvals", "list", "-o", "json"});
        EXPECT_EQ(r.status, 0) << r.err;
        return Json::parse(r.out);
    }
    // runs wait until the run finishes; gives its first line.
    std::string waitFor(const std::string& id) {
        // The short interval keeps the test quick and the time-out bounds it. The exit status is 0
        // for a run that ends in FAILED as well, so the outcome has to be read from the line
        // returned.
        auto r = run({"runs", "wait", id, "--interval", "100ms", "--timeout", "20s"});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out.substr(0, r.out.find('\n'));
    }
    // The type and detail columns of runs events, one "TYPE: detail" per event.
    std::vector<std::string> eventSummaries(const std::string& id) {
        auto r = run({"runs", "events", id});
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> out;
        // The inner find gives the end of the header and the outer one the end of the rule. With
        // "H\nR\nrow" they are 1 and 3, so the rows start at 4.
        size_t start = r.out.find('\n', r.out.find('\n') + 1) + 1;  // past the header and the rule
        while (start < r.out.size()) {
            const size_t end = r.out.find('\n', start);
            const std::string line = r.out.substr(start, end - start);
            std::vector<std::string> cells;
            // Cuts the line at each bar; the last cell has no bar after it and takes the rest of
            // the line.
            for (size_t from = 0;;) {
                const size_t bar = line.find('|', from);
                std::string cell = line.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
                // A blank cell ends up empty: no first character is found, so the erase removes
                // everything, and the next line then has nothing left to cut.
                cell.erase(0, cell.find_first_not_of(' '));
                cell.erase(cell.find_last_not_of(' ') + 1);
                cells.push_back(cell);
                if (bar == std::string::npos) break;
                from = bar + 1;
            }
            // A row has five columns. A line with any other number, for instance because its
            // detail holds a bar, is left out, and the comparison with the expected list then
            // fails.
            if (cells.size() == 5) out.push_back(cells[1] + ": " + cells[3]);
            start = end + 1;
        }
        return out;
    }
};

// What the seeded run has logged by the time it waits. A decision only adds events after these, so
// the same list serves before the decision and as the start of what is expected after it.
const std::vector<std::string> kOpening = {
    "RUN_CREATED: Run created",
    "USER_MESSAGE: Look up the refund for order 1042",
    "INVOKE_REQUESTED: Agent invocation requested",
    "TOOL_REQUEST: Called echo-tool refunds.read POST https://echo.velkarion.local/refunds/1042",
    "APPROVAL_REQUIRED: Approval required for echo-tool (refunds.read)",
};

// A time as a typed record re-encodes it: trailing zeros of the fraction
// dropped, and the point too when nothing is left of it.
std::string withoutTrailingZeros(std::string time) {
    // For "2026-03-01T10:00:00.120Z" the point is at 19 and the zone at 23; the end moves back to
    // 22 and one zero is erased, leaving ".12Z". For ".000Z" it moves back to 20, right behind the
    // point, so the point goes too.
    const size_t point = time.find('.');
    if (point == std::string::npos) return time;
    // The search starts at the point because the dashes of the date would match otherwise.
    const size_t zone = time.find_first_of("Z+-", point);
    size_t end = zone;
    while (end > point + 1 && time[end - 1] == '0') --end;
    if (end == point + 1) end = point;
    return time.erase(end, zone - end);
}

std::vector<std::string> opening(std::vector<std::string> rest) {
    // Copies the shared list before adding to it, so kOpening stays as it is for the other tests.
    std::vector<std::string> all = kOpening;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
}

TEST_F(Approvals, ApprovingLetsTheWaitingRunComplete) {
    // The seeded governed run waits on the request it opened.
    Json waiting = runJSON("run-approval-1");
    EXPECT_EQ(waiting["status"], "WAITING_APPROVAL");
    // The run names the access request it is blocked on, which ties it to the req-1 decided below.
    EXPECT_EQ(waiting["blocked_action_id"], "req-1");
    EXPECT_EQ(eventSummaries("run-approval-1"), kOpening);

    Json requests = requestsJSON();
    ASSERT_EQ(requests.size(), 1u);
    const std::string created = requests[0]["created_at"];
    EXPECT_EQ(requests[0]["run_id"], "run-approval-1");
    // The request keeps its time as it was sent, while the run's time has been re-encoded, so the
    // zeros are trimmed before the two are compared.
    EXPECT_EQ(withoutTrailingZeros(created), waiting["created_at"]);
    // The rule under CREATED is 27 wide: one space, the time and two spaces. The header thus fits
    // only a time of 24 characters, with three digits of fraction, and the time is printed with
    // its zeros.
    expectSuccess(run({"approvals", "list"}),
                  "   ID   |    AGENT    |   TOOL    | STATUS  |         CREATED           \n"
                  "--------+-------------+-----------+---------+---------------------------\n"
                  "  req-1 | support-bot | echo-tool | pending | " + created + "  \n");

    sim.clearRequests();
    expectSuccess(run({"approvals", "approve", "req-1"}), "Access request \"req-1\" approved.\n");
    auto sent = sim.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method + " " + sent[0].path, "POST /governance/requests/req-1/approve");
    // An approval without flags still has a body, the JSON literal null, and a content type to go
    // with it. A rejection sends neither.
    EXPECT_EQ(sent[0].body, "null");
    EXPECT_EQ(sent[0].header("content-type"), "application/json");

    // Waiting comes first because the run goes on after the decision was confirmed; reading the
    // events at once could find the list still growing.
    EXPECT_EQ(waitFor("run-approval-1"), "Run \"run-approval-1\" reached terminal status COMPLETED.");
    EXPECT_EQ(eventSummaries("run-approval-1"),
              opening({"APPROVED: Approval granted", "RESUMED: Run resumed after external decision",
                       "TOOL_RESPONSE: echo-tool returned HTTP 200", "AGENT_MESSAGE: Refund 1042 was issued on March 3.",
                       "COMPLETED: Run completed successfully"}));
    EXPECT_EQ(requestsJSON()[0]["status"], "approved");

    // A decided request takes no second decision.
    expectFailure(run({"approvals", "approve", "req-1"}),
                  R"(API error (HTTP 409): {"error":"access request \"req-1\" is not pending"})");
    // The first decision is final: an approved request cannot be rejected later either.
    expectFailure(run({"approvals", "reject", "req-1"}),
                  R"(API error (HTTP 409): {"error":"access request \"req-1\" is not pending"})");
}

TEST_F(Approvals, RejectingFailsTheWaitingRun) {
    sim.clearRequests();
    // The JSON flag makes no difference here, as the confirmation stays the same plain line.
    expectSuccess(run({"approvals", "reject", "req-1", "-o", "json"}), "Access request \"req-1\" rejected.\n");
    auto sent = sim.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method + " " + sent[0].path, "POST /governance/requests/req-1/reject");
    // The recorded body is optional, and a missing body and an empty one are both accepted.
    EXPECT_EQ(sent[0].body.value_or(""), "");
    EXPECT_FALSE(sent[0].hasHeader("content-type"));

    EXPECT_EQ(waitFor("run-approval-1"), "Run \"run-approval-1\" reached terminal status FAILED.");
    // After a rejection the run is not resumed and the tool gives no response; the two events end
    // it.
    EXPECT_EQ(eventSummaries("run-approval-1"),
              opening({"REJECTED: Approval rejected", "FAILED: access to echo-tool was rejected"}));
    EXPECT_EQ(requestsJSON()[0]["status"], "rejected");
    expectFailure(run({"approvals", "reject", "req-9"}),
                  R"(API error (HTTP 404): {"error":"access request \"req-9\" not found"})");
}

TEST_F(Approvals, ScopesOnTheWire) {
    struct Case {
        std::vector<std::string> flags;
        std::string body;  // as sent
        std::string line;
    };
    // A duration alone means a time window, and "window" and "ttl" both travel as agent_user_ttl.
    // Scopes are trimmed and matched in any letter case, and a blank duration counts as none.
    const std::vector<Case> cases = {
        {{"--duration", " 4h "}, R"({"scope":"agent_user_ttl","duration":"4h"})",
         "Access request \"req-1\" approved for 4h.\n"},
        {{"--scope", "WINDOW"}, R"({"scope":"agent_user_ttl"})", "Access request \"req-1\" approved for a time window.\n"},
        {{"--scope", " Once "}, R"({"scope":"once"})", "Access request \"req-1\" approved for one action.\n"},
        {{"--scope", "run", "--duration", " "}, R"({"scope":"run"})",
         "Access request \"req-1\" approved for the current run.\n"},
        {{"--scope", "ttl", "--duration", "2h"}, R"({"scope":"agent_user_ttl","duration":"2h"})",
         "Access request \"req-1\" approved for 2h.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Each case needs req-1 pending again, since a second decision gets a 409, and an empty
        // record for the count of one below.
        ASSERT_TRUE(sim.reset());
        std::vector<std::string> words = {"approvals", "approve", "req-1"};
        words.insert(words.end(), c.flags.begin(), c.flags.end());
        expectSuccess(run(words), c.line);
        auto sent = sim.requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].body, c.body);
        // The platform keeps what was granted.
        Json kept = requestsJSON()[0];
        // The expected body doubles as the description of what the platform should have stored, so
        // the cases need no extra column.
        Json granted = Json::parse(c.body);
        EXPECT_EQ(kept["scope"], granted["scope"]);
        // A missing duration reads as empty on both sides, so the cases without one compare equal.
        EXPECT_EQ(kept.value("duration", ""), granted.value("duration", ""));
    }

    // Scope errors stop before anything is sent; the request still waits.
    ASSERT_TRUE(sim.reset());
    expectFailure(run({"approvals", "approve", "req-1", "--scope", "once", "--duration", "1h"}),
                  "--duration can only be used with --scope window");
    expectFailure(run({"approvals", "approve", "req-1", "--scope", "forever"}),
                  "invalid approval scope \"forever\" (expected once, run, or window)");
    // Two things are wrong here, and the unknown scope is reported first, in lower case, rather
    // than the duration.
    expectFailure(run({"approvals", "approve", "req-1", "--scope", "Forever", "--duration", "1h"}),
                  "invalid approval scope \"forever\" (expected once, run, or window)");
    // This has to come before the next line, which sends a request of its own to read the run.
    EXPECT_TRUE(sim.requests().empty());
    EXPECT_EQ(runJSON("run-approval-1")["status"], "WAITING_APPROVAL");
}

TEST_F(Approvals, AnActionPlanApprovalAlsoLetsTheRunGoOn) {
    // The decision comes from an action plan instead of the approvals command, and the waiting run
    // has to react in the same way.
    const std::string plan = cli.cwd.write(
        "plan.json", R"({"actions":[{"id":"a1","type":"approve_request","params":{"request_id":"req-1"}}]})");
    ASSERT_EQ(run({"action", "apply", "--file", plan}).status, 0);
    EXPECT_EQ(requestsJSON()[0]["status"], "approved");
    EXPECT_EQ(waitFor("run-approval-1"), "Run \"run-approval-1\" reached terminal status COMPLETED.");
}

TEST_F(Approvals, ListingAnswersAsTheyCome) {
    // Times are shown as sent, RFC 3339 or not; missing keys leave empty cells.
    sim.enqueue(answerOf("GET", "/governance/requests",
                         R"([{"id":"r1","agent":"a","tool":"t","created_at":"last Tuesday"},)"
                         R"({"id":"r2","status":"pending","created_at":1700000000}])"));
    // The text time is printed as it is, though it is no date. The number 1700000000 goes through
    // floating-point formatting and comes out as 1.7e+09.
    expectSuccess(run({"approvals", "list"}),
                  "  ID | AGENT | TOOL | STATUS  |   CREATED     \n"
                  "-----+-------+------+---------+---------------\n"
                  "  r1 | a     | t    |         | last Tuesday  \n"
                  "  r2 |       |      | pending | 1.7e+09       \n");
    sim.enqueue(answerOf("GET", "/governance/requests", "null"));
    expectSuccess(run({"approvals", "list"}), "No access requests found.\n");
    sim.enqueue(answerOf("GET", "/governance/requests", "[]"));
    expectSuccess(run({"approvals", "list"}), "No access requests found.\n");
    sim.enqueue(answerOf("GET", "/governance/requests", R"({"requests":[]})"));
    expectFailure(run({"approvals", "list"}),
                  "failed to parse response: json: cannot unmarshal object into Go value of type "
                  "[]map[string]interface {}");
    // One element of the wrong type fails the whole listing; the valid first row is not shown.
    sim.enqueue(answerOf("GET", "/governance/requests", R"([{"id":"r1"},[]])"));
    expectFailure(run({"approvals", "list"}),
                  "failed to parse response: json: cannot unmarshal array into Go value of type "
                  "map[string]interface {}");
    // JSON mode forwards the body untouched, even one the table could not show.
    sim.enqueue(answerOf("GET", "/governance/requests", R"({"requests":[]})"));
    expectSuccess(run({"approvals", "list", "-o", "json"}), "{\"requests\":[]}\n");

    // A decision whose connection drops is a failure, not a confirmation.
    auto dropped = answerOf("POST", "/governance/requests/req-1/approve", "", 200);
    // The queued answer says 200, but the connection closes before it is complete, so the CLI
    // cannot know that the approval took effect.
    dropped.closeConnection = true;
    sim.enqueue(dropped);
    auto r = run({"approvals", "approve", "req-1"});
    EXPECT_EQ(r.status, 1);
    // Standard output has to stay empty, because a script could take any confirmation there for a
    // granted request.
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("Error: failed to read response: ")) << r.err;
}

TEST_F(Approvals, GroupsJoinHelpSuggestionsAndCompletion) {
    // The number of spaces between name and description is left open, so a new command with a
    // longer name does not break these checks.
    const std::string rootHelp = run({"--help"}).out;
    EXPECT_TRUE(std::regex_search(rootHelp, std::regex("\n  approvals +Manage access request approvals\n")));
    EXPECT_TRUE(std::regex_search(rootHelp, std::regex("\n  identity-providers +Manage end-user identity providers\n")));
    auto help = run({"approvals"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Available Commands:\n  approve     Approve an access request\n"
                            "  list        List access requests\n  reject      Reject an access request\n"),
              std::string::npos)
        << help.out;
    EXPECT_EQ(run({"__complete", "identity-providers", ""}).out,
              "apply\tCreate or update an identity provider from YAML or JSON\n"
              "delete\tDelete an identity provider\n"
              "get\tGet a specific identity provider\n"
              "list\tList identity providers in the current workspace\n:4\n");
    // The suggestion must name this group alone, since the error output is compared whole.
    auto typo = run({"aprovals"});
    EXPECT_EQ(typo.status, 1);
    EXPECT_EQ(typo.err, "Error: unknown command \"aprovals\" for \"velkarion\"\n\nDid you mean this?\n\tapprovals\n\n"
                        "Run 'velkarion --help' for usage.\n");
}

}  // namespace
