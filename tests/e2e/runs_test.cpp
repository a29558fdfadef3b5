/*
 * Drives the program's runs commands against the simulator and checks their output, how quickly
 * they end and which requests they sent. Each test relies on seeded runs or queues an answer of
 * its own, and paths() flattens the simulator's log so that it can be compared as a whole. The
 * interrupt test forks and executes the program itself, because it needs the process id to signal;
 * the other tests go through run().
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "expect.h"
#include "harness.h"
#include "sim_fixture.h"

namespace {

using e2e::expectSuccess;
using e2e::expectFailure;

class Runs : public e2e::SimulatorTest {
protected:
    // A query is joined on with a question mark only when there is one: method GET, path /runs and
    // query a=b give "GET /runs?a=b".
    std::vector<std::string> paths() {
        std::vector<std::string> out;
        for (const auto& r : sim.requests()) out.push_back(r.method + " " + r.path + (r.query.empty() ? "" : "?" + r.query));
        return out;
    }
};

TEST_F(Runs, InterruptEndsAWaitPromptly) {
    VK_E2E_SKIP_ON_WINDOWS("signals: Ctrl+C reaches a Windows program as a console event, which no Linux signal sends");
    // These strings are built before the fork because argv and envp hold bare pointers into them;
    // the child then allocates nothing before execve.
    const std::string endpoint = "VELKARION_ENDPOINT=" + sim.url();
    const std::string home = "HOME=" + cli.home.path();
    const std::string bin = e2e::binaryPath();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // With an hour between polls, the program is still sleeping after its first one, so an
        // early end can be put down to the signal.
        const char* argv[] = {bin.c_str(), "runs", "wait", "run-1003", "--interval", "1h", nullptr};
        const char* envp[] = {endpoint.c_str(), home.c_str(), "PATH=/usr/bin:/bin", nullptr};
        int devnull = ::open("/dev/null", O_WRONLY);
        dup2(devnull, STDOUT_FILENO);
        execve(bin.c_str(), const_cast<char**>(argv), const_cast<char**>(envp));
        // _exit keeps a child whose execve failed from running the test program's exit handlers or
        // flushing its copied buffers.
        _exit(127);
    }
    // Wait until the first poll has arrived, so the process is sleeping.
    for (int i = 0; i < 500 && paths().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(paths(), std::vector<std::string>{"GET /runs/run-1003"});
    ASSERT_EQ(kill(pid, SIGINT), 0);
    int status = 0;
    pid_t done = 0;
    // WNOHANG makes waitpid return 0 while the child still runs, so 100 rounds of 10 ms allow it
    // about a second.
    for (int i = 0; i < 100 && done == 0; ++i) {
        done = waitpid(pid, &status, WNOHANG);
        if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Kills and reaps the child before failing, so that a stuck program does not outlive the test.
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "runs wait did not end within a second of SIGINT";
    }
    // The process must have died of SIGINT itself; catching the signal and exiting with 130 would
    // not pass.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
}

// A poll that hangs is cut off at the wait's deadline, not at the
// 30-second request limit, and the wait fails with its own message.
TEST_F(Runs, AHangingPollEndsAtTheDeadline) {
    sim.enqueue({.method = "GET", .path = "/runs/run-1003", .body = R"({"id":"run-1003","status":"RUNNING"})",
                 .delayMs = 25000});
    const auto start = std::chrono::steady_clock::now();
    expectFailure(run({"runs", "wait", "run-1003", "--timeout", "2s"}),
                  "timed out waiting for run \"run-1003\" to finish");
    // The bound lies below both the 25-second answer and the 30-second limit, so passing shows the
    // poll was cut off, while the 2-second timeout keeps 18 seconds of slack for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(Runs, SimulatorServesSeededRuns) {
    // Filters are applied by the service; the live run of billing-agent is still running.
    expectSuccess(run({"runs", "list", "--agent", "billing-agent", "--status", "FAILED"}),
                  "     ID    |     AGENT     | USER | STATUS |          UPDATED           \n"
                  "-----------+---------------+------+--------+----------------------------\n"
                  "  run-1002 | billing-agent | bob  | FAILED | 2026-03-02T09:16:45+02:00  \n");
    expectSuccess(run({"runs", "events", "run-1003"}), e2e::testdata("runs/run-1003-events.txt"));

    // A run the service does not know; timeline does not ask for its events.
    const std::string gone = R"(API error (HTTP 404): {"error":"run \"nope\" not found"})";
    expectFailure(run({"runs", "get", "nope"}), gone);
    // Drops the requests of the commands above, so that the list compared below holds just those
    // of timeline.
    sim.clearRequests();
    expectFailure(run({"runs", "timeline", "nope"}), gone);
    EXPECT_EQ(paths(), std::vector<std::string>{"GET /runs/nope"});
}

}  // namespace
