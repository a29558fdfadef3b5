#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expect.h"
#include "harness.h"
#include "sim_fixture.h"

namespace {

using e2e::expectSuccess;
using e2e::expectFailure;

using e2e::QueuedAnswer;
using e2e::RunResult;

class Resources : public e2e::SimulatorTest {
protected:
    void answer(const std::string& method, const std::string& path, int status, const std::string& body) {
        sim.enqueue(QueuedAnswer{.method = method, .path = path, .status = status, .body = body});
    }
    // The only request the last command sent.
    e2e::ReceivedRequest onlyRequest() {
        auto requests = sim.requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? e2e::ReceivedRequest{} : requests.back();
    }
};



TEST_F(Resources, ToolLifecycleAgainstThePlatform) {
    const std::string file = cli.cwd.write(
        "echo.json", "{\n  \"name\": \"echo-tool\",\n  \"topology\": \"remote\",\n  \"base_url\": \"http://e:8080\"\n}\n");
    expectSuccess(run({"tools", "create", "--file", file}), "Tool created successfully.\n");
    auto create = onlyRequest();
    EXPECT_EQ(create.method, "POST");
    EXPECT_EQ(create.path, "/api/tools");
    EXPECT_EQ(create.body, R"({"base_url":"http://e:8080","name":"echo-tool","topology":"remote"})");
    EXPECT_EQ(create.header("content-type"), "application/json");
    EXPECT_EQ(create.header("x-workspace-namespace"), "default");

    expectSuccess(run({"tools", "list"}),
                  "    NAME    | TOPOLOGY |   BASE URL    | ACCESS | STATUS  \n"
                  "------------+----------+---------------+--------+---------\n"
                  "  echo-tool | remote   | http://e:8080 | public | ready   \n");
    expectSuccess(run({"tools", "get", "echo-tool"}),
                  "Name:     echo-tool\n"
                  "Topology: remote\n"
                  "Base URL: http://e:8080\n"
                  "Access:   public\n"
                  "Status:   ready\n");

    auto duplicate = run({"tools", "create", "--file", file});
    EXPECT_EQ(duplicate.status, 1);
    EXPECT_TRUE(duplicate.err.starts_with("Error: API error (HTTP 409): ")) << duplicate.err;

    sim.clearRequests();
    expectSuccess(run({"tools", "delete", "echo-tool"}), "Tool \"echo-tool\" deleted.\n");
    auto del = onlyRequest();
    EXPECT_EQ(del.method, "DELETE");
    EXPECT_EQ(del.path, "/api/tools/echo-tool");
    EXPECT_FALSE(del.body.has_value());

    for (const auto& words : std::vector<std::vector<std::string>>{{"tools", "get", "echo-tool"},
                                                                   {"tools", "delete", "echo-tool"}}) {
        auto gone = run(words);
        EXPECT_EQ(gone.status, 1);
        EXPECT_TRUE(gone.err.starts_with("Error: API error (HTTP 404): ")) << gone.err;
        EXPECT_NE(gone.err.find(R"(tool \"echo-tool\" not found)"), std::string::npos) << gone.err;
    }
}

TEST_F(Resources, ModelProviderLifecycleAndNamespaces) {
    const std::string file = cli.cwd.write(
        "llm.json", R"({"provider":"openai","name":"llm","models":["small","large"],"endpoint":"https://x/v1"})");
    expectSuccess(run({"models", "create", "--file", file, "--namespace", "team-a"}),
                  "Model provider created successfully.\n");
    auto create = onlyRequest();
    EXPECT_EQ(create.path, "/api/model-providers");
    EXPECT_EQ(create.header("x-workspace-namespace"), "team-a");
    EXPECT_EQ(create.body, R"({"endpoint":"https://x/v1","models":["small","large"],"name":"llm","provider":"openai"})");

    expectSuccess(run({"models", "get", "llm", "--namespace", "team-a"}),
                  "Name:     llm\n"
                  "Provider: openai\n"
                  "Models:   small, large\n"
                  "Status:   ready\n"
                  "Endpoint: https://x/v1\n");
    // Another workspace does not see it.
    expectSuccess(run({"models", "list"}),
                  "  NAME | PROVIDER | MODELS | STATUS  \n"
                  "-------+----------+--------+---------\n");
    expectSuccess(run({"models", "delete", "llm", "--namespace", "team-a"}), "Model provider \"llm\" deleted.\n");
    expectSuccess(run({"models", "list", "-o", "json", "--namespace", "team-a"}), "[]\n");
}

TEST_F(Resources, PlatformRejectsDefinitionsWithoutAName) {
    for (const auto& contents : {R"(["a"])", R"({"name":""})", R"({"topology":"remote"})"}) {
        auto r = run({"tools", "create", "--file", cli.cwd.write("bad.json", contents)});
        EXPECT_EQ(r.status, 1) << contents;
        EXPECT_TRUE(r.err.starts_with("Error: API error (HTTP 400): ")) << contents << ": " << r.err;
    }
    expectSuccess(run({"tools", "list", "-o", "json"}), "[]\n");
}

TEST_F(Resources, StarterKitSeedsOnce) {
    expectSuccess(run({"starter-kit"}),
                  "Starter kit seeded successfully.\n"
                  "Tools created:           [echo-tool]\n"
                  "Model providers created:  [playground-llm]\n"
                  "Message: starter resources created\n");
    auto seed = onlyRequest();
    EXPECT_EQ(seed.method, "POST");
    EXPECT_EQ(seed.path, "/api/starter-kit");
    EXPECT_EQ(seed.body.value_or(""), "");
    EXPECT_FALSE(seed.hasHeader("content-type"));

    expectSuccess(run({"starter-kit"}),
                  "Starter kit seeded successfully.\n"
                  "Tools created:           []\n"
                  "Model providers created:  []\n"
                  "Message: starter resources already present\n");
    auto tools = run({"tools", "list"});
    EXPECT_NE(tools.out.find("  echo-tool |"), std::string::npos) << tools.out;
    auto models = run({"models", "get", "playground-llm"});
    EXPECT_EQ(models.status, 0) << models.err;
    EXPECT_TRUE(models.out.starts_with("Name:     playground-llm\n")) << models.out;
}

TEST_F(Resources, StarterKitAnswerShapes) {
    struct Case {
        std::string body;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"seeded", "Starter kit seeded successfully.\n"},
        {R"(["echo-tool"])", "Starter kit seeded successfully.\n"},
        {"", "Starter kit seeded successfully.\n"},
        {R"({"message":{"b":2,"a":1},"tools_created":null})",
         "Starter kit seeded successfully.\nTools created:           <nil>\nMessage: map[a:1 b:2]\n"},
    };
    for (const auto& c : cases) {
        answer("POST", "/api/starter-kit", 201, c.body);
        expectSuccess(run({"starter-kit"}), c.out);
    }
}

TEST_F(Resources, ListTablesShowFieldsAsTheyCome) {
    struct Case {
        std::vector<std::string> words;
        std::string path;
        std::string body;
        std::string out;
    };
    const std::vector<Case> cases = {
        {{"tools", "list"},
         "/api/tools",
         R"([{"name":"echo-tool","topology":"remote","base_url":"http://e:8080","access_mode":"public","status":"ready"},
             {"name":"db","topology":"local","access_mode":"private","status":null},
             {"name":"n7","topology":3,"base_url":2500000,"access_mode":true,"status":"ready","extra":[1]}])",
         "    NAME    | TOPOLOGY |   BASE URL    | ACCESS  | STATUS  \n"
         "------------+----------+---------------+---------+---------\n"
         "  echo-tool | remote   | http://e:8080 | public  | ready   \n"
         "  db        | local    |               | private | <nil>   \n"
         "  n7        |        3 | 2.5e+06       | true    | ready   \n"},
        {{"tools", "list"},
         "/api/tools",
         "[]",
         "  NAME | TOPOLOGY | BASE URL | ACCESS | STATUS  \n"
         "-------+----------+----------+--------+---------\n"},
        {{"tools", "list"},
         "/api/tools",
         "null",
         "  NAME | TOPOLOGY | BASE URL | ACCESS | STATUS  \n"
         "-------+----------+----------+--------+---------\n"},
        // Bytes that are not UTF-8 show as the replacement character.
        {{"tools", "list"},
         "/api/tools",
         "[{\"name\":\"\xff" "ab\"}]",
         "  NAME | TOPOLOGY | BASE URL | ACCESS | STATUS  \n"
         "-------+----------+----------+--------+---------\n"
         "  \xef\xbf\xbd" "ab  |          |          |        |         \n"},
        {{"models", "list"},
         "/api/model-providers",
         R"([{"name":"m1","provider":"openai","models":["a","b"],"status":"ready"},
             {"name":"m2","provider":"local","models":"single","status":"ready"},
             {"name":"m3","models":42},
             {"name":"m4","models":null,"status":"ready"}])",
         "  NAME | PROVIDER | MODELS | STATUS  \n"
         "-------+----------+--------+---------\n"
         "  m1   | openai   | a, b   | ready   \n"
         "  m2   | local    | single | ready   \n"
         "  m3   |          |     42 |         \n"
         "  m4   |          |        | ready   \n"},
        {{"agents", "list"},
         "/api/agents",
         R"([{"name":"bot","status":"running","image":"reg/bot:1","namespace":"team-a"},{"name":"x"}])",
         "  NAME | STATUS  |   IMAGE    \n"
         "-------+---------+------------\n"
         "  bot  | running | reg/bot:1  \n"
         "  x    |         |            \n"},
    };
    for (const auto& c : cases) {
        answer("GET", c.path, 200, c.body);
        expectSuccess(run(c.words), c.out);
        auto request = onlyRequest();
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.path, c.path);
        EXPECT_FALSE(request.body.has_value());
        EXPECT_FALSE(request.hasHeader("content-type"));
        sim.clearRequests();
    }
}

