// runs wait on a terminal of its own: the status line on standard error,
// the lasting lines of each change of status, coloured statuses, and the
// same requests as anywhere else.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "harness.h"
#include "sim_fixture.h"
#include "terminal.h"

namespace {

class RunsOnATerminal : public e2e::SimulatorTest {};

TEST_F(RunsOnATerminal, WaitShowsTheRunsStatusesAsTheyChange) {
    VK_E2E_SKIP_ON_WINDOWS("pseudo-terminals");
    for (const char* status : {"RUNNING", "RUNNING", "WAITING_APPROVAL", "COMPLETED"})
        sim.enqueue({.method = "GET", .path = "/runs/run-1003",
                     .body = std::string(R"({"id":"run-1003","status":")") + status + R"("})"});
    std::map<std::string, std::string> env = {{"HOME", cli.home.path()}, {"PATH", "/usr/bin:/bin"},
                                              {"TERM", "xterm"}, {"LANG", "C.UTF-8"},
                                              {"VELKARION_ENDPOINT", sim.url()}};
    for (const char* passed : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* v = std::getenv(passed)) env[passed] = v;
    e2e::Terminal terminal({e2e::binaryPath(), "runs", "wait", "run-1003", "--interval", "200ms"}, env,
                           cli.cwd.path());
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.waitFor("reached terminal status")) << terminal.screen();
    terminal.settle();
    const std::string& screen = terminal.screen();

    // The line names the run, its status in colour and the times; each
    // change leaves a line; the last one is followed by the outcome, the
    // status line erased before it.
    const std::string running = "\x1b[36mRUNNING\x1b[0m";
    const std::string waiting = "\x1b[33mWAITING_APPROVAL\x1b[0m";
    const std::string completed = "\x1b[32mCOMPLETED\x1b[0m";
    EXPECT_NE(screen.find("\r\x1b[2KWaiting for run-1003: " + running + " (waited 0s, 5m0s left)"), std::string::npos)
        << screen;
    const std::regex changes(
        "\r\x1b\\[2K\\d\\d:\\d\\d:\\d\\d  \x1b\\[36mRUNNING\x1b\\[0m -> \x1b\\[33mWAITING_APPROVAL\x1b\\[0m\r\n");
    EXPECT_TRUE(std::regex_search(screen, changes)) << screen;
    EXPECT_NE(screen.find("\r\x1b[2KWaiting for run-1003: " + waiting), std::string::npos) << screen;
    EXPECT_NE(screen.find(waiting + " -> " + completed + "\r\nRun \"run-1003\" reached terminal status " + completed +
                          ".\r\n\r\n"),
              std::string::npos)
        << screen;

    // The requests are the wait's own: one GET a poll.
    std::vector<std::string> paths;
    for (const auto& r : sim.requests()) paths.push_back(r.method + " " + r.path);
    EXPECT_EQ(paths, std::vector<std::string>(4, "GET /runs/run-1003"));
}

}  // namespace
