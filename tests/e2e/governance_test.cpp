// The policies group against the simulator: what reaches the platform, what
// it keeps, and that bad input stops before anything is sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deploy_drafts.h"
#include "expect.h"
#include "harness.h"
#include "sim_fixture.h"

namespace {

using e2e::answerOf;
using e2e::expectFailure;
using e2e::expectSuccess;

class Governance : public e2e::SimulatorTest {
protected:
    // Returns entries such as "GET /api/policies/guard" in the order the simulator lists them.
    // Comparing the whole vector checks order and number at once, so an additional request fails
    // the test as well.
    std::vector<std::string> methodsAndPaths() {
        std::vector<std::string> seen;
        for (const auto& r : sim.requests()) seen.push_back(r.method + " " + r.path);
        return seen;
    }
};

// One policy is followed from creation to deletion, and each stage relies on the state left by the
// one before: the second apply needs the first, and the usage shown later needs the deployed
// agent.
TEST_F(Governance, PolicyLifecycleWithUsage) {
    const std::string file = cli.cwd.write("guard.yaml",
                                           "name: guard\n"
                                           "spec:\n"
                                           "  policies:\n"
                                           "    - permission: deny\n"
                                           "      operations: [delete]\n"
                                           "      tags: [production]\n"
                                           "  approvals:\n"
                                           "    - name: writes\n"
                                           "      operations: [write]\n"
                                           "      approvers: {groups: [ops]}\n");
    expectSuccess(run({"policies", "apply", "-f", file}), "Policy \"guard\" created.\nRules: 1, approvals: 1\n");
    // Apply first asks whether the policy exists. Here the GET finds nothing, so a POST to the
    // collection follows; in the second round it finds "guard" and the write becomes a PUT to the
    // policy's own path.
    EXPECT_EQ(methodsAndPaths(), (std::vector<std::string>{"GET /api/policies/guard", "POST /api/policies"}));
    auto requests = sim.requests();
    // Fatal, because the next lines index the second request.
    ASSERT_EQ(requests.size(), 2u);
    // The YAML arrives as JSON with the keys of each rule in the order they have in the file,
    // compared character by character.
    EXPECT_EQ(requests[1].body, R"({"name":"guard","spec":{"policies":[{"permission":"deny","operations":["delete"],)"
                                R"("tags":["production"]}],"approvals":[{"name":"writes","operations":["write"],)"
                                R"("approvers":{"groups":["ops"]}}]}})");
    EXPECT_EQ(requests[1].header("content-type"), "application/json");

    // Without clearing, the two requests of the first apply would still head the list and the
    // comparison below would see four entries.
    sim.clearRequests();
    expectSuccess(run({"policies", "apply", "-f", file}), "Policy \"guard\" updated.\nRules: 1, approvals: 1\n");
    EXPECT_EQ(methodsAndPaths(), (std::vector<std::string>{"GET /api/policies/guard", "PUT /api/policies/guard"}));

    // The policy is attached through a deploy, which needs a draft, so the helper makes one first.
    // The agent "bot" is what turns the usage count in the list to 1 and appears by name in the
    // detail view.
    ASSERT_EQ(run({"deploy", "--name", "bot", "--draft-id", e2e::createDeployDraft(sim), "--policy", "guard"}).status, 0);
    expectSuccess(run({"policies", "list"}),
                  "  NAME  | READY | RULES | APPROVALS | USED BY  \n"
                  "--------+-------+-------+-----------+----------\n"
                  "  guard | yes   |     1 |         1 |       1  \n");
    expectSuccess(run({"policies", "get", "guard"}),
                  "Name:       guard\n"
                  "Namespace:  default\n"
                  "Ready:      yes\n"
                  "Status:     active: 1 rule\n"
                  "Used by:    bot\n"
                  "\n"
                  "Policy rules:\n"
                  "  1. deny delete [tags: production]\n"
                  "\n"
                  "Approval routes:\n"
                  "  1. writes -> groups: ops\n");

    // Deleting works although "bot" was deployed with the policy. The list and the lookup after it
    // confirm that the policy is gone.
    expectSuccess(run({"policies", "delete", "guard"}), "Policy \"guard\" deleted.\n");
    expectSuccess(run({"policies", "list"}), "No policies found.\n");
    expectFailure(run({"policies", "get", "guard"}), R"(API error (HTTP 404): {"error":"policy \"guard\" not found"})");
}

// The description is turned into rules by the platform, and the command prints them as a table.
// Nothing is stored by these calls as far as the test is concerned; it looks at the printed answer
// and the text sent.
TEST_F(Governance, TranslateAnswersFromTheDescription) {
    expectSuccess(run({"policies", "translate", "--from", "Block deletes in production"}),
                  "  PERMISSION | OPERATIONS | RESOURCE |    TAGS     \n"
                  "-------------+------------+----------+-------------\n"
                  "  deny       | delete     |          | production  \n");
    // A description that yields no rule is still a success, with a plain sentence in place of an
    // empty table.
    expectSuccess(run({"policies", "translate", "--from", "good morning"}), "No rules generated.\n");
    // Two translate runs must mean two requests; the check is fatal because the second is indexed
    // next.
    ASSERT_EQ(sim.requests().size(), 2u);
    EXPECT_EQ(sim.requests()[1].body, R"({"text":"good morning"})");
}

