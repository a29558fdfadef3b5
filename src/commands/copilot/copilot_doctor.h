// copilot doctor: the readiness checks and the reachability probe.
#pragma once

#include <string_view>

#include "core/context.h"
#include "core/error.h"

namespace vk::commands::copilot {

// The readiness report.
Status runCopilotDoctor(Context& ctx);
// GETs the endpoint's root without API headers under ctx.probeTimeout;
// any HTTP answer gives its status.
Result<int> probeEndpointReachability(Context& ctx, std::string_view endpoint);
// Go's url.ParseRequestURI: an absolute URL with a scheme, or an absolute path.
Status checkRequestURI(std::string_view text);

}  // namespace vk::commands::copilot
