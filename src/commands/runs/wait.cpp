#include "commands/runs/wait.h"

#include <optional>
#include <thread>

#include "commands/runs/run_api.h"
#include "commands/runs/run_records.h"
#include "commands/runs/runs.h"
#include "commands/runs/wait_status.h"
#include "commands/shared/api_client.h"
#include "commands/shared/output.h"
#include "format/colour.h"
#include "text/text.h"

namespace vk::commands {

namespace {

constexpr std::chrono::milliseconds kShortestPoll{1000};

WaitTime addSaturating(WaitTime t, WaitTime::duration d) {
    if (d > WaitTime::duration::zero() && t > WaitTime::max() - d) return WaitTime::max();
    if (d < WaitTime::duration::zero() && t < WaitTime::min() - d) return WaitTime::min();
    return t + d;
}

Status runWait(Context& ctx, const WaitOptions& opts, const cli::Args& args) {
    const std::string& runID = args[0];
    VK_TRY_ASSIGN(client, newAPIClient(ctx));
    ClientRunAPI api(*client);

    const WaitTime start = std::chrono::steady_clock::now();
    const WaitTime deadline = deadlineAfter(start, opts.timeout);
    // On a terminal, standard error shows what the wait is waiting for.
    std::optional<WaitStatusLine> statusLine;
    if (ctx.isErrorTerminal && ctx.isErrorTerminal()) {
        statusLine.emplace(ctx.err, runID,
                           WaitStatusOptions{
                               .escapes = !ctx.readyErrorForEscapes || ctx.readyErrorForEscapes(),
                               .colours = format::showsColours(ctx.err),
                               .columns = ctx.errorColumns ? ctx.errorColumns() : 0,
                               .timeOfDay = ctx.timeOfDay,
                           });
    }
    auto paintStatus = [&] {
        const WaitTime now = std::chrono::steady_clock::now();
        statusLine->paint(now - start, deadline - now);
    };
    cliRun last;
    auto check = [&]() -> Result<bool> {
        // A poll may take the time left before the deadline, not the whole
        // request limit; at least a second, so that a wait with no time left
        // still polls once. A poll that fails once the deadline has passed
        // ends the wait as the deadline does.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        client->setTimeout(std::min(ctx.requestTimeout, std::max(left, kShortestPoll)));
        auto run = fetchRun(api, runID);
        if (!run) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            return std::unexpected(run.error());
        }
        last = std::move(*run);
        const bool done = isTerminalRunStatus(last.Status);
        if (statusLine) {
            statusLine->polled(last.Status);
            if (!done) paintStatus();
        }
        return done;
    };
    WaitClock clock = WaitClock::real();
    if (statusLine) {
        // Sleeps are cut at each whole second waited, to count on the line.
        clock.sleepUntil = [&](WaitTime until) {
            for (WaitTime now = clock.now(); now < until; now = clock.now()) {
                const auto waited = std::chrono::floor<std::chrono::seconds>(now - start) + std::chrono::seconds(1);
                std::this_thread::sleep_until(std::min(until, start + waited));
                paintStatus();
            }
        };
    }
    auto waited = waitForCondition(deadline, opts.interval, check, clock);
    // The line goes before the outcome is written, whatever it is.
    statusLine.reset();
    if (!waited) return std::unexpected(waited.error());
    if (*waited == WaitEnd::DeadlineExceeded) {
        return fail("timed out waiting for run " + text::quote(runID) + " to finish");
    }

    if (isJSONOutput(ctx)) {
        std::string out;
        json::JsonWriter w(out);
        writeRun(w, last);
        ctx.out << out << '\n';
        return ok();
    }
    ctx.out << "Run " << text::quote(last.ID) << " reached terminal status "
            << format::Colours(ctx.out).paint(last.Status, format::runStatusColour(last.Status)) << ".\n\n";
    printRun(ctx.out, last);
    return ok();
}

}  // namespace

WaitClock WaitClock::real() {
    return {[] { return std::chrono::steady_clock::now(); },
            [](WaitTime t) { std::this_thread::sleep_until(t); }};
}

WaitTime deadlineAfter(WaitTime now, cli::Duration timeout) {
    return addSaturating(now, std::chrono::duration_cast<WaitTime::duration>(timeout));
}

Result<WaitEnd> waitForCondition(WaitTime deadline, cli::Duration interval,
                                 const std::function<Result<bool>()>& check, const WaitClock& clock) {
    if (interval <= cli::Duration::zero()) return fail("poll interval must be greater than zero");
    const auto period = std::chrono::duration_cast<WaitTime::duration>(interval);

    VK_TRY_ASSIGN(doneAtOnce, check());
    if (doneAtOnce) return WaitEnd::Done;

    // The ticker fires at start + k * period; a tick that falls while a check
    // runs is kept once, the ones after it are dropped.
    WaitTime nextTick = addSaturating(clock.now(), period);
    for (;;) {
        WaitTime now = clock.now();
        if (now < nextTick && now < deadline) {
            clock.sleepUntil(std::min(nextTick, deadline));
            now = clock.now();
        }
        if (now >= deadline) return WaitEnd::DeadlineExceeded;
        if (now < nextTick) continue;  // woke early

        const auto missed = (now - nextTick) / period;
        nextTick = addSaturating(nextTick, period * (missed + 1));

        VK_TRY_ASSIGN(done, check());
        if (done) return WaitEnd::Done;
    }
}

std::unique_ptr<cli::Command> newRunsWaitCmd(RunFunc<WaitOptions> runF) {
    return newLeafCmd<WaitOptions>(
        "wait <run-id>", "Wait for a run to reach a terminal status", cli::ArgRule::exactly(1),
        [](cli::FlagSet& f, WaitOptions& opts) {
            f.duration("timeout", 0, &opts.timeout, opts.timeout, "Maximum time to wait for the run to finish");
            f.duration("interval", 0, &opts.interval, opts.interval, "Polling interval while waiting");
        },
        runWait, std::move(runF));
}


}  // namespace vk::commands
