// Building the API client from what the user gave: the global flags laid
// over the configuration (flag, environment, file, default).
#pragma once

#include <memory>
#include <string>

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

}  // namespace vk::commands
