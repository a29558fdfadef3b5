// POST /api/copilot/chat: {"messages": [{"role", "content"}], "context",
// "session_id", "confirm_action_ids", "reject_action_ids"}.
//
// A request with messages and no session starts a session; every other
// request names one of its namespace's sessions (404 otherwise). Rejected
// actions are dropped, confirmed ones are carried out through the action-plan
// machinery and reported as executed, and the last user message goes to the
// assistant, which may stage more. Every ID to confirm or reject must be
// pending in the session, or nothing happens (404). The answer:
// {"session_id", "content", "pending_actions", "executed_actions"}.
#include <algorithm>
#include <string>

#include "copilot.h"
#include "workspace/workspace.h"

namespace sim {
namespace {

// A list of texts under key; false when it is there but not one.
bool textList(const Json& body, const char* key, std::vector<std::string>& out) {
    auto it = body.find(key);
    // A missing key or null counts as an empty list, so both ID lists may be left out of a
    // request.
    if (it == body.end() || it->is_null()) return true;
    if (!it->is_array()) return false;
    for (const auto& v : *it) {
        // Elements before the bad one are already in out at this point; the caller answers 400 and
        // drops the list.
        if (!v.is_string()) return false;
        out.push_back(v.get<std::string>());
    }
    return true;
}

// The status is fixed because an action leaves the pending list the moment it is decided.
Json pendingJson(const StagedAction& a) {
    return {{"id", a.id},          {"function", a.function}, {"description", a.description},
            {"risk", a.risk},      {"preview", a.params},    {"status", "pending"}};
}

// Carries out one confirmed action as a one-action plan.
Json execute(const StagedAction& a, AssistantWorld& world, std::string& line) {
    // For the action act-3 the plan is named copilot-act-3, and the action keeps its own ID inside
    // the plan.
    const Json plan = {{"plan_id", "copilot-" + a.id},
                       {"actions", Json::array({{{"id", a.id}, {"type", a.function}, {"params", a.params}}})}};
    Json answer;
    std::string problem;
    Json executed = {{"id", a.id}, {"function", a.function}};
    // Failure comes on two levels: false means the plan as a whole was refused, with the reason in
    // problem; otherwise the single action's own result decides, and since the plan holds one
    // action that is entry 0.
    if (!applyActionPlan(world.workspace, world.resources, world.ns, plan, answer, problem)) {
        executed["status"] = "failed";
        executed["error"] = problem;
    } else {
        const Json& result = answer["results"][0];
        const bool applied = result.value("status", "") == "applied";
        executed["status"] = applied ? "succeeded" : "failed";
        executed["resource_ref"] = result.value("resource_ref", "");
        if (!applied) executed["error"] = result.value("error", "");
    }
    line = executed["status"] == "succeeded" ? "Done: " + a.description + "."
                                             : a.description + " failed: " + executed.value("error", "") + ".";
    return executed;
}

std::string waitingLine(size_t count) {
    if (count == 0) return "No pending actions.";
    if (count == 1) return "1 action is waiting for your decision.";
    return std::to_string(count) + " actions are waiting for your decision.";
}

void handleChat(CopilotState& state, AssistantWorld world, const httplib::Request& req, httplib::Response& res) {
    auto parsed = parseBody(req, res);
    if (!parsed) return;
    const Json& body = *parsed;
    if (!body.is_object()) return replyError(res, 400, "chat body must be a JSON object");
    std::vector<std::string> confirm, reject;
    // Both lists are read before the lock is taken, so a malformed request fails without touching
    // a session.
    if (!textList(body, "confirm_action_ids", confirm) || !textList(body, "reject_action_ids", reject))
        return replyError(res, 400, "confirm_action_ids and reject_action_ids must be lists of texts");
    std::string prompt;
    bool hasPrompt = false;
    if (auto m = body.find("messages"); m != body.end() && !m->is_null()) {
        if (!m->is_array()) return replyError(res, 400, "messages must be a list");
        for (const auto& message : *m) {
            if (!message.is_object() || !message.value("content", Json()).is_string())
                return replyError(res, 400, "each message needs a text content");
            // Later user messages overwrite earlier ones: from user "a", assistant "b", user "c"
            // the prompt is "c". Other roles are checked for a text content and otherwise ignored.
            if (message.value("role", "") == "user") {
                prompt = message["content"].get<std::string>();
                hasPrompt = true;
            }
        }
    }
    std::string sessionID;
    // A session_id that is not a text counts as absent, so together with a prompt it starts a new
    // session.
    if (auto s = body.find("session_id"); s != body.end() && s->is_string()) sessionID = s->get<std::string>();

    // Held until the answer is built: session points into state.sessions, which reset() clears
    // under the same mutex, so letting go earlier could leave the pointer dangling.
    std::lock_guard lock(state.mu);
    CopilotSession* session = nullptr;
    if (!sessionID.empty()) {
        auto it = state.sessions.find(sessionID);
        // A session of another namespace gets the same answer as an unknown one, so the caller
        // cannot tell the two apart.
        if (it == state.sessions.end() || it->second.ns != world.ns)
            return replyError(res, 404, "copilot session " + jsonQuoted(sessionID) + " not found");
        session = &it->second;
    } else if (hasPrompt) {
        const std::string id = "sess-" + std::to_string(state.nextSession++);
        session = &state.sessions[id];
        session->id = id;
        session->ns = world.ns;
    } else {
        return replyError(res, 400, "session_id is required without a message");
    }

    // Searches afresh on each call, because erasing from the pending vector or appending to it
    // invalidates iterators kept from before.
    auto find = [session](const std::string& id) {
        return std::find_if(session->pending.begin(), session->pending.end(),
                            [&id](const StagedAction& a) { return a.id == id; });
    };
    // A full pass over both lists comes before the first change, so one unknown ID stops the
    // request while every action is still in place.
    for (const auto* ids : {&confirm, &reject})
        for (const auto& id : *ids)
            if (find(id) == session->pending.end())
                return replyError(res, 404, "action " + jsonQuoted(id) + " is not pending in this session");

    std::vector<std::string> lines;
    Json executed = Json::array();
    // Rejections go first: an ID named in both lists is dropped here, and the confirm loop then no
    // longer finds it and does not execute it.
    for (const auto& id : reject) {
        auto it = find(id);
        if (it == session->pending.end()) continue;  // named twice
        lines.push_back("Rejected " + id + "; nothing was changed.");
        session->pending.erase(it);
    }
    for (const auto& id : confirm) {
        auto it = find(id);
        if (it == session->pending.end()) continue;
        // Copied because erase destroys the element. The action leaves the list before it runs, so
        // one that fails is not pending afterwards and has to be staged again.
        const StagedAction action = *it;
        session->pending.erase(it);
        std::string line;
        executed.push_back(execute(action, world, line));
        lines.push_back(line);
    }
    if (hasPrompt) {
        ++session->prompts;
        // Runs after the decisions, so the assistant sees the pending list as they left it. The
        // variable hides the function reply() inside this block only.
        AssistantReply reply = respondToPrompt(prompt, world, session->pending);
        for (auto& action : reply.staged) {
            // The counter is shared by all sessions, so an action ID is not given twice until a
            // reset sets it back to 1.
            action.id = "act-" + std::to_string(state.nextAction++);
            session->pending.push_back(std::move(action));
        }
        lines.push_back(reply.content);
    } else if (confirm.empty() && reject.empty()) {
        // Reached when the request brings neither a prompt nor a decision, which lets a client ask
        // for a session's state without changing it.
        lines.push_back(waitingLine(session->pending.size()));
    }

    std::string content;
    for (const auto& line : lines) content.append(content.empty() ? "" : "\n").append(line);
    Json pending = Json::array();
    for (const auto& a : session->pending) pending.push_back(pendingJson(a));
    reply(res, 200,
          Json{{"session_id", session->id},
               {"content", content},
               {"pending_actions", std::move(pending)},
               {"executed_actions", std::move(executed)}});
}

}  // namespace

void registerCopilotRoutes(httplib::Server& server, Core& core, CopilotState& state, WorkspaceState& workspace,
                           ResourceState& resources, RunState& runs) {
    // The hook and the route keep references to these state objects, so the objects must outlive
    // the server and core.
    core.onReset([&state] { state.reset(); });
    server.Post("/api/copilot/chat", [&](const httplib::Request& req, httplib::Response& res) {
        handleChat(state, AssistantWorld{requestNamespace(req), workspace, resources, runs}, req, res);
    });
}

}  // namespace sim
