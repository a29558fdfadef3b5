// velkarion copilot: the Daravor commands, each behind the assistant-mode
// gate.

#include "commands/commands.h"
#include "commands/copilot/copilot_chat.h"
#include "commands/copilot/copilot_doctor.h"
#include "commands/copilot/copilot_shell.h"
#include "commands/copilot/copilot_commands.h"
#include "commands/shared/command_binding.h"
#include "commands/shared/output.h"
#include "text/text.h"

namespace vk::commands {
namespace {

// Builds the copilot command tree and passes each command on to the operation behind it. The
// handlers mostly pick out arguments: chat joins its words with single spaces, so chat deploy this
// folder sends "deploy this folder", and refuses a blank result; confirm and reject share one
// operation and differ in a flag. Reset alone does its work from here, on the current folder's
// local state. addCopilotCommands assembles the leaves and sets the gate on their group.
Status runCopilotChat(Context& ctx, const CopilotChatOptions& opts, const cli::Args& args) {
    const std::string prompt(text::trimSpace(text::join(args, " ")));
    if (prompt.empty()) return fail("prompt cannot be empty");
    return copilot::runCopilotChatPrompt(ctx, prompt, false, opts.yes);
}

// Builds no client and hands over nothing but the folder. The empty path is refused first, since
// ResetProjectState would otherwise be given no folder to work on.
Status runCopilotReset(Context& ctx, const NoOptions&, const cli::Args&) {
    if (ctx.workingDir.path.empty())
        return fail("failed to resolve current directory: getwd: " + text::toLowerASCII(ctx.workingDir.failure));
    VK_TRY(copilot::ResetProjectState(ctx.workingDir.path));
    ctx.out << "Local Daravor session reset for current project.\n";
    return ok();
}

}  // namespace

CommandPtr newCopilotChatCmd(RunFunc<CopilotChatOptions> runF) {
    // The count rule does not rule out a blank prompt: a single argument of spaces passes it and
    // is refused in runCopilotChat.
    return newLeafCmd<CopilotChatOptions>(
        "chat <prompt>", "Send a natural-language prompt to Daravor", cli::ArgRule::atLeast(1),
        [](cli::FlagSet& f, CopilotChatOptions& opts) {
            // Reaches runCopilotChatPrompt as autoYes, which goes to deploy assist and nowhere
            // else; actions the service stages still need copilot confirm.
            f.boolean("yes", 'y', &opts.yes, false,
                      "Auto-confirm local deploy-assist staging when prompt targets current folder");
        },
        runCopilotChat, std::move(runF));
}

CommandPtr newCopilotStatusCmd(RunFunc<CopilotStatusOptions> runF) {
    return newLeafCmd<CopilotStatusOptions>(
        "status", "Show local Daravor session status for this project", cli::ArgRule::none(),
        [](cli::FlagSet& f, CopilotStatusOptions& opts) {
            // Off by default, so a plain status shows what the last exchange saved.
            f.boolean("refresh", 0, &opts.refresh, false, "Refresh pending actions from API for active session");
        },
        [](Context& ctx, const CopilotStatusOptions& opts, const cli::Args&) {
            return copilot::runCopilotStatus(ctx, opts.refresh);
        },
        std::move(runF));
}

void addCopilotCommands(cli::Command& group) {
    // Set once on the group instead of in each leaf, so a subcommand added below needs no check of
    // its own.
    group.preRun = [](Context& ctx, cli::Command&, const cli::Args&) { return copilot::ensureCopilotEnabled(ctx); };
    group.add(newCopilotChatCmd());
    group.add(newLeafCmd("pending", "List pending staged Daravor actions", cli::ArgRule::none(),
                         [](Context& ctx, const NoOptions&, const cli::Args&) { return copilot::runCopilotPendingFetch(ctx); }));
    // The rule of exactly one argument is what makes args[0] valid in the handler. A blank id
    // still passes the count and is refused by runCopilotResolveAction.
    group.add(newLeafCmd("confirm <action_id>", "Confirm a staged Daravor action", cli::ArgRule::exactly(1),
                         [](Context& ctx, const NoOptions&, const cli::Args& args) {
                             return copilot::runCopilotResolveAction(ctx, args[0], true);
                         }));
    // The false flag sends the id in reject_action_ids instead of confirm_action_ids.
    group.add(newLeafCmd("reject <action_id>", "Reject a staged Daravor action", cli::ArgRule::exactly(1),
                         [](Context& ctx, const NoOptions&, const cli::Args& args) {
                             return copilot::runCopilotResolveAction(ctx, args[0], false);
                         }));
    group.add(newLeafCmd("doctor", "Run local and API readiness checks for Daravor CLI", cli::ArgRule::none(),
                         [](Context& ctx, const NoOptions&, const cli::Args&) { return copilot::runCopilotDoctor(ctx); }));
    group.add(newCopilotStatusCmd());
    // Held in a variable because the long help has to be set before the command is moved into the
    // group; shell must not be used after that move.
    auto shell = newLeafCmd("shell", "Start interactive Daravor shell", cli::ArgRule::none(),
                            [](Context& ctx, const NoOptions&, const cli::Args&) { return copilot::runCopilotShell(ctx); });
    // This text repeats the shell's commands, keys and history limit by hand, so a change to any
    // of them has to be made here too.
    shell->longHelp =
        "Start interactive Daravor shell.\n\n"
        "Every line is a prompt for Daravor, except the slash commands: /help (list them), /doctor, /status,\n"
        "/pending, /confirm <id>, /reject <id>, /reset (forget this folder's session) and /exit (also exit or\n"
        "quit). A command that fails shows \"error: \" and its message, and the shell goes on.\n\n"
        "Keys in a terminal: Left/Right, Home/End, Ctrl+A/Ctrl+E (start/end of line), Ctrl+K (delete to the\n"
        "end), Ctrl+U (delete to the start), Ctrl+W (delete the word before the cursor), Up/Down (earlier\n"
        "lines), Ctrl+R (search earlier lines); ~/.editrc can rebind them. Ctrl+C drops the line being typed,\n"
        "or cancels the request in flight (\"error: interrupted\"), and a fresh prompt follows; Ctrl+D on an\n"
        "empty line leaves.\n\n"
        "In a terminal, typed lines are kept in ~/.velkarion/shell_history (the newest 1,000), except a line\n"
        "that starts with a blank and a line that holds the configured API key.";
    group.add(std::move(shell));
    // Sits behind the same gate as the rest: while the assistant mode is another one, the local
    // session cannot be reset through this command either.
    group.add(newLeafCmd("reset-session", "Reset local Daravor session and memory files for this project",
                         cli::ArgRule::none(), runCopilotReset));
}

}  // namespace vk::commands
