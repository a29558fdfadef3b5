#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "expect.h"
#include "harness.h"
#include "sim_fixture.h"

namespace {

using e2e::answerOf;

using e2e::QueuedAnswer;
using e2e::RunResult;


class Deploy : public e2e::SimulatorTest {
protected:
    void answer(int status, const std::string& body) {
        sim.enqueue(answerOf("POST", "/api/deploy", body, status));
    }
    std::string onlyBody() {
        auto requests = sim.requests();
        EXPECT_EQ(requests.size(), 1u);
        if (requests.empty()) return "";
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].path, "/api/deploy");
        EXPECT_EQ(requests[0].header("content-type"), "application/json");
        return requests[0].body.value_or("<no body>");
    }
};

TEST_F(Deploy, SourceFilesReachThePlatform) {
    cli.cwd.write("agent.py", "from lib.util import x\r\nprint('<ok> & done')\n");
    cli.cwd.write("lib/util.py", std::string("x = 1\n\xff"));
    cli.cwd.write("requirements.txt", "requests==2.31\n");
    RunResult r = run({"deploy", "--name", " tour-agent ", "--file", "agent.py", "--file", cli.cwd.file("lib/util.py"),
                       "--tool", "deploy-e2e-tool", "--model", "openai/gpt-4o-mini", "--requirements-file",
                       "requirements.txt", "--entry-point", "agent.py", "--framework", " langgraph ", "ignored-arg"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(onlyBody(),
              R"({"agent_name":"tour-agent","entry_point":"agent.py","framework":"langgraph",)"
              R"("llm_configs":[{"model":"gpt-4o-mini","provider":"openai"}],"required_tools":["deploy-e2e-tool"],)"
              R"("requirements":"requests==2.31\n","source_files":{"agent.py":"from lib.util import x\r\nprint('\u003cok\u003e \u0026 done')\n",)"
              R"("lib/util.py":"x = 1\n\ufffd"}})");
    EXPECT_EQ(r.out,
              "Agent \"tour-agent\" deployed successfully.\n"
              "Agent: map[image:registry.local/default/tour-agent:build-1 llm_config:map[model:gpt-4o-mini "
              "provider:openai] name:tour-agent namespace:default required_tools:[deploy-e2e-tool] status:running]\n"
              "Build ID: build-1\n"
              "Tools created: [deploy-e2e-tool]\n");
}

TEST_F(Deploy, DraftAndArtifactBodies) {
    struct Case {
        std::vector<std::string> words;
        std::string body;
    } cases[] = {
        {{"--name", "billing-agent", "--draft-id", " draft_v2 ", "--policy", "p1", "--policy", " ", "--policy", "p1",
          "--identity-provider", "  google-oidc  "},
         R"({"agent_name":"billing-agent","draft_id":"draft_v2","identity_provider":"google-oidc","policies":["p1","p1"]})"},
        {{"--name", "support", "--artifact-id", "art_v3", "--tool", " ", "--model", "azure/deployments/gpt-4"},
         R"({"agent_name":"support","artifact_id":"art_v3","llm_configs":[{"model":"deployments/gpt-4","provider":"azure"}],)"
         R"("required_tools":[]})"},
    };
    for (const auto& c : cases) {
        sim.clearRequests();
        std::vector<std::string> words{"deploy"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        RunResult r = run(words);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(onlyBody(), c.body);
    }
}

TEST_F(Deploy, AnswerLines) {
    struct Case {
        std::string answer;
        bool json;
        std::string out;
    } cases[] = {
        {"accepted", false, "Deploy request submitted.\n"},
        {"", false, "Deploy request submitted.\n"},
        {"[1]", false, "Deploy request submitted.\n"},
        {"{}", false, "Agent \"a\" deployed successfully.\n"},
        {R"({"build_id": "", "agent": null, "tools_created": []})", false,
         "Agent \"a\" deployed successfully.\nAgent: <nil>\nTools created: []\n"},
        {R"({"build_id": null})", false, "Agent \"a\" deployed successfully.\nBuild ID: <nil>\n"},
        {" {\"odd\" :  1}\n", true, " {\"odd\" :  1}\n\n"},
        {"not json at all", true, "not json at all\n"},
    };
    for (const auto& c : cases) {
        answer(200, c.answer);
        std::vector<std::string> words{"deploy", "--name", "a", "--draft-id", "d"};
        if (c.json) words.insert(words.end(), {"-o", "json"});
        RunResult r = run(words);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out) << c.answer;
    }
    answer(500, "boom");
    RunResult r = run({"deploy", "--name", "a", "--draft-id", "d"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: API error (HTTP 500): boom\n");
}

// Every validation happens before the configuration is read (here it is
// broken) and before anything is sent.
TEST_F(Deploy, BadInputFailsBeforeAnythingElse) {
    cli.home.write(".velkarion/config.json", "{ broken");
    cli.cwd.write("agent.py", "print(1)\n");
    cli.cwd.write("app/agent.py", "print(2)\n");
    cli.cwd.write("secret.py", "print(3)\n");
    ::chmod(cli.cwd.file("secret.py").c_str(), 0);
    const bool unreadable = ::access(cli.cwd.file("secret.py").c_str(), R_OK) != 0;  // root reads anyway
    struct Case {
        std::vector<std::string> words;
        std::string message;
    } cases[] = {
        {{"--file", "agent.py"}, "required flag(s) \"name\" not set"},
        {{"--name", "  ", "--file", "agent.py"}, "--name is required"},
        {{"--name", "a"}, "provide exactly one deploy source: --file, --draft-id, or --artifact-id"},
        {{"--name", "a", "--draft-id", "  "}, "provide exactly one deploy source: --file, --draft-id, or --artifact-id"},
        {{"--name", "a", "--file", "agent.py", "--draft-id", "d"},
         "provide only one deploy source: --file, --draft-id, or --artifact-id"},
        {{"--name", "a", "--draft-id", "d", "--requirements-file", "r.txt", "--framework", "x"},
         "--requirements-file can only be used with --file"},
        {{"--name", "a", "--artifact-id", "x", "--entry-point", "main.py"}, "--entry-point can only be used with --file"},
        {{"--name", "a", "--draft-id", "d", "--framework", "langgraph"}, "--framework can only be used with --file"},
        {{"--name", "a", "--file", " "}, "file path cannot be empty"},
        {{"--name", "a", "--file", "missing.py"},
         "failed to read file \"missing.py\": open missing.py: no such file or directory"},
        {{"--name", "a", "--file", "app"}, "failed to read file \"app\": read app: is a directory"},
        {{"--name", "a", "--file", "agent.py", "--file", " ./agent.py"},
         "duplicate source file key \"agent.py\"; rename one file or pass distinct paths"},
        {{"--name", "a", "--file", "app/agent.py", "--file", cli.cwd.file("app/agent.py")},
         "duplicate source file key \"app/agent.py\"; rename one file or pass distinct paths"},
        {{"--name", "a", "--file", "agent.py", "--requirements-file", "nope.txt"},
         "read requirements file: open nope.txt: no such file or directory"},
        {{"--name", "a", "--draft-id", "d", "--model", "gpt-4o"},
         "--model must be in provider/model format (for example openai/gpt-4o-mini)"},
        {{"--name", "a", "--draft-id", "d", "--model", "openai/"},
         "--model must be in provider/model format (for example openai/gpt-4o-mini)"},
        {{"--name", "a", "--file", "../nowhere/agent.py"},
         "failed to read file \"../nowhere/agent.py\": open ../nowhere/agent.py: no such file or directory"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words{"deploy"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        RunResult r = run(words);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Error: " + c.message + "\n");
    }
    if (unreadable) {
        RunResult r = run({"deploy", "--name", "a", "--file", "secret.py"});
        EXPECT_EQ(r.err, "Error: failed to read file \"secret.py\": open secret.py: permission denied\n");
    }
    EXPECT_TRUE(sim.requests().empty());
    // With valid input the broken configuration is what fails.
    RunResult r = run({"deploy", "--name", "a", "--draft-id", "d"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("Error: failed to load config")) << r.err;
    EXPECT_TRUE(sim.requests().empty());
}

TEST_F(Deploy, HelpShowsTheExamples) {
    RunResult r = cli.run({"deploy", "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("Deploy an agent from source files, a deploy draft, or an existing artifact.\n\n"
                                  "Examples:\n"
                                  "  velkarion deploy --name my-agent --file agent.py --tool echo-tool --model "
                                  "openai/gpt-4o-mini\n"))
        << r.out;
}

}  // namespace
