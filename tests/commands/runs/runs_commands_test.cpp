// The runs commands from argv: the options their flags parse into, and the
// requests list and events send.
#include <gtest/gtest.h>

#include "commands/runs/runs.h"
#include "commands/runs/wait.h"
#include "support/parsed_options.h"
#include "support/test_context.h"

namespace vk::commands {
namespace {

using namespace std::chrono_literals;
using testing::expectRefused;
using testing::parseOptions;
using testing::TestContext;

// An unset flag must leave the same value as a default-constructed RunListOptions, which the bare
// list case checks. Parsing keeps text as typed: " RUNNING " holds on to its spaces. Limits take a
// base prefix, so 0x10 is 16, and an explicit 0 is accepted.
TEST(RunsOptions, ListFlags) {
    struct Case {
        std::vector<std::string> words;
        RunListOptions want;
    } cases[] = {
        {{"list"}, {}},
        {{"list", "--agent", "a1", "--status", " RUNNING ", "--user", "u", "--conversation", "c", "--limit", "0"},
         {"a1", " RUNNING ", "u", "c", 0}},
        {{"list", "--limit=0x10", "--agent=x"}, {.agentID = "x", .limit = 16}},
    };
    for (const auto& c : cases) {
        // The cases have 1, 11 and 3 words, so the count alone tells which one failed; a new case
        // needs a different length to keep that true.
        SCOPED_TRACE(c.words.size());
        auto got = parseOptions<RunListOptions>([](auto runF) { return newRunsListCmd(std::move(runF)); }, c.words);
        // Ends the test if no options were captured, because the lines below dereference got.opts.
        ASSERT_TRUE(got.opts) << got.result.err;
        EXPECT_EQ(got.opts->agentID, c.want.agentID);
        EXPECT_EQ(got.opts->status, c.want.status);
        EXPECT_EQ(got.opts->userID, c.want.userID);
        EXPECT_EQ(got.opts->conversationID, c.want.conversationID);
        EXPECT_EQ(got.opts->limit, c.want.limit);
    }
}

// Flags may stand before or after the run id, and the captured args hold the id alone, without the
// command word or the flags. Wait times compare as durations whatever their units, so 1m30s equals
// 90s, and an interval of 0 needs no unit.
TEST(RunsOptions, EventsAndWaitFlags) {
    auto events = [](auto runF) { return newRunsEventsCmd(std::move(runF)); };
    auto plain = parseOptions<RunEventsOptions>(events, {"events", "r1"});
    ASSERT_TRUE(plain.opts) << plain.result.err;
    EXPECT_EQ(plain.opts->type, "");
    EXPECT_EQ(plain.opts->limit, 100);
    EXPECT_EQ(plain.args, cli::Args{"r1"});
    auto filtered = parseOptions<RunEventsOptions>(events, {"events", "--type", "TOOL_DENIED", "r2", "--limit", "3"});
    ASSERT_TRUE(filtered.opts) << filtered.result.err;
    EXPECT_EQ(filtered.opts->type, "TOOL_DENIED");
    EXPECT_EQ(filtered.opts->limit, 3);
    EXPECT_EQ(filtered.args, cli::Args{"r2"});

    auto wait = [](auto runF) { return newRunsWaitCmd(std::move(runF)); };
    struct Case {
        std::vector<std::string> words;
        cli::Duration timeout, interval;
    } cases[] = {
        {{"wait", "r1"}, 5min, 2s},
        {{"wait", "r1", "--timeout", "1m30s", "--interval", "250ms"}, 90s, 250ms},
        {{"wait", "--interval=0", "r1"}, 5min, 0s},
    };
    for (const auto& c : cases) {
        auto got = parseOptions<WaitOptions>(wait, c.words);
        ASSERT_TRUE(got.opts) << got.result.err;
        EXPECT_EQ(got.opts->timeout, c.timeout);
        EXPECT_EQ(got.opts->interval, c.interval);
        EXPECT_EQ(got.args, cli::Args{"r1"});
    }
}

// Covers a word that list has no place for, flag values that do not parse, and a missing run id.
// The wording of the parse errors is that of Go's strconv and time packages.
TEST(RunsOptions, BadWordsNeverReachTheRunFunction) {
    auto list = [](auto runF) { return newRunsListCmd(std::move(runF)); };
    expectRefused<RunListOptions>(list, {"list", "extra"}, "Error: unknown command \"extra\" for \"velkarion list\"\n");
    expectRefused<RunListOptions>(
        list, {"list", "--limit", "many"},
        "Error: invalid argument \"many\" for \"--limit\" flag: strconv.ParseInt: parsing \"many\": invalid syntax\n");
    expectRefused<WaitOptions>([](auto runF) { return newRunsWaitCmd(std::move(runF)); },
                               {"wait", "r1", "--timeout", "soon"},
                               "Error: invalid argument \"soon\" for \"--timeout\" flag: time: invalid duration "
                               "\"soon\"\n");
    expectRefused<RunEventsOptions>([](auto runF) { return newRunsEventsCmd(std::move(runF)); }, {"events"},
                                   "Error: accepts 1 arg(s), received 0\n");
}

// The agent is trimmed and then form-encoded, so " a 1 " goes out as a+1. The user is left out of
// the query: the answer holds both runs, and the command itself has to drop r1.
TEST(RunsCommands, ListSendsAgentAndStatusAndFiltersTheRestLocally) {
    TestContext t;
    t.http.expect({"GET", "/runs", "agent_id=a+1&status=FAILED"},
                  {200, R"([{"id":"r1","agent_id":"a 1","user_id":"u1","status":"FAILED",
                              "created_at":"2026-01-02T03:04:05Z","updated_at":"2026-01-02T03:04:05Z"},
                             {"id":"r2","agent_id":"a 1","user_id":"u2","status":"FAILED",
                              "created_at":"2026-01-02T03:04:05Z","updated_at":"2026-01-02T03:04:06Z"}])"});
    auto got = t.run({"runs", "list", "--agent", " a 1 ", "--status", "FAILED", "--user", "u2", "-o", "json"});
    EXPECT_EQ(got.status, 0) << got.err;
    // Matches the compact form, with no space after the colon. Finding r2 gives the next check its
    // meaning, since r1 would also be missing from output that was empty or spaced differently.
    EXPECT_NE(got.out.find("\"id\":\"r2\""), std::string::npos) << got.out;
    EXPECT_EQ(got.out.find("\"id\":\"r1\""), std::string::npos) << got.out;
}

// Even with --limit 3 the request carries no query. An empty array counts as success and prints a
// message.
TEST(RunsCommands, ListWithoutFiltersSendsNoQuery) {
    TestContext t;
    t.http.expect({"GET", "/runs"}, {200, "[]"});
    auto got = t.run({"runs", "list", "--limit", "3"});
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, "No runs found.\n");
}

}  // namespace
}  // namespace vk::commands
