// context export: the workspace context document, fetched resource by
// resource, and the pieces tests reach directly.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "client/client.h"
#include "commands/shared/command_binding.h"
#include "core/context.h"
#include "core/error.h"
#include "json/value.h"

namespace vk::commands {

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

}  // namespace vk::commands
