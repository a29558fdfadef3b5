// The workspace utilities against the simulator: action plans, source
// analysis and the context export.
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

class Workspace : public e2e::SimulatorTest {
protected:
    // Policies belong to the governance commands: apply one the way a user
    // would, then forget the requests it took.
    void applyPolicy(const std::string& name) {
        const std::string file = cli.cwd.write(name + ".yaml", "name: " + name +
                                                                   "\nspec:\n  policies:\n"
                                                                   "    - permission: deny\n      operations: [delete]\n");
        auto applied = run({"policies", "apply", "-f", file});
        ASSERT_EQ(applied.status, 0) << applied.err;
        sim.clearRequests();
    }
    std::vector<std::string> requestLines() {
        std::vector<std::string> out;
        for (const auto& r : sim.requests()) out.push_back(r.method + " " + r.path);
        return out;
    }
};

TEST_F(Workspace, ActionPlanValidateThenApplyOnce) {
    const std::string plan = cli.cwd.write("plan.json", R"({
  "plan_id": "onboard-1",
  "actions": [
    {"id": "t1", "type": "create_tool", "idempotency_key": "k-search",
     "params": {"name": "search", "base_url": "http://search:80", "topology": "remote"}},
    {"id": "r1", "type": "approve_request", "params": {"request_id": "req-1"}},
    {"id": "d1", "type": "delete_tool", "params": {"name": "search"}}
  ]
})");
    expectSuccess(run({"action", "validate", "--file", plan}),
                  "Plan:      onboard-1\n"
                  "Namespace: default\n"
                  "Status:    VALID\n"
                  "- [OK] t1 (create_tool)\n  resource: tool/search\n"
                  "- [OK] r1 (approve_request)\n  resource: approval/req-1\n"
                  "- [OK] d1 (delete_tool)\n  resource: tool/search\n");
    auto requests = sim.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/api/actions/validate");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    EXPECT_EQ(requests[0].body,
              R"({"actions":[{"id":"t1","idempotency_key":"k-search","params":{"base_url":"http://search:80",)"
              R"("name":"search","topology":"remote"},"type":"create_tool"},{"id":"r1","params":{"request_id":)"
              R"("req-1"},"type":"approve_request"},{"id":"d1","params":{"name":"search"},"type":"delete_tool"}],)"
              R"("plan_id":"onboard-1"})");

    const std::string create = cli.cwd.write("create.json", R"({"plan_id": "p2", "actions": [
      {"id": "t1", "type": "create_tool", "idempotency_key": "k-search", "params": {"name": "search"}},
      {"id": "r1", "type": "approve_request", "params": {"request_id": "req-1"}}]})");
    expectSuccess(run({"actions", "apply", "--file", create}),
                  "Plan:         p2\nNamespace:    default\nStatus:       APPLIED\nApplied:      2\nFailed:       0\n"
                  "- [APPLIED] t1 (create_tool)\n  resource: tool/search\n"
                  "- [APPLIED] r1 (approve_request)\n  resource: approval/req-1\n");
    auto tools = run({"tools", "list", "-o", "json"});
    EXPECT_NE(tools.out.find(R"("name":"search")"), std::string::npos) << tools.out;

    // The same key again changes nothing; the request is no longer pending,
    // so the plan fails as a whole and the command still succeeds.
    expectSuccess(run({"action", "apply", "--file", create}),
                  "Plan:         p2\nNamespace:    default\nStatus:       FAILED\nApplied:      0\nFailed:       1\n"
                  "- [SKIPPED] t1 (create_tool)\n  resource: tool/search\n"
                  "- [FAILED] r1 (approve_request)\n  resource: approval/req-1\n"
                  "  error: access request \"req-1\" is not pending\n");
    const std::string again = cli.cwd.write("again.json", R"({"actions": [
      {"id": "t1", "type": "create_tool", "idempotency_key": "k-search", "params": {"name": "search"}}]})");
    expectSuccess(run({"action", "apply", "--file", again}),
                  "Plan:         (none)\nNamespace:    default\nStatus:       APPLIED\nApplied:      0\nFailed:       0\n"
                  "- [UNCHANGED] t1 (create_tool)\n  resource: tool/search\n");
    auto json = run({"action", "validate", "--file", again, "-o", "json"});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.out, R"({"namespace":"default","results":[{"id":"t1","idempotency_key":"k-search",)"
                        R"("resource_ref":"tool/search","type":"create_tool","valid":true}],"valid":true})" "\n");
}