TEST_F(Resources, DetailViews) {
    struct Case {
        std::vector<std::string> words;
        std::string path;
        std::string body;
        std::string out;
    };
    const std::vector<Case> cases = {
        {{"tools", "get", "echo-tool"},
         "/api/tools/echo-tool",
         R"({"name":"echo-tool","topology":"remote","base_url":"http://e","access_mode":"public","status":"ready",
             "auth":{"type":"bearer","scopes":["a","b"],"ttl":3600}})",
         "Name:     echo-tool\nTopology: remote\nBase URL: http://e\nAccess:   public\nStatus:   ready\n"
         "Auth:     map[scopes:[a b] ttl:3600 type:bearer]\n"},
        {{"tools", "get", "t"},
         "/api/tools/t",
         R"({"name":"t","auth":null,"status":null})",
         "Name:     t\nTopology: \nBase URL: \nAccess:   \nStatus:   <nil>\nAuth:     <nil>\n"},
        {{"models", "get", "m"},
         "/api/model-providers/m",
         R"({"name":"m","provider":"local","models":1000000,"status":"ready"})",
         "Name:     m\nProvider: local\nModels:   1e+06\nStatus:   ready\nEndpoint: \n"},
        {{"agents", "get", "team-a", "bot"},
         "/api/agents/team-a/bot",
         R"({"name":"bot","namespace":"team-a","status":"running","image":"reg/bot:1",
             "required_tools":["echo-tool"],"llm_config":{"provider":"playground-llm","temperature":0.5}})",
         "Name:      bot\nNamespace: team-a\nStatus:    running\nImage:     reg/bot:1\n"
         "Tools:     [echo-tool]\nLLM:       map[provider:playground-llm temperature:0.5]\n"},
        {{"agents", "get", "team-a", "bot"},
         "/api/agents/team-a/bot",
         R"({"name":"bot","llm_config":null})",
         "Name:      bot\nNamespace: \nStatus:    \nImage:     \nLLM:       <nil>\n"},
    };
    for (const auto& c : cases) {
        answer("GET", c.path, 200, c.body);
        expectSuccess(run(c.words), c.out);
        EXPECT_EQ(onlyRequest().path, c.path);
        sim.clearRequests();
    }
}

