/*
 * Runs the deploy command against the simulator and compares three things: the exact JSON it
 * sends, the text it prints, and its exit status. A test may first queue a scripted answer to
 * replace the simulator's own, then run the command, then read the recorded requests back. The
 * request check expects exactly one request in the log, so it suits tests that run one sending
 * command. The last test works the other way round and requires that bad input leaves the log
 * empty.
 */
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
    // Must be called before the command runs; the queued answer is matched by method and path.
    void answer(int status, const std::string& body) {
        sim.enqueue(answerOf("POST", "/api/deploy", body, status));
    }
    // The count is checked with EXPECT, which lets the function go on, so the empty case needs its
    // own return before the first element is read. A request without a body yields a marker text
    // that cannot equal an expected JSON body.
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
    // The spaces around the name and the framework are trimmed, the trailing word has no effect,
    // and the second file's path ends up as the key "lib/util.py".
    RunResult r = run({"deploy", "--name", " tour-agent ", "--file", "agent.py", "--file", e2e::programPath(cli.cwd.file("lib/util.py")),
                       "--tool", "deploy-e2e-tool", "--model", "openai/gpt-4o-mini", "--requirements-file",
                       "requirements.txt", "--entry-point", "agent.py", "--framework", " langgraph ", "ignored-arg"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Compared as text, so key order counts. The model option is split at the slash:
    // "openai/gpt-4o-mini" gives provider "openai" and model "gpt-4o-mini".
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





// The body is plain text, not JSON, and must appear unchanged after the status in the error line.
TEST_F(Deploy, ErrorAnswerFailsTheCommand) {
    answer(500, "boom");
    RunResult r = run({"deploy", "--name", "a", "--draft-id", "d"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: API error (HTTP 500): boom\n");
    EXPECT_EQ(onlyBody(), R"({"agent_name":"a","draft_id":"d"})");
}

// Input is checked before the configuration is read (here it is broken) and
// before anything is sent.
TEST_F(Deploy, BadInputFailsBeforeTheConfiguration) {
    // A command that reads this file fails on it, so getting a file error below proves that the
    // source files were looked at first.
    cli.home.write(".velkarion/config.json", "{ broken");
    cli.cwd.write("secret.py", "print(3)\n");
    ::chmod(cli.cwd.file("secret.py").c_str(), 0);
    const bool unreadable = ::access(cli.cwd.file("secret.py").c_str(), R_OK) != 0;  // root reads anyway
    RunResult missing = run({"deploy", "--name", "a", "--file", "missing.py"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "Error: failed to read file \"missing.py\": open missing.py: no such file or directory\n");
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

}  // namespace
