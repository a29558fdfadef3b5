// Building the API client from what the user gave: the global flags laid
// over the configuration (flag, environment, file, default).
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "client/client.h"
#include "core/context.h"
#include "core/error.h"

namespace vk::commands {

struct APISettings {
    std::string endpoint;
    std::string apiKey;
    std::string ns;
};

Result<APISettings> resolvedAPISettings(const Context& ctx);

// A client for one command, sending through the context's transport.
Result<std::unique_ptr<client::Client>> newAPIClient(Context& ctx);

// Builds the client and GETs path with the query; the answer's body.
Result<std::string> getAnswer(Context& ctx, std::string_view path, const client::Values& query = {});

// A request path: the prefix, then each name escaped as one path segment
// (so a name cannot reach another path or add a query), joined by "/", then
// the suffix. The empty name, "." and ".." are refused before any request.
Result<std::string> namedPath(std::string_view prefix, std::initializer_list<std::string_view> names,
                              std::string_view suffix = "");

}  // namespace vk::commands
