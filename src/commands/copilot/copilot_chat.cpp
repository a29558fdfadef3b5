// The exchanges with /api/copilot/chat and how each one moves the project's
// session state forward. Every exchange loads the state from disk first and
// writes it back before anything of the answer is printed; a failed exchange
// leaves the files as they were.

#include "commands/copilot/copilot.h"
#include "commands/copilot/deploy_assist.h"
#include "commands/shared/api_client.h"
#include "commands/shared/output.h"
#include "config/config.h"
#include "format/shown_text.h"
#include "json/json_writer.h"
#include "text/text.h"

namespace vk::commands::copilot {
namespace {

// Carries the chat, pending, confirm, reject and status commands from the current folder to the
// service and back. The saved session id goes into the request, callCopilot posts and decodes it,
// and the answer is folded into the state that the next command will load. Chat also rewrites the
// memory file; the other operations here leave it alone. The raw body travels beside the decoded
// record because JSON output prints the former and text output the latter.
constexpr const char* kNoSession =
    "no active copilot session in this project; start with 'velkarion copilot chat \"...\"'";

// An empty path stands for a failed lookup, whose reason goes into the message in lowercase.
// Callers get a non-empty path or an error.
Result<std::string> currentDirectory(const Context& ctx) {
    if (ctx.workingDir.path.empty())
        return fail("failed to resolve current directory: getwd: " + text::toLowerASCII(ctx.workingDir.failure));
    return ctx.workingDir.path;
}

// Prints an answer as the output mode asks: the body as received, or text.
void printAnswer(Context& ctx, const CopilotExchange& exchange, bool trailingBlank) {
    // trailingBlank has no effect in this mode; it shapes the text form only.
    if (isJSONOutput(ctx)) {
        printRawBody(ctx, exchange.body);
        return;
    }
    printCopilotResponse(ctx.out, trailingBlank, exchange.response);
}

// After pending, confirm, reject and status --refresh: the session, the
// pending ids and the last answer follow the service; the last prompt stays.
Status saveAfterActionExchange(const std::string& projectDir, ProjectState& state,
                               const copilotChatResponsePayload& answer) {
    // The service's id wins if it sent one, otherwise the stored one stays: with "" in the answer
    // and s1 on file, s1 is kept. An answer without a session id therefore does not end the
    // session.
    state.SessionID = std::string(text::trimSpace(text::firstNonBlank({answer.SessionID, state.SessionID})));
    // Replaced, not merged: an id missing from this answer drops off the list, so an answer
    // without staged actions empties it.
    state.PendingActionIDs = collectPendingActionIDs(answer.PendingActions);
    state.LastResponse = std::string(text::trimSpace(answer.Content));
    state.UpdatedAt = nowUTC();
    return SaveProjectState(projectDir, state);
}

// Sets no messages, so the encoded request holds just the context and the session. The id is
// copied as stored; each caller first checks that it is not blank.
copilotChatRequestPayload sessionRequest(const ProjectState& state) {
    copilotChatRequestPayload request;
    request.SessionID = state.SessionID;
    return request;
}

}  // namespace

Status ensureCopilotEnabled(const Context& ctx) {
    // A failed lookup returns its own error, so the "disabled" message is given only for a mode
    // that was resolved.
    VK_TRY_ASSIGN(mode, config::resolvedAssistantMode(ctx.getenv));
    if (mode == "velkarion") return ok();
    return fail("copilot commands are disabled when assistant-mode=" + text::quote(mode) +
                "; set 'velkarion config set assistant-mode velkarion' to enable");
}

// Stops at the first failure, in the order client, folder, state: a client that cannot be built is
// reported before the state file is read.
Result<CopilotCommandContext> copilotCommandContext(Context& ctx) {
    CopilotCommandContext out;
    VK_TRY_ASSIGN(api, newAPIClient(ctx));
    out.client = std::move(api);
    VK_TRY_ASSIGN(dir, currentDirectory(ctx));
    out.projectDir = std::move(dir);
    VK_TRY_ASSIGN(state, LoadProjectState(out.projectDir));
    out.state = std::move(state);
    return out;
}

Result<CopilotExchange> callCopilot(client::Client& client, const copilotChatRequestPayload& request) {
    VK_TRY_ASSIGN(body, client.Post("/api/copilot/chat", encodeChatRequest(request)));
    // Decoding comes before body is moved into the result, since the decoder reads it through a
    // view. A failed post returns as it is; only a decoding error gets the prefix. Either way the
    // callers return before they save.
    auto answer = decodeChatResponse(body);
    if (!answer) return wrap("failed to decode copilot response", answer.error());
    return CopilotExchange{std::move(body), std::move(*answer)};
}

Status runCopilotChatPrompt(Context& ctx, std::string_view prompt, bool interactive, bool autoYes) {
    VK_TRY_ASSIGN(cc, copilotCommandContext(ctx));
    // Kept apart from assist.prompt: the service gets the prompt that deploy assist hands back,
    // while LastPrompt and the memory's goal record the words the caller passed.
    const std::string asGiven(prompt);
    VK_TRY_ASSIGN(assist, maybePrepareDeployDraftFromCurrentFolder(*cc.client, asGiven, cc.projectDir, interactive,
                                                                   autoYes, ctx.in, ctx.out));
    const bool json = isJSONOutput(ctx);
    // Held back in JSON mode, where a line of text ahead of the body would spoil the output for a
    // parser.
    if (!assist.notice.empty() && !json) ctx.out << format::ShownText(ctx.out).line(assist.notice) << "\n";

    copilotChatRequestPayload request;
    request.Messages.push_back({"user", assist.prompt});
    // A blank stored id becomes empty here, which makes the encoder leave session_id out, so the
    // first chat in a folder goes out without one.
    request.SessionID = std::string(text::trimSpace(cc.state.SessionID));
    VK_TRY_ASSIGN(exchange, callCopilot(*cc.client, request));
    const copilotChatResponsePayload& answer = exchange.response;

    ProjectState& state = cc.state;
    // The same update as in saveAfterActionExchange, plus LastPrompt; a change to how an answer
    // moves the state concerns both places.
    state.SessionID = std::string(text::trimSpace(text::firstNonBlank({answer.SessionID, state.SessionID})));
    state.LastPrompt = asGiven;
    state.LastResponse = std::string(text::trimSpace(answer.Content));
    state.PendingActionIDs = collectPendingActionIDs(answer.PendingActions);
    state.UpdatedAt = nowUTC();
    VK_TRY(SaveProjectState(cc.projectDir, state));

    // Built from the updated state, so both files agree on session, ids and time. The state is
    // already on disk by now: if writing the memory fails, the new state stays and the answer is
    // not printed.
    ProjectMemory memory{
        .Goal = asGiven,
        .SessionID = state.SessionID,
        .Summary = memorySummaryFromResponse(answer),
        .PendingActionIDs = state.PendingActionIDs,
        .NextCommand = nextSuggestedCommand(state.PendingActionIDs),
        .UpdatedAt = state.UpdatedAt,
    };
    VK_TRY(SaveProjectMemory(cc.projectDir, std::move(memory)));

    printAnswer(ctx, exchange, interactive);
    return ok();
}

Status runCopilotPendingFetch(Context& ctx) {
    VK_TRY_ASSIGN(cc, copilotCommandContext(ctx));
    if (text::trimSpace(cc.state.SessionID).empty()) return fail(kNoSession);
    VK_TRY_ASSIGN(exchange, callCopilot(*cc.client, sessionRequest(cc.state)));
    VK_TRY(saveAfterActionExchange(cc.projectDir, cc.state, exchange.response));
    printAnswer(ctx, exchange, false);
    return ok();
}

Status runCopilotResolveAction(Context& ctx, std::string_view actionID, bool confirm) {
    // Checked before anything is loaded, so a blank id gets this message even where no client or
    // session is available.
    const std::string id(text::trimSpace(actionID));
    if (id.empty()) return fail("action_id is required");
    VK_TRY_ASSIGN(cc, copilotCommandContext(ctx));
    if (text::trimSpace(cc.state.SessionID).empty()) return fail(kNoSession);
    // One of the two lists receives the id and the other stays empty, which keeps its key out of
    // the request.
    copilotChatRequestPayload request = sessionRequest(cc.state);
    (confirm ? request.ConfirmActionIDs : request.RejectActionIDs).push_back(id);
    VK_TRY_ASSIGN(exchange, callCopilot(*cc.client, request));
    VK_TRY(saveAfterActionExchange(cc.projectDir, cc.state, exchange.response));
    printAnswer(ctx, exchange, false);
    return ok();
}

namespace {

std::string statusJSON(const std::string& projectDir, const ProjectState& state, bool refreshed) {
    // Trimmed once for both uses, so has_active_session and session_id agree: a session of blanks
    // gives false and "".
    const std::string session(text::trimSpace(state.SessionID));
    std::string out;
    json::JsonWriter w(out);
    w.beginObject();
    w.key("has_active_session");
    w.boolean(!session.empty());
    w.key("has_pending_actions");
    w.boolean(!state.PendingActionIDs.empty());
    w.key("last_prompt");
    w.string(state.LastPrompt);
    w.key("last_response");
    w.string(state.LastResponse);
    w.key("memory_file");
    w.string(projectMemoryPath(projectDir));
    w.key("next_suggested_cmd");
    w.string(nextSuggestedCommand(state.PendingActionIDs));
    w.key("pending_action_ids");
    // No ids are written as null, not as [], so a reader of this output has to accept both null
    // and an array.
    if (state.PendingActionIDs.empty()) {
        w.null();
    } else {
        w.beginArray();
        for (const auto& id : state.PendingActionIDs) w.string(id);
        w.endArray();
    }
    w.key("pending_count");
    w.integer(static_cast<int64_t>(state.PendingActionIDs.size()));
    w.key("project_path");
    w.string(projectDir);
    w.key("refreshed_from_api");
    w.boolean(refreshed);
    w.key("session_id");
    w.string(session);
    w.key("state_file");
    w.string(projectStatePath(projectDir));
    w.key("updated_at");
    w.string(format::formatRFC3339Nano(state.UpdatedAt));
    w.endObject();
    return out;
}

void printStatusText(std::ostream& out, const std::string& projectDir, const ProjectState& state) {
    // Texts from the state file (and the folder's own name) on one line each.
    const format::ShownText shown(out);
    const bool noSession = text::trimSpace(state.SessionID).empty();
    out << "Project:           " << shown.line(projectDir) << "\n";
    out << "Session:           " << (noSession ? std::string("(none)") : shown.line(state.SessionID)) << "\n";
    // A zero time means no update was recorded, and formatting it would show a misleading date.
    out << "Last Updated:      "
        << (state.UpdatedAt.isZero() ? std::string("(unknown)") : format::formatRFC3339(state.UpdatedAt)) << "\n";
    out << "Pending Actions:   " << state.PendingActionIDs.size() << "\n";
    // Left out when nothing is staged, unlike the JSON form, which then writes an empty
    // next_suggested_cmd.
    if (!state.PendingActionIDs.empty())
        out << "Next Suggestion:   " << shown.line(nextSuggestedCommand(state.PendingActionIDs)) << "\n";
    out << "State File:        " << shown.line(projectStatePath(projectDir)) << "\n";
    out << "Memory File:       " << shown.line(projectMemoryPath(projectDir)) << "\n";
}

}  // namespace

// Does not go through copilotCommandContext, because that always builds a client; here one is
// built only for a refresh, and a plain status needs just the files.
Status runCopilotStatus(Context& ctx, bool refresh) {
    VK_TRY_ASSIGN(projectDir, currentDirectory(ctx));
    VK_TRY_ASSIGN(state, LoadProjectState(projectDir));
    // Without a session there is nothing to ask the service, so the stored state is shown where
    // pending would fail.
    if (refresh && !text::trimSpace(state.SessionID).empty()) {
        VK_TRY_ASSIGN(api, newAPIClient(ctx));
        VK_TRY_ASSIGN(exchange, callCopilot(*api, sessionRequest(state)));
        // Updates state in place, so the output below shows the refreshed ids and time.
        VK_TRY(saveAfterActionExchange(projectDir, state, exchange.response));
    }
    if (isJSONOutput(ctx)) {
        ctx.out << statusJSON(projectDir, state, refresh) << "\n";
        return ok();
    }
    printStatusText(ctx.out, projectDir, state);
    return ok();
}

}  // namespace vk::commands::copilot