TEST_F(Workspace, ActionPlanInvalidActionsAreReportedNotFailed) {
    applyPolicy("pii-guard");
    const std::string plan = cli.cwd.write("plan.json", R"({"actions": [
      {"type": "attach_policy", "params": {"agent": "ghost", "policy": "pii-guard"}},
      {"id": "x", "type": "launch_rocket"}]})");
    expectSuccess(run({"action", "validate", "--file", plan}),
                  "Plan:      (none)\nNamespace: default\nStatus:    INVALID\n"
                  "- [FAIL] (no-id) (attach_policy)\n  resource: agent/ghost\n"
                  "  errors: id is required; agent \"ghost\" not found\n"
                  "- [FAIL] x (launch_rocket)\n  errors: unknown action type \"launch_rocket\"\n");
    // A plan without an actions list is refused by the platform.
    const std::string bare = cli.cwd.write("bare.json", R"({"plan_id": "x"})");
    expectFailure(run({"action", "apply", "--file", bare}),
                  R"(API error (HTTP 400): {"error":"action plan needs an \"actions\" list"})");
}

TEST_F(Workspace, ActionPlanFilesThatAreRejectedSendNothing) {
    const std::string dir = cli.cwd.path();
    struct Case {
        std::string file, contents, message;
    };
    const std::vector<Case> cases = {
        {"empty.json", "", "invalid JSON in \"F\": unexpected end of JSON input"},
        {"text.json", "apply everything", "invalid JSON in \"F\": invalid character 'a' looking for beginning of value"},
        {"list.json", "[{\"id\":1}]",
         "invalid JSON in \"F\": json: cannot unmarshal array into Go value of type map[string]interface {}"},
        {"none.json", "{ }", "action plan file \"F\" is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = cli.cwd.write(c.file, c.contents);
        std::string message = c.message;
        message.replace(message.find('F'), 1, path);
        expectFailure(run({"action", "validate", "--file", path}), message);
    }
    expectFailure(run({"action", "apply", "--file", dir + "/missing.json"}),
                  "failed to read \"" + dir + "/missing.json\": open " + dir + "/missing.json: no such file or directory");
    expectFailure(run({"action", "apply"}), "required flag(s) \"file\" not set");
    EXPECT_TRUE(sim.requests().empty());
}

TEST_F(Workspace, ActionPlanHugeAndPastFloatPrecision) {
    std::string actions;
    for (int i = 0; i < 20000; ++i)
        actions += (i ? "," : "") + std::string(R"({"id":"a)") + std::to_string(i) +
                   R"(","type":"create_tool","params":{"name":"tool-)" + std::to_string(i) + R"(","note":")" +
                   std::string(64, 'x') + "\"}}";
    const std::string plan = cli.cwd.write("huge.json", R"({"count": 9007199254740993, "actions": [)" + actions + "]}");
    auto got = run({"action", "validate", "--file", plan});
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_TRUE(got.out.starts_with("Plan:      (none)\nNamespace: default\nStatus:    VALID\n- [OK] a0 (create_tool)\n"));
    EXPECT_TRUE(got.out.ends_with("- [OK] a19999 (create_tool)\n  resource: tool/tool-19999\n"));
    auto requests = sim.requests();
    ASSERT_EQ(requests.size(), 1u);
    // Numbers travel as 64-bit floats: 2^53 + 1 arrives as 2^53.
    EXPECT_TRUE(requests[0].body->starts_with(R"({"actions":[{"id":"a0",)"));
    EXPECT_TRUE(requests[0].body->ends_with(R"(],"count":9007199254740992})"));
}

TEST_F(Workspace, AnalyzeReportsWhatTheSourcesUse) {
    cli.cwd.write("app/agent.py",
                  "from openai import OpenAI\n"
                  "API_KEY = \"sk-abcdefghijklmnopqrstuv\"\n"
                  "client = ChatOpenAI(model=\"gpt-4o-mini\")\n"
                  "\n"
                  "@tool\n"
                  "def lookup_order(order_id):\n"
                  "    return get(\"https://orders.example.com/v1/orders\")\n"
                  "\n"
                  "if __name__ == \"__main__\":\n"
                  "    main()\n");
    cli.cwd.write("requirements.txt", "requests>=2.31  # http\n\nopenai\n");
    cli.cwd.write("odd.py", std::string("db_password = 'hunter2hunter2'\nname = '\xff'\n"));
    auto got = run({"analyze", "--file", "app/agent.py", "--file", "requirements.txt", "--file",
                    e2e::programPath(cli.cwd.file("odd.py")), "stray-argument"});
    expectSuccess(got,
                  "\nDetected Tools:\n  - lookup_order\n"
                  "\nModel Usages:\n"
                  "  ROLE |    MODEL    |     FILE     | LINE  \n"
                  "-------+-------------+--------------+-------\n"
                  "  chat | gpt-4o-mini | app/agent.py |    3  \n"
                  "\nSecrets Detected:\n"
                  "  - app/agent.py:2 possible OpenAI API key\n"
                  "  - odd.py:1 hard-coded credential in db_password\n"
                  "\nDetected Requirements:\n  - requests>=2.31\n  - openai\n"
                  "\nOutbound Destinations:\n  - https://orders.example.com/v1/orders\n"
                  "\nEntry Point: app/agent.py\n");
    EXPECT_EQ(got.out.find("sk-abc"), std::string::npos);
    EXPECT_EQ(got.out.find("hunter2"), std::string::npos);
    auto requests = sim.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/ingestion/analyze");
    const auto body = e2e::Json::parse(*requests[0].body);
    EXPECT_EQ(body["files"].size(), 3u);
    EXPECT_EQ(body["files"]["odd.py"], "db_password = 'hunter2hunter2'\nname = '\xEF\xBF\xBD'\n");
    EXPECT_NE(requests[0].body->find(R"(\ufffd)"), std::string::npos);

    sim.clearRequests();
    auto json = run({"analyze", "--file", "requirements.txt", "-o", "json"});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.out, R"({"detected_requirements":["requests>=2.31","openai"],"model_usages":[],)"
                        R"("outbound_destinations":[],"secrets":[],"tools":[]})" "\n");
}

TEST_F(Workspace, AnalyzeRefusesBadInputAndOddAnswers) {
    cli.cwd.write("dir/a.py", "x = 1\n");
    expectFailure(run({"analyze", "agent.py"}), "at least one --file is required");
    expectFailure(run({"analyze", "--file", "dir"}), "failed to read file \"dir\": read dir: is a directory");
    expectFailure(run({"analyze", "--file", "dir/a.py", "--file", "./dir/a.py"}),
                  "duplicate source file key \"dir/a.py\"; rename one file or pass distinct paths");
    EXPECT_TRUE(sim.requests().empty());

    // The platform refuses files above its size limit.
    cli.cwd.write("big.py", std::string((1 << 20) + 1, '#'));
    expectFailure(run({"analyze", "--file", "big.py"}),
                  R"(API error (HTTP 413): {"error":"file \"big.py\" is larger than the 1048576-byte analysis limit"})");

    sim.enqueue(answerOf("POST", "/ingestion/analyze", R"({"tools":null,"secrets":["raw"],"entry_point":null})"));
    expectSuccess(run({"analyze", "--file", "dir/a.py"}),
                  "\nDetected Tools:\n  (none)\n\nSecrets Detected:\n  - raw\n\nEntry Point: <nil>\n");
    sim.enqueue(answerOf("POST", "/ingestion/analyze", R"(["tools"])"));
    expectFailure(run({"analyze", "--file", "dir/a.py"}),
                  "failed to parse response: json: cannot unmarshal array into Go value of type map[string]interface {}");
}

