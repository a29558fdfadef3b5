// runs wait: polls a run until its status is final, and the deadline and
// ticker it waits on.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "cli/command.h"
#include "commands/shared/command_binding.h"
#include "core/error.h"

namespace vk::commands {

struct WaitOptions {
    cli::Duration timeout = std::chrono::minutes(5);
    cli::Duration interval = std::chrono::seconds(2);
};

// `runs wait`, with an optional run function that replaces the real one (see
// commands/shared/command_binding.h).
std::unique_ptr<cli::Command> newRunsWaitCmd(RunFunc<WaitOptions> runF = {});

// Waiting: a deadline and a fixed-rate ticker waited on together.
using WaitTime = std::chrono::steady_clock::time_point;

// The clock the wait reads and sleeps on; tests drive it by hand.
struct WaitClock {
    std::function<WaitTime()> now;
    std::function<void(WaitTime)> sleepUntil;
    static WaitClock real();
};

enum class WaitEnd { Done, DeadlineExceeded };

// Checks at once, then on every tick of a timer started after the first
// check, until the check reports done (Done), fails (its error) or the
// deadline passes (DeadlineExceeded). Ticks missed during a slow check are
// not queued: the next check starts as soon as the slow one ends.
Result<WaitEnd> waitForCondition(WaitTime deadline, cli::Duration interval,
                                 const std::function<Result<bool>()>& check,
                                 const WaitClock& clock = WaitClock::real());

// The deadline timeout after now, saturating instead of overflowing.
WaitTime deadlineAfter(WaitTime now, cli::Duration timeout);

}  // namespace vk::commands
