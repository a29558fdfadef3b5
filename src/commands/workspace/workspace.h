// The workspace utilities: the workspace context export, source analysis and
// action plans. The pure pieces are declared here so tests can reach them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "commands/shared/command_binding.h"
#include "core/context.h"
#include "client/client.h"
#include "core/error.h"
#include "format/shown_text.h"
#include "json/value.h"

namespace vk::commands {

// ---- context export ----

struct ContextExportOptions {
    bool strict = false;  // --strict
};

// One resource of the export: its key and the path it is fetched from.
struct ContextResource {
    const char* key;
    const char* path;
};
// The resources in fetching order.
const std::vector<ContextResource>& contextResources();

// Fetches one path and decodes the whole answer as any JSON value.
using FetchJSON = std::function<Result<Json>(std::string_view path)>;
Result<Json> fetchJSONResource(client::Client& api, std::string_view path);
// The same for the command's own use: a list answer is kept as its compact
// text with sorted keys (a binary value), a fraction of its decoded size;
// counts and printing read that text. Other answers decode as above.
Result<Json> fetchCompactResource(client::Client& api, std::string_view path);

// A fresh document: generated now, the settings, empty resources, errors, meta.
Json newContextExportPayload(const std::string& endpoint, const std::string& ns);
// Completes a document in place: settings, the three objects, every missing
// resource fetched (failures recorded; with strict the first one ends it),
// counts; errors and meta are left out when empty.
Status enrichContextExportPayload(const FetchJSON& fetch, Json* document, bool strict, const std::string& endpoint,
                                  const std::string& ns);
// Elements of a list, keys of an object, 0 for anything else.
int64_t contextValueCount(const Json& value);
// Indented by default, compact with --output json; keys sorted at every level.
Status printContextExport(Context& ctx, const Json& document);

// The context group's commands; export calls runF, when given, instead of sending.
void addContextCommands(cli::Command& group, RunFunc<ContextExportOptions> runF = {});

// ---- action plans ----

struct ActionPlanOptions {
    std::string file;  // --file, the plan
};

// Reads a plan: a JSON object with at least one key.
Result<Json> loadActionPlanFile(std::string_view path);
// The request body of a plan: keys ascending, every number as a 64-bit float.
std::string encodeActionPlan(const Json& plan);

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

// ---- source analysis ----

struct AnalyzeOptions {
    std::vector<std::string> files;  // --file, repeatable
};

// {"files": {key: contents}}, keys ascending, invalid UTF-8 replaced.
std::string encodeAnalyzeRequest(const std::map<std::string, std::string>& files);
// The sections of an analysis answer, each only when its key is present.
Status printAnalysis(Context& ctx, std::string_view body);
// One section each, the answer's texts shown as `shown` says (for a
// terminal, with their control characters made visible).
void printSection(std::string& out, std::string_view title, const Json& value,
                  const format::ShownText& shown = format::ShownText(false));
void printModelUsages(std::string& out, const Json& value, const format::ShownText& shown = format::ShownText(false));
void printSecrets(std::string& out, const Json& value, const format::ShownText& shown = format::ShownText(false));

CommandPtr newAnalyzeCmd(RunFunc<AnalyzeOptions> runF);

}  // namespace vk::commands
