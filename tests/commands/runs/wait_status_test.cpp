// What `runs wait` shows on a terminal: the status line painted in place,
// a lasting line for each change of status, the line erased before the
// outcome; and nothing at all when standard error is no terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>

#include "commands/runs/wait_status.h"
#include "support/colours.h"
#include "support/test_context.h"

namespace vk::commands {
namespace {

using namespace std::chrono_literals;
using testing::TestContext;

constexpr const char* kErase = "\r\x1b[2K";

WaitStatusOptions plainOptions() { return {.escapes = true, .colours = false, .columns = 80, .timeOfDay = [] { return std::string("12:00:03"); }}; }

TEST(WaitStatusLine, PaintsInPlaceAndLeavesALineForEachChange) {
    std::ostringstream err;
    {
        WaitStatusLine line(err, "run-live-1", plainOptions());
        line.polled("RUNNING");
        line.paint(400ms, 299600ms);
        line.paint(12700ms, 287300ms);
        line.polled("RUNNING");  // no change: no lasting line
        line.polled("WAITING_APPROVAL");
        line.paint(3723s, 0ns - 5s);  // past the deadline: nothing left
        line.polled("COMPLETED");
        line.erase();
        line.erase();  // once erased, nothing more
    }
    EXPECT_EQ(err.str(),
              std::string(kErase) + "Waiting for run-live-1: RUNNING (waited 0s, 5m0s left)" +
                  kErase + "Waiting for run-live-1: RUNNING (waited 12s, 4m48s left)" +
                  kErase + "12:00:03  RUNNING -> WAITING_APPROVAL\n" +
                  kErase + "Waiting for run-live-1: WAITING_APPROVAL (waited 1h2m3s, 0s left)" +
                  kErase + "12:00:03  WAITING_APPROVAL -> COMPLETED\n");
}

// The line goes away with the wait, whichever way it ends.
TEST(WaitStatusLine, IsErasedWhenItGoes) {
    std::ostringstream err;
    {
        WaitStatusLine line(err, "r1", plainOptions());
        line.polled("RUNNING");
        line.paint(1s, 1s);
    }
    EXPECT_TRUE(err.str().ends_with(std::string("left)") + kErase)) << err.str();

    std::ostringstream never;
    { WaitStatusLine line(never, "r1", plainOptions()); }
    EXPECT_EQ(never.str(), "");
}

// Text from the service and from the command line is shown, not acted on;
// statuses carry their colours where standard error shows them.
TEST(WaitStatusLine, ShowsControlsAndColours) {
    std::ostringstream err;
    auto options = plainOptions();
    options.colours = true;
    options.timeOfDay = {};
    {
        WaitStatusLine line(err, "r\x1b]0;x\x07", options);
        line.polled("RUNNING");
        line.paint(0s, 1s);
        line.polled("QUEUED\x1b[2J");
    }
    EXPECT_EQ(err.str(), std::string(kErase) + "Waiting for r^[]0;x^G: \x1b[36mRUNNING\x1b[0m (waited 0s, 1s left)" +
                             kErase + "\x1b[36mRUNNING\x1b[0m -> QUEUED^[[2J\n");
}

// The line keeps to one row of the terminal: a long run id gives way, cut
// at whole characters (a wide one counts two cells).
TEST(WaitStatusLine, KeepsToOneRow) {
    struct Case {
        unsigned columns;
        std::string runID;
        std::string shownID;
    };
    const std::string wide = "\xe4\xb8\xad";  // two cells
    const Case cases[] = {
        {80, "run-1", "run-1"},
        // 42 cells are not the id's; one column is left free.
        {60, std::string(40, 'a'), std::string(14, 'a') + "..."},
        {60, std::string(11, 'a') + wide + wide + wide, std::string(11, 'a') + wide + wide + wide},
        {60, std::string(12, 'a') + wide + wide + wide, std::string(12, 'a') + wide + "..."},
        {48, wide + wide + wide + wide, wide + "..."},
        {0, std::string(100, 'b'), std::string(34, 'b') + "..."},  // unknown: 80 columns
    };
    for (const auto& c : cases) {
        std::ostringstream err;
        auto options = plainOptions();
        options.columns = c.columns;
        WaitStatusLine line(err, c.runID, options);
        line.polled("RUNNING");
        line.paint(1s, 1s);
        const std::string want = std::string(kErase) + "Waiting for " + c.shownID + ": RUNNING (waited 1s, 1s left)";
        EXPECT_EQ(err.str(), want) << c.columns;
    }
}

// A console that takes no escape sequences: blanks go over the last line.
TEST(WaitStatusLine, ErasesWithBlanksWithoutEscapes) {
    std::ostringstream err;
    auto options = plainOptions();
    options.escapes = false;
    {
        WaitStatusLine line(err, "r1", options);
        line.polled("WAITING_APPROVAL");
        line.paint(10s, 20s);  // 50 cells
        line.polled("RUNNING");
        line.paint(11s, 19s);  // 41 cells
    }
    const std::string first = "Waiting for r1: WAITING_APPROVAL (waited 10s, 20s left)";
    const std::string second = "Waiting for r1: RUNNING (waited 11s, 19s left)";
    EXPECT_EQ(err.str(), "\r" + first + "\r" + std::string(first.size(), ' ') + "\r" +
                             "12:00:03  WAITING_APPROVAL -> RUNNING\n" + "\r" + second + "\r" +
                             std::string(second.size(), ' ') + "\r");
    EXPECT_EQ(err.str().find('\x1b'), std::string::npos);
}

// The command: the same requests and the same standard output as through a
// pipe; standard error shows the wait on a terminal only.
TEST(RunsWaitOnATerminal, ShowsTheWaitAndErasesItBeforeTheOutcome) {
    const std::string running = R"({"id":"r1","status":"RUNNING"})";
    const std::string waiting = R"({"id":"r1","status":"WAITING_APPROVAL"})";
    const std::string done = R"({"id":"r1","status":"COMPLETED"})";
    std::string plainOut;
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "on a terminal" : "through a pipe");
        TestContext t;
        t.errorTerminal = terminal;
        t.env["NO_COLOR"] = "1";
        for (const auto& body : {running, running, waiting, done}) t.http.expect({"GET", "/runs/r1"}, {200, body});
        const auto got = t.run({"runs", "wait", "r1", "--interval", "1ms"});
        EXPECT_EQ(got.status, 0) << got.err;
        EXPECT_TRUE(got.out.starts_with("Run \"r1\" reached terminal status COMPLETED.\n\n")) << got.out;
        if (!terminal) {
            EXPECT_EQ(got.err, "");
            plainOut = got.out;
            continue;
        }
        EXPECT_EQ(got.out, plainOut);
        const std::regex shape("(\r\x1b\\[2KWaiting for r1: RUNNING \\(waited 0s, 5m0s left\\))+"
                               "\r\x1b\\[2K12:00:03  RUNNING -> WAITING_APPROVAL\n"
                               "(\r\x1b\\[2KWaiting for r1: WAITING_APPROVAL \\(waited 0s, 5m0s left\\))+"
                               "\r\x1b\\[2K12:00:03  WAITING_APPROVAL -> COMPLETED\n");
        EXPECT_TRUE(std::regex_match(got.err, shape)) << ::testing::PrintToString(got.err);
    }
}

