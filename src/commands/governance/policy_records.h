// Policies as they cross the wire: the apply request the program writes,
// the answers it reads, and the reading of a policy file into a request.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace vk::commands {

struct cliPolicyRule {
    std::string Permission;               // always written
    std::vector<std::string> Operations;  // omitted when empty
    std::string Resource;                 // omitted when empty
    std::vector<std::string> Tags;        // omitted when empty
};

struct cliApprovalApprovers {
    // Always written: null when the file gives no list, [] for an empty one.
    std::optional<std::vector<std::string>> Groups;
    std::string Match;  // omitted when empty
};

struct cliApprovalDelivery {
    std::vector<std::string> Connectors;  // omitted when empty
    std::string Mode;                     // omitted when empty
    bool FallbackToUI = false;            // omitted when false
};

struct cliApprovalRule {
    std::string Name;                       // omitted when empty
    std::vector<std::string> ToolIDs;       // omitted when empty
    std::vector<std::string> Capabilities;  // omitted when empty
    std::vector<std::string> Operations;    // omitted when empty
    std::string Resource;                   // omitted when empty
    std::vector<std::string> Tags;          // omitted when empty
    cliApprovalApprovers Approvers;         // always written
    std::string DefaultDuration;            // omitted when empty
    std::optional<cliApprovalDelivery> Delivery;  // omitted when absent
};

struct cliPolicySpec {
    // Always written; null when the list is absent.
    std::optional<std::vector<cliPolicyRule>> Policies;
    std::vector<cliApprovalRule> Approvals;  // omitted when empty

    size_t ruleCount() const { return Policies ? Policies->size() : 0; }
};

struct cliPolicyApplyRequest {
    std::string Name;
    cliPolicySpec Spec;
};

struct cliPolicyStatus {
    bool Ready = false;
    std::string Message;
};

struct cliPolicyUsage {
    std::string Name;
    std::string Namespace;
};

struct cliPolicyResponse {
    std::string Name;
    std::string Namespace;
    cliPolicySpec Spec;
    cliPolicyStatus Status;
    std::vector<cliPolicyUsage> UsedBy;
};

struct cliTranslatePolicyResponse {
    std::vector<cliPolicyRule> Rules;
};

// The compact JSON body of a create or update.
std::string encodePolicyApplyRequest(const cliPolicyApplyRequest& request);

Result<cliPolicyResponse> decodePolicyResponse(std::string_view body);
Result<std::vector<cliPolicyResponse>> decodePolicyList(std::string_view body);
Result<cliTranslatePolicyResponse> decodeTranslatePolicyResponse(std::string_view body);

// Reads a policy file (YAML or JSON) into a request. A top-level "spec" key
// (exactly that) means the file is a whole request; otherwise the whole
// document is the "spec" section. A non-blank nameOverride, trimmed, replaces
// the file's name. Fails when no name results or the section has no rule.
Result<cliPolicyApplyRequest> loadPolicyApplyRequest(std::string_view path, std::string_view nameOverride);

}  // namespace vk::commands
