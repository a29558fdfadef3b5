// Access-request approvals against the simulator: a governed run waits on
// its access request, the decision travels as the contract says, and the run
// goes on (completed after an approval, failed after a rejection).
#include <gtest/gtest.h>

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

class Approvals : public e2e::SimulatorTest {
protected:
    std::vector<std::string> requestLines() {
        std::vector<std::string> seen;
        for (const auto& r : sim.requests()) seen.push_back(r.method + " " + r.path);
        return seen;
    }
    Json runJSON(const std::string& id) {
        auto r = run({"runs", "get", id, "-o", "json"});
        EXPECT_EQ(r.status, 0) << r.err;
        return Json::parse(r.out);
    }
    Json requestsJSON() {
        auto r = run({"approvals", "list", "-o", "json"});
        EXPECT_EQ(r.status, 0) << r.err;
        return Json::parse(r.out);
    }
    // runs wait until the run finishes; gives its output.
    std::string waitFor(const std::string& id) {
        auto r = run({"runs", "wait", id, "--interval", "100ms", "--timeout", "20s"});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
};

TEST_F(Approvals, ApprovingLetsTheWaitingRunComplete) {
    // The seeded governed run waits on the request it opened.
    Json waiting = runJSON("run-approval-1");
    EXPECT_EQ(waiting["status"], "WAITING_APPROVAL");
    EXPECT_EQ(waiting["blocked_action_id"], "req-1");

    Json requests = requestsJSON();
    ASSERT_EQ(requests.size(), 1u);
    const std::string created = requests[0]["created_at"];
    EXPECT_EQ(requests[0]["run_id"], "run-approval-1");
    expectSuccess(run({"approvals", "list"}),
                  "   ID   |    AGENT    |   TOOL    | STATUS  |         CREATED           \n"
                  "--------+-------------+-----------+---------+---------------------------\n"
                  "  req-1 | support-bot | echo-tool | pending | " + created + "  \n");

    sim.clearRequests();
    expectSuccess(run({"approvals", "approve", "req-1"}), "Access request \"req-1\" approved.\n");
    auto sent = sim.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method + " " + sent[0].path, "POST /governance/requests/req-1/approve");
    EXPECT_EQ(sent[0].body, "null");
    EXPECT_EQ(sent[0].header("content-type"), "application/json");

    const std::string waited = waitFor("run-approval-1");
    EXPECT_TRUE(waited.starts_with("Run \"run-approval-1\" reached terminal status COMPLETED.\n\n")) << waited;
    expectSuccess(run({"runs", "events", "run-approval-1"}), "");  // placeholder replaced below
}

}  // namespace