TEST_F(Resources, DeletesNameWhatWasDeleted) {
    struct Case {
        std::vector<std::string> words;
        std::string path;
        std::string wirePath;  // as sent, escaped
        std::string out;
    };
    const std::vector<Case> cases = {
        {{"agents", "delete", "team-a", "bot"}, "/api/agents/team-a/bot", "/api/agents/team-a/bot",
         "Agent team-a/bot deleted.\n"},
        {{"tools", "delete", "echo tool"}, "/api/tools/echo tool", "/api/tools/echo%20tool",
         "Tool \"echo tool\" deleted.\n"},
        {{"models", "delete", "m\"1"}, "/api/model-providers/m\"1", "/api/model-providers/m%221",
         "Model provider \"m\\\"1\" deleted.\n"},
    };
    for (const auto& c : cases) {
        answer("DELETE", c.path, 204, "");
        expectSuccess(run(c.words), c.out);
        auto request = onlyRequest();
        EXPECT_EQ(request.method, "DELETE");
        EXPECT_EQ(request.path, c.wirePath);
        sim.clearRequests();
    }
}

TEST_F(Resources, DeployedAgentLifecycle) {
    expectSuccess(run({"agents", "list", "-o", "json", "--namespace", "team-a"}), "[]\n");
    auto deployed = run({"deploy", "--name", "bot", "--draft-id", "d1", "--tool", "echo-tool", "--namespace", "team-a"});
    ASSERT_EQ(deployed.status, 0) << deployed.err;

    expectSuccess(run({"agents", "list", "--namespace", "team-a"}),
                  "  NAME | STATUS  |               IMAGE                \n"
                  "-------+---------+------------------------------------\n"
                  "  bot  | running | registry.local/team-a/bot:build-1  \n");
    // The path names the agent's namespace, whatever the workspace header says.
    expectSuccess(run({"agents", "get", "team-a", "bot"}),
                  "Name:      bot\n"
                  "Namespace: team-a\n"
                  "Status:    running\n"
                  "Image:     registry.local/team-a/bot:build-1\n"
                  "Tools:     [echo-tool]\n"
                  "LLM:       <nil>\n");
    expectSuccess(run({"agents", "delete", "team-a", "bot"}), "Agent team-a/bot deleted.\n");

    const std::string gone = R"(API error (HTTP 404): {"error":"agent \"team-a/bot\" not found"})";
    expectFailure(run({"agents", "get", "team-a", "bot"}), gone);
    expectFailure(run({"agents", "delete", "team-a", "bot"}), gone);
}

