// The approvals group: the scope rules of a decision and the approve
// command's options, reached directly by tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/commands.h"
#include "commands/shared/command_binding.h"
#include "core/error.h"

namespace vk::commands {

// The body of an approve request.
struct approvalDecisionBody {
    std::string Scope;     // omitted when empty
    std::string Duration;  // omitted when empty
};

// The scope to send: "", "once", "run" or "agent_user_ttl". The scope is
// trimmed and lower-cased; a duration counts only when it is not blank, and
// goes only with the time-window scope (which it implies).
Result<std::string> normalizeApprovalScope(std::string_view scope, std::string_view duration);

// The decision to send, or none when neither a scope nor a duration results.
Result<std::optional<approvalDecisionBody>> buildApprovalDecision(std::string_view scope, std::string_view duration);

std::string encodeApprovalDecision(const approvalDecisionBody& decision);

struct ApprovalApproveOptions {
    std::string scope;
    std::string duration;
};

CommandPtr newApprovalsApproveCmd(RunFunc<ApprovalApproveOptions> runF = {});

}  // namespace vk::commands
