// velkarion copilot: the Daravor commands, each behind the assistant-mode
// gate.

#include "commands/commands.h"
#include "commands/copilot/copilot.h"
#include "commands/copilot/copilot_commands.h"
#include "commands/shared/command_binding.h"
#include "commands/shared/output.h"
#include "text/text.h"

namespace vk::commands {
namespace {

using namespace copilot;

Status runCopilotChat(Context& ctx, const CopilotChatOptions& opts, const cli::Args& args) {
    const std::string prompt(text::trimSpace(text::join(args, " ")));
    if (prompt.empty()) return fail("prompt cannot be empty");
    return runCopilotChatPrompt(ctx, prompt, false, opts.yes);
}

Status runCopilotReset(Context& ctx, const NoOptions&, const cli::Args&) {
    if (ctx.workingDir.path.empty())
        return fail("failed to resolve current directory: getwd: " + text::toLowerASCII(ctx.workingDir.failure));
    VK_TRY(ResetProjectState(ctx.workingDir.path));
    ctx.out << "Local Daravor session reset for current project.\n";
    return ok();
}

CommandPtr simple(std::string use, std::string shortHelp, cli::ArgRule args, RunFunc<NoOptions> run) {
    auto cmd = std::make_unique<cli::Command>(std::move(use), std::move(shortHelp));
    cmd->args = args;
    bindCommand(*cmd, std::move(run));
    return cmd;
}

}  // namespace

CommandPtr newCopilotChatCmd(RunFunc<CopilotChatOptions> runF) {
    auto cmd = std::make_unique<cli::Command>("chat <prompt>", "Send a natural-language prompt to Daravor");
    cmd->args = cli::ArgRule::atLeast(1);
    bindCommand<CopilotChatOptions>(
        *cmd,
        [](cli::FlagSet& f, CopilotChatOptions& opts) {
            f.boolean("yes", 'y', &opts.yes, false,
                      "Auto-confirm local deploy-assist staging when prompt targets current folder");
        },
        runCopilotChat, std::move(runF));
    return cmd;
}

CommandPtr newCopilotStatusCmd(RunFunc<CopilotStatusOptions> runF) {
    auto cmd = std::make_unique<cli::Command>("status", "Show local Daravor session status for this project");
    cmd->args = cli::ArgRule::none();
    bindCommand<CopilotStatusOptions>(
        *cmd,
        [](cli::FlagSet& f, CopilotStatusOptions& opts) {
            f.boolean("refresh", 0, &opts.refresh, false, "Refresh pending actions from API for active session");
        },
        [](Context& ctx, const CopilotStatusOptions& opts, const cli::Args&) {
            return runCopilotStatus(ctx, opts.refresh);
        },
        std::move(runF));
    return cmd;
}

void addCopilotCommands(cli::Command& group) {
    group.preRun = [](Context& ctx, cli::Command&, const cli::Args&) { return ensureCopilotEnabled(ctx); };
    group.add(newCopilotChatCmd());
    group.add(simple("pending", "List pending staged Daravor actions", cli::ArgRule::none(),
                     [](Context& ctx, const NoOptions&, const cli::Args&) { return runCopilotPendingFetch(ctx); }));
    group.add(simple("confirm <action_id>", "Confirm a staged Daravor action", cli::ArgRule::exactly(1),
                     [](Context& ctx, const NoOptions&, const cli::Args& args) {
                         return runCopilotResolveAction(ctx, args[0], true);
                     }));
    group.add(simple("reject <action_id>", "Reject a staged Daravor action", cli::ArgRule::exactly(1),
                     [](Context& ctx, const NoOptions&, const cli::Args& args) {
                         return runCopilotResolveAction(ctx, args[0], false);
                     }));
    group.add(simple("doctor", "Run local and API readiness checks for Daravor CLI", cli::ArgRule::none(),
                     [](Context& ctx, const NoOptions&, const cli::Args&) { return runCopilotDoctor(ctx); }));
    group.add(newCopilotStatusCmd());
    group.add(simple("shell", "Start interactive Daravor shell", cli::ArgRule::none(),
                     [](Context& ctx, const NoOptions&, const cli::Args&) { return runCopilotShell(ctx); }));
    group.add(simple("reset-session", "Reset local Daravor session and memory files for this project",
                     cli::ArgRule::none(), runCopilotReset));
}

}  // namespace vk::commands
