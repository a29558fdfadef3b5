// The root command with its global flags, the whole command tree, the
// `version` command and the entry's dispatch.
#include <ostream>

#include "cli/command.h"
#include "client/trace.h"
#include "commands/commands.h"
#include "commands/completions.h"
#include "commands/copilot/copilot_shell.h"
#include "commands/deploy/deploy.h"
#include "commands/shared/command_binding.h"
#include "commands/workspace/actions.h"
#include "commands/workspace/context_export.h"
#include "config/config.h"
#include "core/build_info.h"
#include "core/limits.h"
#include "format/colour.h"
#include "format/shown_text.h"
#include "text/text.h"

namespace vk::commands {
namespace {

// The name in block letters, six lines, then the description.
constexpr const char* kRootLongHelp = R"(
  ██╗   ██╗███████╗██╗     ██╗  ██╗ █████╗ ██████╗ ██╗ ██████╗ ███╗   ██╗
  ██║   ██║██╔════╝██║     ██║ ██╔╝██╔══██╗██╔══██╗██║██╔═══██╗████╗  ██║
  ██║   ██║█████╗  ██║     █████╔╝ ███████║██████╔╝██║██║   ██║██╔██╗ ██║
  ╚██╗ ██╔╝██╔══╝  ██║     ██╔═██╗ ██╔══██║██╔══██╗██║██║   ██║██║╚██╗██║
   ╚████╔╝ ███████╗███████╗██║  ██╗██║  ██║██║  ██║██║╚██████╔╝██║ ╚████║
    ╚═══╝  ╚══════╝╚══════╝╚═╝  ╚═╝╚═╝  ╚═╝╚═╝  ╚═╝╚═╝ ╚═════╝ ╚═╝  ╚═══╝

  Deploy and orchestrate AI agents with identity propagation, policy-driven
  access control, and just-in-time approval workflows.)";

constexpr const char* kLegalNotice = "Copyright (c) Velkarion. All rights reserved.";

// Started with no command: in a console with the assistant enabled, the
// Daravor shell; otherwise help, after a notice when a console user might
// have expected the shell.
Status runRoot(Context& ctx, const cli::Command& root) {
    VK_TRY_ASSIGN(mode, config::resolvedAssistantMode(ctx.getenv));
    const bool console = ctx.isInteractiveTerminal && ctx.isInteractiveTerminal();
    if (console && mode == "velkarion") return copilot::runCopilotShell(ctx);
    if (console) {
        ctx.err << "Assistant mode is " << text::quote(mode) << "; interactive copilot shell is disabled.\n"
                << "Use explicit CLI commands, or set 'velkarion config set assistant-mode velkarion' to enable "
                   "the shell.\n";
    }
    ctx.out << cli::helpText(root);
    return ok();
}

}  // namespace

CommandPtr newVersionCmd() {
    auto cmd = std::make_unique<cli::Command>("version", "Print the CLI version");
    bindCommand(*cmd, [](Context& ctx, const NoOptions&, const cli::Args&) -> Status {
        ctx.out << "velkarion " << build::Version << "\n"
                << "  commit:  " << build::CommitSHA << "\n"
                << "  built:   " << build::BuildDate << "\n"
                << "  " << kLegalNotice << "\n";
        return ok();
    });
    return cmd;
}

