/*
 * Runs the program against the simulator and checks both sides of each exchange: the exact text
 * and status the user gets, and the method, path, headers and body that were sent. Most tests rely
 * on the simulator remembering what earlier commands created, so the commands within a test depend
 * on their order. Where an answer must be fixed or broken, the test queues it before the command
 * that will receive it. Requests pile up in the simulator until they are cleared, which decides
 * where a test can look at a single one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deploy_drafts.h"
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
    // Queues one fixed answer for a method and path, for tests that care about the request and not
    // about the simulator's own resources.
    void answer(const std::string& method, const std::string& path, int status, const std::string& body) {
        sim.enqueue(QueuedAnswer{.method = method, .path = path, .status = status, .body = body});
    }
    // The only request the last command sent.
    e2e::ReceivedRequest onlyRequest() {
        auto requests = sim.requests();
        // Requests of earlier commands count too, so call this after the first command of a test
        // or after sim.clearRequests(). The check does not stop the test, hence the empty record
        // below when nothing arrived.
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
    // The file is parsed and encoded again, not passed through: the keys come out sorted and the
    // whitespace is gone, although the file starts with "name".
    EXPECT_EQ(create.body, R"({"base_url":"http://e:8080","name":"echo-tool","topology":"remote"})");
    EXPECT_EQ(create.header("content-type"), "application/json");
    // No --namespace was given, so this is the fallback the program sends.
    EXPECT_EQ(create.header("x-workspace-namespace"), "default");

    // The access and status columns show values the definition file does not contain; they come
    // from the platform's answer.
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

    // Has to run while the tool still exists, since the conflict is with the one created above.
    auto duplicate = run({"tools", "create", "--file", file});
    EXPECT_EQ(duplicate.status, 1);
    EXPECT_TRUE(duplicate.err.starts_with("Error: API error (HTTP 409): ")) << duplicate.err;

    // Drops the create, list, get and duplicate requests so that onlyRequest() sees just the
    // delete.
    sim.clearRequests();
    expectSuccess(run({"tools", "delete", "echo-tool"}), "Tool \"echo-tool\" deleted.\n");
    auto del = onlyRequest();
    EXPECT_EQ(del.method, "DELETE");
    EXPECT_EQ(del.path, "/api/tools/echo-tool");
    // Stricter than comparing with an empty string: the request must carry no body at all.
    EXPECT_FALSE(del.body.has_value());

    for (const auto& words : std::vector<std::vector<std::string>>{{"tools", "get", "echo-tool"},
                                                                   {"tools", "delete", "echo-tool"}}) {
        auto gone = run(words);
        EXPECT_EQ(gone.status, 1);
        EXPECT_TRUE(gone.err.starts_with("Error: API error (HTTP 404): ")) << gone.err;
        // The platform's JSON body is shown as received, so the quotes around the name keep their
        // backslashes.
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
    // Object keys are sorted, but the models stay in the order of the file.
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
    // After the delete the JSON form is an empty array, not null.
    expectSuccess(run({"models", "list", "-o", "json", "--namespace", "team-a"}), "[]\n");
}

TEST_F(Resources, PlatformRejectsDefinitionsWithoutAName) {
    // An array, an empty name and a missing name are all valid JSON, so the program sends them and
    // the refusal comes from the platform as a 400.
    for (const auto& contents : {R"(["a"])", R"({"name":""})", R"({"topology":"remote"})"}) {
        auto r = run({"tools", "create", "--file", cli.cwd.write("bad.json", contents)});
        EXPECT_EQ(r.status, 1) << contents;
        EXPECT_TRUE(r.err.starts_with("Error: API error (HTTP 400): ")) << contents << ": " << r.err;
    }
    // None of the three refused definitions may have left a tool behind.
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
    // Accepts an absent body as well as an empty one; the missing content type below goes with
    // that.
    EXPECT_EQ(seed.body.value_or(""), "");
    EXPECT_FALSE(seed.hasHeader("content-type"));

    // Seeding again succeeds with empty lists, so a repeat is not an error and creates nothing
    // twice.
    expectSuccess(run({"starter-kit"}),
                  "Starter kit seeded successfully.\n"
                  "Tools created:           []\n"
                  "Model providers created:  []\n"
                  "Message: starter resources already present\n");
    // The resources are looked up through their own commands, after the second seeding, to show
    // that they really exist and survived it.
    auto tools = run({"tools", "list"});
    EXPECT_NE(tools.out.find("  echo-tool |"), std::string::npos) << tools.out;
    auto models = run({"models", "get", "playground-llm"});
    EXPECT_EQ(models.status, 0) << models.err;
    EXPECT_TRUE(models.out.starts_with("Name:     playground-llm\n")) << models.out;
}





TEST_F(Resources, DeployedAgentLifecycle) {
    expectSuccess(run({"agents", "list", "-o", "json", "--namespace", "team-a"}), "[]\n");
    // The draft is made in the same namespace the deploy names, and its id links the two steps.
    const std::string draft = e2e::createDeployDraft(sim, "team-a");
    auto deployed = run({"deploy", "--name", "bot", "--draft-id", draft, "--tool", "echo-tool", "--namespace", "team-a"});
    // Everything below needs the agent, so a failed deploy ends the test here.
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

    // Reading and deleting the removed agent must give the same message, with the platform's body
    // unchanged inside it.
    const std::string gone = R"(API error (HTTP 404): {"error":"agent \"team-a/bot\" not found"})";
    expectFailure(run({"agents", "get", "team-a", "bot"}), gone);
    expectFailure(run({"agents", "delete", "team-a", "bot"}), gone);
}




TEST_F(Resources, ConnectionClosedMidAnswer) {
    for (const auto& output : {"table", "json"}) {
        // The body is 27 bytes, so 27 + 64 = 91 are promised. 14 are sent before the connection
        // closes, which leaves the 77 in the message.
        sim.enqueue({.method = "GET", .path = "/api/tools", .body = R"([{"name":"a"},{"name":"b"}])",
                     .closeConnection = true});
        // The simulator promises 64 bytes more than the body and sends half of it.
        expectFailure(run({"tools", "list", "-o", output}),
                      "failed to read response: Get \"" + sim.url() +
                          "/api/tools\": transfer closed with 77 bytes remaining to read");
    }
}


TEST_F(Resources, FileErrorsComeBeforeConfigurationErrors) {
    // The broken configuration stays in place for both commands; which error appears shows which
    // file is read first.
    cli.home.write(".velkarion/config.json", "{broken");
    // After the trailing comma the decoder expects another key, so it complains about the closing
    // brace.
    const std::string bad = cli.cwd.write("bad.json", "{\"name\": \"x\",}");
    expectFailure(run({"models", "create", "--file", bad}),
                  "invalid JSON in \"" + bad + "\": invalid character '}' looking for beginning of object key string");

    // With a readable definition the configuration error surfaces at last. Neither command gets as
    // far as sending a request.
    auto good = run({"models", "create", "--file", cli.cwd.write("good.json", R"({"name":"x"})")});
    EXPECT_EQ(good.status, 1);
    EXPECT_TRUE(good.err.starts_with("Error: failed to load config: ")) << good.err;
    EXPECT_TRUE(sim.requests().empty());
}

TEST_F(Resources, CredentialsTravelWithEveryRequest) {
    cli.env["VELKARION_API_KEY"] = "vk_ws_secret123";
    answer("GET", "/api/agents", 200, "[]");
    // The result is ignored on purpose, as the headers of the request are what is checked.
    run({"agents", "list"});
    auto request = onlyRequest();
    // The same key travels twice, once behind "Bearer " and once bare in the program's own header.
    EXPECT_EQ(request.header("authorization"), "Bearer vk_ws_secret123");
    EXPECT_EQ(request.header("x-velkarion-api-key"), "vk_ws_secret123");
}


}  // namespace