TEST_F(Workspace, ContextExportFromTheReadyMadeSnapshot) {
    applyPolicy("pii-guard");
    ASSERT_EQ(run({"starter-kit"}).status, 0);
    sim.clearRequests();
    auto got = run({"context", "export"});
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(requestLines(), std::vector<std::string>{"GET /api/context/export"});
    EXPECT_TRUE(got.out.starts_with("{\n  \"endpoint\": \"" + sim.url() + "\",\n  \"generated_at\": \"")) << got.out;
    const auto doc = e2e::Json::parse(got.out);
    EXPECT_EQ(doc["namespace"], "default");
    EXPECT_EQ(doc["source"], "velkarion-sim");
    EXPECT_EQ(doc["resources"]["tools"][0]["name"], "echo-tool");
    EXPECT_EQ(doc["resources"]["policies"][0]["name"], "pii-guard");
    EXPECT_EQ(doc["meta"]["approvals_count"], 1);
    EXPECT_EQ(doc["meta"]["tools_count"], 1);
    EXPECT_FALSE(doc.contains("errors"));

    auto compact = run({"context", "export", "-o", "json"});
    EXPECT_EQ(compact.out.find('\n'), compact.out.size() - 1);
    EXPECT_EQ(e2e::Json::parse(compact.out)["resources"], doc["resources"]);
}