CommandPtr newRootCmd(GlobalOptions& globals) {
    auto root = std::make_unique<cli::Command>(
        "velkarion", "Velkarion CLI -- deploy and orchestrate AI agents with enterprise governance");
    root->longHelp = kRootLongHelp;
    // The root prints its own help, so its run function keeps a pointer to
    // it; the command owns the function and never outlives it.
    bindCommand(*root, [self = root.get()](Context& ctx, const NoOptions&, const cli::Args&) {
        return runRoot(ctx, *self);
    });
    auto& flags = root->persistentFlags();
    flags.text("endpoint", 0, &globals.endpoint, "", "API endpoint URL (overrides config)");
    flags.text("api-key", 0, &globals.apiKey, "", "API key (overrides config)");
    flags.text("namespace", 0, &globals.ns, "", "Workspace namespace (overrides config)");
    flags.text("output", 'o', &globals.output, "table", "Output format: table or json");

    // A group is a name and a line of description until a command line
    // reaches it: only then are its commands added. Short commands start
    // without building, or even touching the code of, the groups they do
    // not use.
    auto group = [&root](const char* name, const char* shortHelp, void (*addCommands)(cli::Command&)) -> cli::Command& {
        auto cmd = std::make_unique<cli::Command>(name, shortHelp);
        cmd->deferChildren(addCommands);
        return root->add(std::move(cmd));
    };
    root->add(newVersionCmd());
    group("config", "Manage CLI configuration", addConfigCommands);
    group("context", "Export workspace context for external assistants",
          [](cli::Command& g) { addContextCommands(g); });
    group("action", "Validate and apply deterministic action plans", [](cli::Command& g) {
        addActionCommands(g);
    }).aliases = {"actions"};
    group("agents", "Manage agents", addAgentsCommands);
    group("tools", "Manage tools", addToolsCommands);
    group("models", "Manage model providers", addModelsCommands);
    group("runs", "Inspect and debug agent runs", addRunsCommands);
    root->add(newDeployCmd());
    group("catalog", "Discover and deploy agents from the Velkarion catalog", addCatalogCommands);
    group("policies", "Manage policy rules and approval routing", addPoliciesCommands);
    group("identity-providers", "Manage end-user identity providers", addIdentityProvidersCommands);
    group("approvals", "Manage access request approvals", addApprovalsCommands);
    group("approval-connectors", "Manage approval delivery connectors and defaults", addApprovalConnectorsCommands);
    root->add(newStarterKitCmd());
    root->add(newAnalyzeCmd());
    group("copilot", "Interact with Velkarion Daravor in natural language", addCopilotCommands);
    return root;
}

int Execute(Context& ctx, const cli::Args& words) {
    // On a terminal, text from answers and files is shown with its control
    // characters made visible; a pipe or a file gets it byte for byte.
    const bool outputTerminal = ctx.isOutputTerminal && ctx.isOutputTerminal();
    format::setShowsControls(ctx.out, outputTerminal);
    const bool completing = !words.empty() && words.front().starts_with("__complete");
    // Colour, decided the same way for both streams: by the environment's
    // conventions and whether the stream is a terminal that takes it. What
    // a completion script reads is never coloured.
    format::setShowsColours(ctx.out, !completing && format::coloursWanted(ctx.getenv, outputTerminal,
                                                                          ctx.readyOutputForEscapes));
    ctx.errorColours = !completing && format::coloursWanted(ctx.getenv, ctx.isErrorTerminal && ctx.isErrorTerminal(),
                                                            ctx.readyErrorForEscapes);
    format::setShowsColours(ctx.err, ctx.errorColours);
    // An unknown trace level is named once; completion requests stay silent.
    if (std::string notice = http::traceLevelNotice(ctx.getenv(std::string(http::kTraceVariable)));
        !notice.empty() && !completing)
        ctx.err << notice << '\n';
    // So is a body limit that is no number of bytes, which leaves the default.
    if (const std::string limit = ctx.getenv(std::string(kMaxBodyBytesVariable));
        !limit.empty() && !isMaxBodyBytes(limit) && !completing)
        ctx.err << "velkarion: ignoring " << kMaxBodyBytesVariable << "=" << text::quote(limit)
                << ": the limit is a whole number of bytes from 1 up; the default, " << kDefaultMaxBodyBytes
                << ", applies\n";
    CommandPtr root = newRootCmd(ctx.globals);
    if (completing) addCompletions(*root);
    return cli::execute(*root, ctx, words);
}

}  // namespace vk::commands