TEST(RunsWaitOnATerminal, TheErrorLineFollowsAnErasedLine) {
    struct Case {
        const char* name;
        std::vector<std::string> words;
        std::vector<testing::CannedAnswer> answers;
        std::string error;
    };
    const Case cases[] = {
        {"timed out",
         {"runs", "wait", "r1", "--timeout", "0s"},
         {{200, R"({"id":"r1","status":"RUNNING"})"}},
         "Error: timed out waiting for run \"r1\" to finish\n"},
        {"a failed poll",
         {"runs", "wait", "r1", "--interval", "1ms"},
         {{200, R"({"id":"r1","status":"RUNNING"})"}, {503, "down"}},
         "Error: API error (HTTP 503): down\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestContext t;
        t.errorTerminal = true;
        for (const auto& answer : c.answers) t.http.expect({"GET", "/runs/r1"}, answer);
        const auto got = t.run(c.words);
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.out, "");
        const std::string err = testing::withoutColours(got.err);
        EXPECT_TRUE(err.starts_with(std::string(kErase) + "Waiting for r1: ")) << ::testing::PrintToString(err);
        EXPECT_TRUE(err.ends_with(kErase + c.error)) << ::testing::PrintToString(err);
    }
}

}  // namespace
}  // namespace vk::commands
