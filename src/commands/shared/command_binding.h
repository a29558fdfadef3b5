// How a command gets its options and its run function. The flags write into
// one options value that lives as long as the command; the run function
// reads it together with the positional arguments. A constructor takes an
// optional run function that replaces the real one, so that a test can see
// the options parsed from its words without anything being sent.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "cli/command.h"
#include "core/context.h"
#include "core/error.h"

namespace vk::commands {

// The options of a command without flags.
struct NoOptions {};

template <class Options>
using RunFunc = std::function<Status(Context& ctx, const Options& opts, const cli::Args& args)>;

// Defines the command's flags on the options value.
template <class Options>
using FlagBinder = std::function<void(cli::FlagSet& flags, Options& opts)>;

// Binds the flags (none when bindFlags is empty) and makes the command call
// runOverride when given, run otherwise. Options is named by the caller:
//     bindCommand<WaitOptions>(*cmd, bindWaitFlags, runWait, std::move(runF));
template <class Options>
void bindCommand(cli::Command& cmd, const std::type_identity_t<FlagBinder<Options>>& bindFlags,
                 std::type_identity_t<RunFunc<Options>> run, std::type_identity_t<RunFunc<Options>> runOverride = {}) {
    auto opts = std::make_shared<Options>();
    if (bindFlags) bindFlags(cmd.flags(), *opts);
    cmd.run = [opts, run = runOverride ? std::move(runOverride) : std::move(run)](
                  Context& ctx, cli::Command&, const cli::Args& args) { return run(ctx, *opts, args); };
}

// A command without flags.
inline void bindCommand(cli::Command& cmd, RunFunc<NoOptions> run, RunFunc<NoOptions> runOverride = {}) {
    bindCommand<NoOptions>(cmd, {}, std::move(run), std::move(runOverride));
}

// A leaf command: its use line, short help and argument rule, its flags and
// run function bound as bindCommand binds them. Commands that need more (a
// long help, their own run wrapper) build the cli::Command themselves.
//     newLeafCmd<WaitOptions>("wait <run-id>", "...", cli::ArgRule::exactly(1), bindWaitFlags, runWait, runF);
template <class Options>
std::unique_ptr<cli::Command> newLeafCmd(std::string use, std::string shortHelp, cli::ArgRule args,
                                         const std::type_identity_t<FlagBinder<Options>>& bindFlags,
                                         std::type_identity_t<RunFunc<Options>> run,
                                         std::type_identity_t<RunFunc<Options>> runOverride = {}) {
    auto cmd = std::make_unique<cli::Command>(std::move(use), std::move(shortHelp));
    cmd->args = args;
    bindCommand<Options>(*cmd, bindFlags, std::move(run), std::move(runOverride));
    return cmd;
}

// A leaf command without flags.
inline std::unique_ptr<cli::Command> newLeafCmd(std::string use, std::string shortHelp, cli::ArgRule args,
                                                RunFunc<NoOptions> run, RunFunc<NoOptions> runOverride = {}) {
    return newLeafCmd<NoOptions>(std::move(use), std::move(shortHelp), args, {}, std::move(run),
                                 std::move(runOverride));
}

}  // namespace vk::commands
