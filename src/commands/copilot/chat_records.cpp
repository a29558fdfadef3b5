// The chat request and answer records and the pure rules built on them.
#include <algorithm>

#include "commands/copilot/chat_records.h"
#include "format/shown_text.h"
#include "json/json_writer.h"
#include "json/record_reader.h"
#include "text/text.h"

namespace vk::commands::copilot {

// Turns a chat request into JSON and an answer's JSON into records, then derives from those
// records what the CLI stores and prints. Nothing is kept between calls, so each function depends
// on its arguments alone. The ids flow from collectPendingActionIDs, which sorts them, to
// nextSuggestedCommand, which takes the first. A request holding only the session id s1 is encoded
// as {"context":{"currentPage":"cli"},"session_id":"s1"}.
std::string encodeChatRequest(const copilotChatRequestPayload& request) {
    std::string out;
    json::JsonWriter w(out);
    // Returns before the key is written, so a confirm request carries no reject_action_ids at all,
    // not an empty array.
    auto list = [&w](std::string_view key, const std::vector<std::string>& items) {
        if (items.empty()) return;
        w.key(key);
        w.beginArray();
        for (const auto& item : items) w.string(item);
        w.endArray();
    };
    w.beginObject();
    if (!request.Messages.empty()) {
        w.key("messages");
        w.beginArray();
        for (const auto& m : request.Messages) {
            w.beginObject();
            w.key("role");
            w.string(m.Role);
            w.key("content");
            w.string(m.Content);
            w.endObject();
        }
        w.endArray();
    }
    w.key("context");
    w.beginObject();
    w.key("currentPage");
    w.string("cli");
    w.endObject();
    if (!request.SessionID.empty()) {
        w.key("session_id");
        w.string(request.SessionID);
    }
    list("confirm_action_ids", request.ConfirmActionIDs);
    list("reject_action_ids", request.RejectActionIDs);
    w.endObject();
    return out;
}

namespace {

// The first field that fails to read ends the decoding, and its error travels up through
// readRecordList and decodeChatResponse.
Status decodePending(const json::FieldReader& r, copilotPendingActionPayload& a) {
    VK_TRY(r.text("id", a.ID));
    VK_TRY(r.text("function", a.Function));
    VK_TRY(r.text("description", a.Description));
    VK_TRY(r.text("risk", a.Risk));
    VK_TRY(r.object("preview", a.Preview));
    VK_TRY(r.text("status", a.Status));
    VK_TRY(r.text("error", a.Error));
    return ok();
}

Status decodeExecuted(const json::FieldReader& r, copilotExecutedActionPayload& a) {
    VK_TRY(r.text("id", a.ID));
    VK_TRY(r.text("function", a.Function));
    VK_TRY(r.text("status", a.Status));
    VK_TRY(r.text("resource_ref", a.ResourceRef));
    VK_TRY(r.text("error", a.Error));
    return ok();
}

}  // namespace

Result<copilotChatResponsePayload> decodeChatResponse(std::string_view body) {
    copilotChatResponsePayload answer;
    // The lambda fills answer through a reference, so answer has to be declared outside it. On an
    // error the function returns here and the half-filled record is dropped.
    VK_TRY(json::decodeRecordBody(
        body, "commands.copilotChatResponsePayload", [&answer](const json::FieldReader& r) -> Status {
            VK_TRY(r.text("content", answer.Content));
            VK_TRY(r.text("session_id", answer.SessionID));
            VK_TRY(json::readRecordList(r, "pending_actions", "commands.copilotPendingActionPayload",
                                        answer.PendingActions, decodePending));
            VK_TRY(json::readRecordList(r, "executed_actions", "commands.copilotExecutedActionPayload",
                                        answer.ExecutedActions, decodeExecuted));
            return ok();
        }));
    return answer;
}

// Trims before testing, so a blank id is dropped; duplicates stay. The ids " b ", "" and "a" give
// a, b. The order is by bytes, not by number: a10 comes before a9.
std::vector<std::string> collectPendingActionIDs(const std::vector<copilotPendingActionPayload>& actions) {
    std::vector<std::string> ids;
    for (const auto& action : actions) {
        std::string_view id = text::trimSpace(action.ID);
        if (!id.empty()) ids.emplace_back(id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The first source that has something wins: the trimmed text, then the staged actions, then the
// executed ones. With blank text, two staged and three executed actions the result is "2 pending
// actions staged". The count is of records, so it includes actions whose blank id
// collectPendingActionIDs drops.
std::string memorySummaryFromResponse(const copilotChatResponsePayload& response) {
    if (std::string_view content = text::trimSpace(response.Content); !content.empty()) return std::string(content);
    if (!response.PendingActions.empty())
        return std::to_string(response.PendingActions.size()) + " pending actions staged";
    if (!response.ExecutedActions.empty())
        return std::to_string(response.ExecutedActions.size()) + " actions processed";
    return "no updates";
}

// The emptiness test has to come first, since front() on an empty vector is undefined. The list is
// not sorted here: the caller's order decides which id is suggested.
std::string nextSuggestedCommand(const std::vector<std::string>& pendingIDs) {
    return pendingIDs.empty() ? std::string() : "velkarion copilot confirm " + pendingIDs.front();
}

// Writes up to three sections, the reply, the staged actions and the executed ones, and leaves out
// each one that is empty.
void printCopilotResponse(std::ostream& out, bool trailingBlank, const copilotChatResponsePayload& response) {
    // On a terminal the answer's texts show their control characters; the
    // reply keeps its lines and tabs, each action stays on its own line.
    const format::ShownText shown(out);
    if (std::string_view content = text::trimSpace(response.Content); !content.empty())
        out << shown.block(content) << "\n";
    if (!response.PendingActions.empty()) {
        out << "\nPending actions:\n";
        // The risk is trimmed and lowercased for display only, so " HIGH " prints as "(risk:
        // high)" while the record keeps its text.
        for (const auto& a : response.PendingActions)
            out << "- " << shown.line(a.ID) << " [" << shown.line(a.Function) << "] " << shown.line(a.Description)
                << " (risk: " << shown.line(text::toLower(text::trimSpace(a.Risk))) << ")\n";
        out << "Use: velkarion copilot confirm <action_id> or velkarion copilot reject <action_id>\n";
    }
    if (!response.ExecutedActions.empty()) {
        out << "\nExecuted actions:\n";
        for (const auto& a : response.ExecutedActions) {
            out << "- " << shown.line(a.ID) << " [" << shown.line(a.Function) << "] status=" << shown.line(a.Status);
            // Resource and error appear only when set, so a plain success ends after its status.
            if (!a.ResourceRef.empty()) out << " resource=" << shown.line(a.ResourceRef);
            if (!a.Error.empty()) out << " error=" << shown.line(a.Error);
            out << "\n";
        }
    }
    // Outside every section test, so the blank line comes even when the answer had nothing to
    // show.
    if (trailingBlank) out << "\n";
}

}  // namespace vk::commands::copilot
