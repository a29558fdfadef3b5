// Daravor, the assistant the platform hosts: the chat records exchanged
// with /api/copilot/chat, the operations behind the copilot commands (which
// the interactive shell calls too), the shell and the doctor.
#pragma once

#include <initializer_list>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "client/client.h"
#include "commands/copilot/project_state.h"
#include "core/context.h"
#include "core/error.h"
#include "json/value.h"

namespace vk::commands::copilot {

struct copilotMessagePayload {
    std::string Role;
    std::string Content;
};

// The body of every chat request; the context always names the CLI page.
struct copilotChatRequestPayload {
    std::vector<copilotMessagePayload> Messages;
    std::string SessionID;
    std::vector<std::string> ConfirmActionIDs;
    std::vector<std::string> RejectActionIDs;
};

struct copilotPendingActionPayload {
    std::string ID;
    std::string Function;
    std::string Description;
    std::string Risk;
    std::optional<Json> Preview;
    std::string Status;
    std::string Error;
};

struct copilotExecutedActionPayload {
    std::string ID;
    std::string Function;
    std::string Status;
    std::string ResourceRef;
    std::string Error;
};

struct copilotChatResponsePayload {
    std::string Content;
    std::string SessionID;
    std::vector<copilotPendingActionPayload> PendingActions;
    std::vector<copilotExecutedActionPayload> ExecutedActions;
};

// Compact JSON: messages, context, session_id, confirm_action_ids,
// reject_action_ids; the lists and the session id left out when empty.
std::string encodeChatRequest(const copilotChatRequestPayload& request);
// Lenient: unknown keys ignored, missing ones left empty.
Result<copilotChatResponsePayload> decodeChatResponse(std::string_view body);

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

// The text form of an answer.
void printCopilotResponse(std::ostream& out, bool trailingBlank, const copilotChatResponsePayload& response);
// The trimmed, non-empty ids of the staged actions in ascending byte order.
std::vector<std::string> collectPendingActionIDs(const std::vector<copilotPendingActionPayload>& actions);
// The one line of the memory file that sums an answer up.
std::string memorySummaryFromResponse(const copilotChatResponsePayload& response);
// "velkarion copilot confirm <first id>", or empty without pending ids.
std::string nextSuggestedCommand(const std::vector<std::string>& pendingIDs);

// The interactive shell: reads ctx.in line by line until /exit or the end of
// input and succeeds; a line too long for kMaxShellLine fails it with
// "bufio.Scanner: token too long", as the confirmation reader does, and the
// lines after it are not read.
Status runCopilotShell(Context& ctx);

// How reading one shell line ended.
enum class LineRead {
    Line,     // a line (its line end and a carriage return before it dropped)
    End,      // the input ended (or failed) before any byte of a line
    TooLong,  // the line with its line end does not fit in kMaxShellLine
};
inline constexpr size_t kMaxShellLine = 64 * 1024;
// Reads one line of at most kMaxShellLine bytes, line end included. A last
// line without a line end counts as a line.
LineRead readShellLine(std::istream& in, std::string& line);

// The readiness report.
Status runCopilotDoctor(Context& ctx);
// GETs the endpoint's root without API headers under ctx.probeTimeout;
// any HTTP answer gives its status.
Result<int> probeEndpointReachability(Context& ctx, std::string_view endpoint);
// Go's url.ParseRequestURI: an absolute URL with a scheme, or an absolute path.
Status checkRequestURI(std::string_view text);

}  // namespace vk::commands::copilot
