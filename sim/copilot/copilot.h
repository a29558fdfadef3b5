// Daravor in the simulator: /api/copilot/chat with sessions, and a small
// rule-based assistant that answers questions about the simulator's state
// and stages actions that the action-plan machinery carries out on confirm.
#pragma once

#include <httplib.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/core.h"
#include "resources/state.h"
#include "runs/state.h"
#include "workspace/state.h"

namespace sim {

// One staged action: an action-plan action (function = type) waiting for
// the user's decision.
struct StagedAction {
    std::string id;
    std::string function;
    std::string description;
    std::string risk;  // low, medium, high
    Json params;
};

struct CopilotSession {
    std::string id;
    std::string ns;  // a session belongs to the namespace that started it
    std::vector<StagedAction> pending;  // in staging order
    int prompts = 0;
};

// Handlers lock `mu` while they touch the sessions; the other families'
// locks are taken after it, never before.
struct CopilotState {
    std::mutex mu;
    std::map<std::string, CopilotSession> sessions;  // by id
    int nextSession = 1;
    int nextAction = 1;

    void reset() {
        std::lock_guard lock(mu);
        sessions.clear();
        nextSession = 1;
        nextAction = 1;
    }
};

// What the assistant reads and changes.
struct AssistantWorld {
    std::string ns;
    WorkspaceState& workspace;
    ResourceState& resources;
    RunState& runs;
};

// The assistant's reply to one prompt: its text and the actions it staged
// (ids not yet given).
struct AssistantReply {
    std::string content;
    std::vector<StagedAction> staged;
};

// The vocabulary (case ignored):
//   "list failing runs", "which runs failed"      the runs whose status is FAILED
//   "which tools exist", "list tools"              the namespace's tools
//   "which agents exist", "list agents"            the namespace's agents
//   "delete tool NAME"                             stages delete_tool (risk high)
//   "approve request ID", "approve access request ID"
//                                                  stages approve_request (risk medium)
//   "deploy draft ID as NAME"                      stages deploy_draft (risk medium)
// Anything else gets the list of what it understands. An action that would
// not validate against the namespace is explained, not staged.
AssistantReply respondToPrompt(const std::string& prompt, AssistantWorld& world,
                               const std::vector<StagedAction>& alreadyPending);

void registerCopilotRoutes(httplib::Server& server, Core& core, CopilotState& state, WorkspaceState& workspace,
                           ResourceState& resources, RunState& runs);

}  // namespace sim
