// action validate|apply: action plan files sent to the platform, and the
// answers' records and layouts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "commands/shared/command_binding.h"
#include "core/context.h"
#include "core/error.h"
#include "json/value.h"

namespace vk::commands {

struct ActionPlanOptions {
    std::string file;  // --file, the plan
};

// Reads a plan: a JSON object with at least one key.
Result<json::Value> loadActionPlanFile(std::string_view path);
// The request body of a plan: keys ascending, every number as a 64-bit float.
std::string encodeActionPlan(const json::Value& plan);

struct actionValidateResultPayload {
    std::string ID;
    std::string Type;
    std::string IdempotencyKey;
    bool Valid = false;
    std::vector<std::string> Errors;
    std::string ResourceRef;
};

struct actionValidateResponsePayload {
    std::string PlanID;
    std::string Namespace;
    bool Valid = false;
    std::vector<actionValidateResultPayload> Results;
};

struct actionApplyResultPayload {
    std::string ID;
    std::string Type;
    std::string IdempotencyKey;
    std::string Status;
    std::string ResourceRef;
    std::string Error;
};

struct actionApplyResponsePayload {
    std::string PlanID;
    std::string Namespace;
    bool Applied = false;
    int64_t AppliedCount = 0;
    int64_t FailedCount = 0;
    std::vector<actionApplyResultPayload> Results;
};

Status printActionValidateResponse(Context& ctx, std::string_view body);
Status printActionApplyResponse(Context& ctx, std::string_view body);

// The action group's two commands; they call runF, when given, instead of sending.
void addActionCommands(cli::Command& group, RunFunc<ActionPlanOptions> runF = {});

}  // namespace vk::commands