TEST_F(Governance, BadInputSendsNothing) {
    struct Case {
        std::string file;
        std::string contents;
        std::vector<std::string> extra;
        std::string message;  // "%s" stands for the file's path
    };
    // Each row gets one step further or fails differently. The file without rules has a name, so
    // it passes the name check and stops at the rules. An integer key inside a rule fails when the
    // request is encoded, whereas at the top level, "1: x", it just leaves the name missing. The
    // rows passing --name supply the name from outside, so that the error in the contents is
    // reached.
    const std::vector<Case> cases = {
        {"empty.yaml", "\n  \n", {}, "failed to decode \"%s\": structured document is empty"},
        {"raw.yaml", "name: x\npolicies: [{permission: allow}]\n", {},
         "policy name is required; add it to the file or pass --name"},
        {"norules.json", R"({"name":"x","spec":{"policies":[]}})", {}, "policy spec must include at least one rule"},
        {"kind.yaml", "name: x\nspec:\n  policies:\n    - permission: [a]\n", {},
         "decode policy request: json: cannot unmarshal array into Go struct field "
         "cliPolicyRule.spec.policies.permission of type string"},
        {"bool.json", R"({"policies":[{"permission":"a"}],"approvals":[{"delivery":{"fallbackToUI":"yes"}}]})",
         {"--name", "x"},
         "decode policy spec: json: cannot unmarshal string into Go struct field "
         "cliApprovalDelivery.approvals.delivery.fallbackToUI of type bool"},
        {"intkey.yaml", "name: x\nspec:\n  policies:\n    - permission: allow\n      1: b\n", {},
         "marshal policy request: json: unsupported type: map[interface {}]interface {}"},
        {"rawintkey.yaml", "policies:\n  - permission: allow\n    true: b\n", {"--name", "x"},
         "marshal policy spec: json: unsupported type: map[interface {}]interface {}"},
        {"topintkey.yaml", "1: x\npolicies:\n  - permission: allow\n", {}, "policy name is required; add it to the file or pass --name"},
        {"notyaml.txt", "{ [ nope", {}, "failed to decode \"%s\": unsupported structured document format \".txt\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = cli.cwd.write(c.file, c.contents);
        std::vector<std::string> words = {"policies", "apply", "-f", path};
        words.insert(words.end(), c.extra.begin(), c.extra.end());
        std::string message = c.message;
        // Messages that mention the file contain "%s", two characters that are replaced by the
        // real path, known only after the file is written. Messages without it stay as they are,
        // and only the first occurrence is replaced.
        if (auto at = message.find("%s"); at != std::string::npos) message.replace(at, 2, path);
        expectFailure(run(words), message);
    }
    // One check after the loop is enough, because the log is not cleared between rows: a request
    // from any of them would still be there.
    EXPECT_TRUE(sim.requests().empty());
    expectFailure(run({"policies", "translate"}), "--from is required");
    EXPECT_TRUE(sim.requests().empty());
}

// Creating is right only when the lookup says the policy does not exist. Any other failure leaves
// that open, so apply must report it and stop before the POST or PUT.
TEST_F(Governance, AProbeThatFailsOtherwiseWritesNothing) {
    const std::string file = cli.cwd.write("p.json", R"({"policies":[{"permission":"allow"}]})");
    // The queued answer takes the place of the simulator's own 404, which would have led to a
    // create.
    sim.enqueue(answerOf("GET", "/api/policies/p", "boom", 500));
    expectFailure(run({"policies", "apply", "-f", file, "--name", "p"}), "API error (HTTP 500): boom");
    EXPECT_EQ(methodsAndPaths(), std::vector<std::string>{"GET /api/policies/p"});

    sim.clearRequests();
    // The connection closes mid-answer: a failure without a status, so no write either.
    auto dropped = answerOf("GET", "/api/policies/p", "", 200);
    // Status 200 is scripted, yet the answer does not arrive whole, so the program must not take
    // it as proof that the policy exists and go on to a PUT.
    dropped.closeConnection = true;
    sim.enqueue(dropped);
    auto r = run({"policies", "apply", "-f", file, "--name", "p"});
    EXPECT_EQ(r.status, 1);
    // Only the start is compared, since the rest of the line is the reason for the failed read and
    // is not fixed here.
    EXPECT_TRUE(r.err.starts_with("Error: failed to read response: ")) << r.err;
    EXPECT_EQ(methodsAndPaths(), std::vector<std::string>{"GET /api/policies/p"});
    // Confirms from the platform's side that neither failed attempt stored the policy.
    expectSuccess(run({"policies", "list"}), "No policies found.\n");
}

}  // namespace