TEST_F(Resources, JsonModePrintsAnswersUnchanged) {
    struct Case {
        std::vector<std::string> words;
        std::string method;
        std::string path;
        std::string body;
    };
    const std::string file = cli.cwd.write("t.json", R"({"name":"t"})");
    const std::vector<Case> cases = {
        {{"tools", "list", "-o", "json"}, "GET", "/api/tools", "[ {\"name\" : \"a\"},\n  {\"name\":\"b\"} ]\n"},
        {{"-o", "json", "models", "list"}, "GET", "/api/model-providers", "not json at all"},
        {{"agents", "list", "--output", "json"}, "GET", "/api/agents", R"({"items":[]})"},
        {{"agents", "get", "a", "b", "-o", "json"}, "GET", "/api/agents/a/b", "[1, 2]"},
        {{"tools", "get", "t", "-o", "json"}, "GET", "/api/tools/t", "{\"name\":\"caf\xff\"}"},
        {{"models", "get", "m", "-o", "json"}, "GET", "/api/model-providers/m", ""},
        {{"tools", "create", "--file", file, "-o", "json"}, "POST", "/api/tools", "{ \"name\": \"t\" }\n\n"},
        {{"starter-kit", "-o", "json"}, "POST", "/api/starter-kit", "{\"message\" :\"ok\"}"},
    };
    for (const auto& c : cases) {
        answer(c.method, c.path, 200, c.body);
        expectSuccess(run(c.words), c.body + "\n");
    }
}

TEST_F(Resources, OutputOtherThanExactlyJsonIsTheTable) {
    answer("GET", "/api/agents", 200, R"([{"name":"bot"}])");
    expectSuccess(run({"--output", "JSON", "agents", "list"}),
                  "  NAME | STATUS | IMAGE  \n"
                  "-------+--------+--------\n"
                  "  bot  |        |        \n");
}

TEST_F(Resources, BadAnswers) {
    struct Case {
        std::vector<std::string> words;
        QueuedAnswer answer;
        std::string message;
    };
    const std::string html = "<html>\n<body>Internal Server Error</body>\n</html>\n";
    const std::vector<Case> cases = {
        {{"tools", "list"},
         {.method = "GET", .path = "/api/tools", .body = "not json"},
         "failed to parse response: invalid character 'o' in literal null (expecting 'u')"},
        {{"tools", "list"},
         {.method = "GET", .path = "/api/tools", .body = R"({"items":[]})"},
         "failed to parse response: json: cannot unmarshal object into Go value of type []map[string]interface {}"},
        {{"models", "list"},
         {.method = "GET", .path = "/api/model-providers", .body = R"([{"name":"a"},"b"])"},
         "failed to parse response: json: cannot unmarshal string into Go value of type map[string]interface {}"},
        {{"agents", "list"},
         {.method = "GET", .path = "/api/agents", .body = ""},
         "failed to parse response: unexpected end of JSON input"},
        {{"tools", "get", "t"},
         {.method = "GET", .path = "/api/tools/t", .body = R"([{"name":"t"}])"},
         "failed to parse response: json: cannot unmarshal array into Go value of type map[string]interface {}"},
        {{"agents", "get", "a", "b"},
         {.method = "GET", .path = "/api/agents/a/b", .body = "{\"name\":"},
         "failed to parse response: unexpected end of JSON input"},
        {{"agents", "list"},
         {.method = "GET", .path = "/api/agents", .status = 500, .body = html},
         "API error (HTTP 500): " + html},
        {{"tools", "get", "x"},
         {.method = "GET", .path = "/api/tools/x", .status = 404, .body = R"({"error":"tool \"x\" not found"})"},
         R"(API error (HTTP 404): {"error":"tool \"x\" not found"})"},
        {{"starter-kit"},
         {.method = "POST", .path = "/api/starter-kit", .status = 503, .body = ""},
         "API error (HTTP 503): "},
        {{"models", "delete", "m"},
         {.method = "DELETE", .path = "/api/model-providers/m", .status = 403, .body = "forbidden"},
         "API error (HTTP 403): forbidden"},
    };
    for (const auto& c : cases) {
        sim.enqueue(c.answer);
        expectFailure(run(c.words), c.message);
    }
}