TEST_F(Workspace, ContextExportFallsBackToEachList) {
    applyPolicy("pii-guard");
    sim.enqueue(answerOf("GET", "/api/context/export", R"({"error":"not here"})", 404));
    sim.enqueue(answerOf("GET", "/governance/requests", "boom", 500));
    auto got = run({"context", "export", "-o", "json"});
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(requestLines(),
              (std::vector<std::string>{"GET /api/context/export", "GET /api/agents", "GET /api/tools",
                                        "GET /api/model-providers", "GET /api/policies", "GET /api/identity-providers",
                                        "GET /api/settings/approval-connectors", "GET /governance/requests",
                                        "GET /api/deploy-drafts"}));
    for (const auto& r : sim.requests()) EXPECT_EQ(r.header("x-workspace-namespace"), "default");
    const auto doc = e2e::Json::parse(got.out);
    EXPECT_EQ(doc["errors"], (e2e::Json{{"context_export", R"(API error (HTTP 404): {"error":"not here"})"},
                                        {"approvals", "API error (HTTP 500): boom"}}));
    EXPECT_EQ(doc["endpoint"], sim.url());
    EXPECT_EQ(doc["meta"]["policies_count"], 1);
    EXPECT_EQ(doc["meta"].size(), 7u);
    EXPECT_TRUE(std::regex_match(doc["generated_at"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));

    sim.clearRequests();
    sim.enqueue(answerOf("GET", "/api/context/export", "[1]"));
    sim.enqueue(answerOf("GET", "/governance/requests", "boom", 500));
    expectFailure(run({"context", "export", "--strict"}),
                  "failed to fetch approvals from /governance/requests: API error (HTTP 500): boom");
    EXPECT_EQ(requestLines().size(), 8u);  // deploy drafts never asked for
}

TEST(WorkspacePartialExport, MissingListsAreFetched) {
    e2e::Simulator partial({"--context-export", "partial"});
    e2e::Cli cli;
    auto got = cli.run(partial, {"context", "export", "-o", "json"});
    ASSERT_EQ(got.status, 0) << got.err;
    std::vector<std::string> paths;
    for (const auto& r : partial.requests()) paths.push_back(r.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/api/context/export", "/api/policies", "/api/identity-providers",
                                               "/api/settings/approval-connectors", "/governance/requests",
                                               "/api/deploy-drafts"}));
    const auto doc = e2e::Json::parse(got.out);
    EXPECT_EQ(doc["resources"].size(), 8u);
    EXPECT_EQ(doc["meta"]["approvals_count"], 1);
    EXPECT_EQ(doc["meta"]["agents_count"], 0);
}

// A platform without the ready-made export: every list is fetched and the
// export's own refusal is recorded, not fatal.
TEST(WorkspaceExportOff, EveryListIsFetched) {
    e2e::Simulator off({"--context-export", "off"});
    e2e::Cli cli;
    auto got = cli.run(off, {"context", "export", "-o", "json"});
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(off.requests().size(), 9u);
    const auto doc = e2e::Json::parse(got.out);
    EXPECT_EQ(doc["errors"],
              (e2e::Json{{"context_export", R"(API error (HTTP 404): {"error":"context export is not available"})"}}));
    EXPECT_EQ(doc["meta"]["approvals_count"], 1);
    EXPECT_EQ(doc["resources"].size(), 8u);

    // --strict is about the lists: the missing export alone does not end it.
    auto strict = cli.run(off, {"context", "export", "--strict", "-o", "json"});
    ASSERT_EQ(strict.status, 0) << strict.err;
    EXPECT_EQ(e2e::Json::parse(strict.out)["errors"], doc["errors"]);
}

TEST_F(Workspace, GroupsJoinHelpSuggestionsAndCompletion) {
    EXPECT_EQ(run({"__complete", "a"}).out,
              "action\tValidate and apply deterministic action plans\nagents\tManage agents\n"
              "analyze\tAnalyze source files for tools, models, and secrets\n"
              "approval-connectors\tManage approval delivery connectors and defaults\n"
              "approvals\tManage access request approvals\n:4\n");
    auto typo = run({"contxt"});
    EXPECT_EQ(typo.status, 1);
    EXPECT_EQ(typo.err, "Error: unknown command \"contxt\" for \"velkarion\"\n\nDid you mean this?\n\tcontext\n\n"
                        "Run 'velkarion --help' for usage.\n");
    auto group = run({"actions"});
    EXPECT_EQ(group.status, 0);
    EXPECT_TRUE(group.out.starts_with("Validate and apply deterministic action plans\n\nUsage:\n  velkarion action "
                                      "[command]\n\nAliases:\n  action, actions\n\nAvailable Commands:\n"
                                      "  apply       Apply an action plan JSON through governance APIs\n"
                                      "  validate    Validate an action plan JSON without applying changes\n"))
        << group.out;
    auto help = run({"analyze", "--help"});
    EXPECT_TRUE(help.out.starts_with("Analyze source files using the Velkarion ingestion service.\n"
                                     "Detects tools, model usages, secrets, outbound destinations, and requirements.\n"
                                     "\nExample:\n  velkarion analyze --file agent.py\n\nUsage:\n  velkarion analyze [flags]\n"))
        << help.out;
    EXPECT_NE(run({"context", "export", "-h"}).out.find("--strict   Fail when any resource cannot be fetched"),
              std::string::npos);
    EXPECT_TRUE(sim.requests().empty());
}

}  // namespace
