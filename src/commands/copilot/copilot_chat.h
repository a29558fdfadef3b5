// The operations behind the copilot commands (which the interactive shell
// calls too): the assistant-mode gate, one exchange with the assistant, and
// chat, pending, confirm/reject and status.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "client/client.h"
#include "commands/copilot/chat_records.h"
#include "commands/copilot/project_state.h"
#include "core/context.h"
#include "core/error.h"

namespace vk::commands::copilot {

// The gate in front of every copilot subcommand: only the assistant mode
// "velkarion" lets them run.
Status ensureCopilotEnabled(const Context& ctx);

// What every exchange starts from.
struct CopilotCommandContext {
    std::unique_ptr<client::Client> client;
    std::string projectDir;
    ProjectState state;
};
Result<CopilotCommandContext> copilotCommandContext(Context& ctx);

// One exchange: the answer body as received and decoded.
struct CopilotExchange {
    std::string body;
    copilotChatResponsePayload response;
};
Result<CopilotExchange> callCopilot(client::Client& client, const copilotChatRequestPayload& request);

// The operations behind chat, pending, confirm/reject and status.
Status runCopilotChatPrompt(Context& ctx, std::string_view prompt, bool interactive, bool autoYes);
Status runCopilotPendingFetch(Context& ctx);
Status runCopilotResolveAction(Context& ctx, std::string_view actionID, bool confirm);
Status runCopilotStatus(Context& ctx, bool refresh);

}  // namespace vk::commands::copilot
