// The simulator's controls the other tests rely on: a reset puts every
// family back to its seed, and unused scripted answers can be listed.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "deploy_drafts.h"
#include "expect.h"
#include "sim_fixture.h"

namespace {

using e2e::answerOf;
using e2e::expectSuccess;

class SimulatorControl : public e2e::SimulatorTest {};

// The current UTC time to the second, "2026-01-01T10:00:00".
std::string utcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return buf;
}

TEST_F(SimulatorControl, ResetRestoresEveryFamilyAndForgetsTheLogAndQueue) {
    ASSERT_EQ(run({"starter-kit"}).status, 0);
    const std::string draft = e2e::createDeployDraft(sim, "team-a");
    ASSERT_EQ(run({"deploy", "--name", "bot", "--draft-id", draft, "--namespace", "team-a"}).status, 0);
    sim.enqueue(answerOf("GET", "/api/tools", "[]"));
    ASSERT_FALSE(sim.requests().empty());

    ASSERT_TRUE(sim.reset());
    EXPECT_TRUE(sim.requests().empty());
    EXPECT_TRUE(sim.pendingAnswers().empty());
    // Resources are gone, in every namespace, and builds count from one again.
    expectSuccess(run({"tools", "list", "-o", "json"}), "[]\n");
    expectSuccess(run({"models", "list", "-o", "json"}), "[]\n");
    expectSuccess(run({"agents", "list", "-o", "json", "--namespace", "team-a"}), "[]\n");
    // Drafts are gone too, and their ids count from one again.
    EXPECT_EQ(run({"deploy", "--name", "bot", "--draft-id", draft, "--namespace", "team-a"}).status, 1);
    EXPECT_EQ(e2e::createDeployDraft(sim), draft);
    auto again = run({"deploy", "--name", "bot", "--draft-id", draft, "-o", "json"});
    EXPECT_NE(again.out.find("\"build_id\":\"build-1\""), std::string::npos) << again.out;
    // The seeded catalog and runs are still served.
    EXPECT_EQ(run({"catalog", "show", "support-bot"}).status, 0);
    EXPECT_EQ(run({"runs", "get", "run-1001"}).status, 0);
}

TEST_F(SimulatorControl, ResetStartsTheLiveRunsOver) {
    // Live runs date from the last reset, not from when the simulator started.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const std::string before = utcNow();
    ASSERT_TRUE(sim.reset());
    auto live = run({"runs", "get", "run-live-1", "-o", "json"});
    ASSERT_EQ(live.status, 0) << live.err;
    const std::string created = e2e::Json::parse(live.out).at("created_at");
    EXPECT_GE(created.substr(0, before.size()), before) << live.out;
    EXPECT_EQ(e2e::Json::parse(live.out).at("status"), "RUNNING");  // approval is asked 1.5 seconds in
}

TEST_F(SimulatorControl, PendingListsQueuedAnswersNoRequestTook) {
    sim.enqueue(answerOf("GET", "/api/tools", "[]"));
    sim.enqueue(answerOf("GET", "/api/tools", R"([{"name":"a"}])", 202));
    sim.enqueue(answerOf("post", "/api/deploy", "{}", 500));
    EXPECT_EQ(sim.pendingAnswers(),
              (std::vector<std::string>{"GET /api/tools (200)", "GET /api/tools (202)", "POST /api/deploy (500)"}));

    expectSuccess(run({"tools", "list", "-o", "json"}), "[]\n");  // takes the oldest one for its path
    EXPECT_EQ(sim.pendingAnswers(), (std::vector<std::string>{"GET /api/tools (202)", "POST /api/deploy (500)"}));

    // Clearing the log keeps the queue.
    sim.clearRequests();
    EXPECT_EQ(sim.pendingAnswers().size(), 2u);
    ASSERT_TRUE(sim.reset());
    EXPECT_TRUE(sim.pendingAnswers().empty());
}

TEST_F(SimulatorControl, ClearingTheLogKeepsState) {
    cli.cwd.write("tool.json", R"({"name":"kept"})");
    ASSERT_EQ(run({"tools", "create", "--file", "tool.json"}).status, 0);
    sim.clearRequests();
    EXPECT_TRUE(sim.requests().empty());
    EXPECT_EQ(run({"tools", "get", "kept"}).status, 0);
}

}  // namespace

namespace {

// The simulator's own help: its options and scripting endpoints, status 0.
TEST(SimulatorHelp, HelpListsOptionsAndScriptingEndpoints) {
    for (const char* flag : {"--help", "-h"}) {
        const auto [status, out] = e2e::runShellCommand("'" + e2e::simBinaryPath() + "' " + flag + " 2>&1");
        ASSERT_NE(status, -1);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << flag << ": " << status;
        for (const char* part : {"--listen HOST:PORT", "--api-key KEY", "--context-export MODE", "/__sim/queue",
                                 "/__sim/requests", "/__sim/pending", "/__sim/reset"})
            EXPECT_NE(out.find(part), std::string::npos) << flag << ": " << part;
    }
}

// A port another simulator holds is refused, plainly, and not shared: two
// simulators on one port would each get part of the connections, each with
// its own state. Both the plain server and the fault proxy refuse it.
TEST(SimulatorListen, RefusesAPortAlreadyInUse) {
    e2e::Simulator first;
    for (const std::string extra : {"", " --faults 0"}) {
        const std::string command = "'" + e2e::simBinaryPath() + "' --listen 127.0.0.1:" +
                                    std::to_string(first.port()) + extra + " 2>&1";
        const auto [status, out] = e2e::runShellCommand(command);
        ASSERT_NE(status, -1);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << extra << ": " << status << " " << out;
        EXPECT_EQ(out, "velkarion-sim: cannot listen on 127.0.0.1:" + std::to_string(first.port()) +
                           ": the address is already in use (another simulator or program holds the port;"
                           " stop it or choose another port with --listen)\n")
            << extra;
    }
    EXPECT_TRUE(first.reset()) << "the first simulator stops answering";
}

}  // namespace
