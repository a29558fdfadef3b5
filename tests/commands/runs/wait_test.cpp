#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "commands/runs/wait.h"

namespace vk::commands {
namespace {

using namespace std::chrono_literals;
using ms = std::chrono::milliseconds;

// A clock that only moves when the wait sleeps or a check takes time.
struct fakeClock {
    WaitTime t{};
    std::vector<WaitTime> sleeps;
    WaitClock clock() {
        return {[this] { return t; },
                [this](WaitTime until) {
                    sleeps.push_back(until);
                    if (until > t) t = until;
                }};
    }
    ms since(WaitTime origin) const { return std::chrono::duration_cast<ms>(t - origin); }
};

// A check that records when it ran, takes durations[i] for the i-th call
// and reports done on call doneAt (0-based; -1 never).
struct scriptedCheck {
    scriptedCheck(fakeClock& c, std::vector<ms> d = {}, int done = -1)
        : clk(c), durations(std::move(d)), doneAt(done), origin(c.t) {}
    fakeClock& clk;
    std::vector<ms> durations;
    int doneAt;
    WaitTime origin;
    std::vector<ms> startedAt;

    std::function<Result<bool>()> fn() {
        return [this]() -> Result<bool> {
            const auto i = startedAt.size();
            startedAt.push_back(clk.since(origin));
            if (i < durations.size()) clk.t += durations[i];
            return static_cast<int>(i) == doneAt;
        };
    }
};

TEST(RunsWait, IntervalMustBePositive) {
    for (auto interval : {cli::Duration(0), cli::Duration(-1s)}) {
        fakeClock clk;
        int calls = 0;
        auto r = waitForCondition(clk.t + 1h, interval, [&]() -> Result<bool> { ++calls; return true; }, clk.clock());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "poll interval must be greater than zero");
        EXPECT_EQ(calls, 0);
    }
}

TEST(RunsWait, DoneAtFirstPollDoesNotSleep) {
    fakeClock clk;
    scriptedCheck check{clk, {}, 0};
    auto r = waitForCondition(clk.t + 1h, 2s, check.fn(), clk.clock());
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, WaitEnd::Done);
    EXPECT_EQ(check.startedAt.size(), 1u);
    EXPECT_TRUE(clk.sleeps.empty());
}

TEST(RunsWait, ZeroOrNegativeTimeoutPollsOnce) {
    for (auto timeout : {cli::Duration(0), cli::Duration(-5s)}) {
        fakeClock clk;
        scriptedCheck check{clk};
        auto r = waitForCondition(deadlineAfter(clk.t, timeout), 2s, check.fn(), clk.clock());
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, WaitEnd::DeadlineExceeded);
        EXPECT_EQ(check.startedAt.size(), 1u);
        EXPECT_TRUE(clk.sleeps.empty());
    }
}

TEST(RunsWait, PollsOnFixedRateTicksUntilDone) {
    fakeClock clk;
    scriptedCheck check{clk, {10ms, 10ms, 10ms}, 2};
    auto r = waitForCondition(clk.t + 1h, 100ms, check.fn(), clk.clock());
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, WaitEnd::Done);
    // The ticker starts after the first check (10 ms) and keeps its rate
    // however long each check takes.
    EXPECT_EQ(check.startedAt, (std::vector<ms>{0ms, 110ms, 210ms}));
}

TEST(RunsWait, MissedTicksAreNotQueued) {
    fakeClock clk;
    // The second check takes 350 ms: ticks at 200, 300 and 400 fall inside it.
    scriptedCheck check{clk, {0ms, 350ms, 0ms, 0ms}, 3};
    auto r = waitForCondition(clk.t + 1h, 100ms, check.fn(), clk.clock());
    ASSERT_TRUE(r);
    // One poll right after the slow one, then back on the grid.
    EXPECT_EQ(check.startedAt, (std::vector<ms>{0ms, 100ms, 450ms, 500ms}));
}

TEST(RunsWait, DeadlineBetweenTicks) {
    fakeClock clk;
    scriptedCheck check{clk};
    auto r = waitForCondition(clk.t + 250ms, 100ms, check.fn(), clk.clock());
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, WaitEnd::DeadlineExceeded);
    EXPECT_EQ(check.startedAt, (std::vector<ms>{0ms, 100ms, 200ms}));
    EXPECT_EQ(clk.since(check.origin), 250ms) << "ends at the deadline, not at the next tick";
}

TEST(RunsWait, CheckErrorEndsTheWait) {
    fakeClock clk;
    int calls = 0;
    auto check = [&]() -> Result<bool> {
        if (++calls == 2) return fail("API error (HTTP 500): boom");
        return false;
    };
    auto r = waitForCondition(clk.t + 1h, 1s, check, clk.clock());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "API error (HTTP 500): boom");
    EXPECT_EQ(calls, 2);
}

TEST(RunsWait, RealClockShortInterval) {
    int calls = 0;
    const auto start = std::chrono::steady_clock::now();
    auto r = waitForCondition(deadlineAfter(start, 2s), 5ms, [&]() -> Result<bool> { return ++calls == 3; });
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, WaitEnd::Done);
    EXPECT_EQ(calls, 3);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 10ms);
}

TEST(RunsWait, DeadlineSaturates) {
    const WaitTime now = std::chrono::steady_clock::now();
    EXPECT_EQ(deadlineAfter(now, cli::Duration::max()), WaitTime::max());
    EXPECT_EQ(deadlineAfter(now, 1s), now + 1s);
}

}  // namespace
}  // namespace vk::commands
