// The chat records exchanged with /api/copilot/chat, their JSON forms, and
// the pure rules built on an answer: its text form, the staged action ids,
// the memory line and the next command suggested.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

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
    std::optional<json::Value> Preview;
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

// The text form of an answer.
void printCopilotResponse(std::ostream& out, bool trailingBlank, const copilotChatResponsePayload& response);
// The trimmed, non-empty ids of the staged actions in ascending byte order.
std::vector<std::string> collectPendingActionIDs(const std::vector<copilotPendingActionPayload>& actions);
// The one line of the memory file that sums an answer up.
std::string memorySummaryFromResponse(const copilotChatResponsePayload& response);
// "velkarion copilot confirm <first id>", or empty without pending ids.
std::string nextSuggestedCommand(const std::vector<std::string>& pendingIDs);

}  // namespace vk::commands::copilot