TEST_F(Resources, ConnectionClosedMidAnswer) {
    for (const auto& output : {"table", "json"}) {
        sim.enqueue({.method = "GET", .path = "/api/tools", .body = R"([{"name":"a"},{"name":"b"}])",
                     .closeConnection = true});
        // The simulator promises 64 bytes more than the body and sends half of it.
        expectFailure(run({"tools", "list", "-o", output}),
                      "failed to read response: Get \"" + sim.url() +
                          "/api/tools\": transfer closed with 77 bytes remaining to read");
    }
}

TEST_F(Resources, DefinitionFiles) {
    // A list is posted as it is; null posts nothing at all.
    answer("POST", "/api/tools", 201, "{}");
    expectSuccess(run({"tools", "create", "--file", cli.cwd.write("list.json", " [ {\"b\":1, \"a\":\"<&>\"}, 2.50 ]")}),
                  "Tool created successfully.\n");
    EXPECT_EQ(onlyRequest().body, R"([{"a":"\u003c\u0026\u003e","b":1},2.5])");
    sim.clearRequests();

    answer("POST", "/api/model-providers", 201, "{}");
    expectSuccess(run({"models", "create", "--file", cli.cwd.write("null.json", "null\n")}),
                  "Model provider created successfully.\n");
    auto nullPost = onlyRequest();
    EXPECT_EQ(nullPost.method, "POST");
    EXPECT_EQ(nullPost.body.value_or(""), "");
    EXPECT_FALSE(nullPost.hasHeader("content-type"));
    sim.clearRequests();

    const std::string missing = cli.cwd.file("missing.json");
    expectFailure(run({"tools", "create", "--file", missing}),
                  "failed to read file \"" + missing + "\": open " + missing + ": no such file or directory");
    expectFailure(run({"tools", "create"}), "required flag(s) \"file\" not set");
    EXPECT_TRUE(sim.requests().empty());
}

TEST_F(Resources, FileErrorsComeBeforeConfigurationErrors) {
    cli.home.write(".velkarion/config.json", "{broken");
    const std::string bad = cli.cwd.write("bad.json", "{\"name\": \"x\",}");
    expectFailure(run({"models", "create", "--file", bad}),
                  "invalid JSON in \"" + bad + "\": invalid character '}' looking for beginning of object key string");

    auto good = run({"models", "create", "--file", cli.cwd.write("good.json", R"({"name":"x"})")});
    EXPECT_EQ(good.status, 1);
    EXPECT_TRUE(good.err.starts_with("Error: failed to load config: ")) << good.err;
    EXPECT_TRUE(sim.requests().empty());
}

TEST_F(Resources, CredentialsTravelWithEveryRequest) {
    cli.env["VELKARION_API_KEY"] = "vk_ws_secret123";
    answer("GET", "/api/agents", 200, "[]");
    run({"agents", "list"});
    auto request = onlyRequest();
    EXPECT_EQ(request.header("authorization"), "Bearer vk_ws_secret123");
    EXPECT_EQ(request.header("x-velkarion-api-key"), "vk_ws_secret123");
}

TEST_F(Resources, ArgumentRules) {
    expectFailure(run({"agents", "get", "onlyone"}), "accepts 2 arg(s), received 1");
    expectFailure(run({"tools", "delete"}), "accepts 1 arg(s), received 0");
    expectFailure(run({"models", "list", "extra"}), "unknown command \"extra\" for \"velkarion models list\"");
    EXPECT_TRUE(sim.requests().empty());
}

}  // namespace
