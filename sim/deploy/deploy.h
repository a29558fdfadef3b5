// Routes of the deploy family: workflow artifacts (uploaded source files)
// and the deploy drafts made from them. Deploys themselves are served by the
// catalog family, which reads drafts and artifacts from this state.
#pragma once

#include <httplib.h>

#include "core/core.h"
#include "state.h"

namespace sim {

void registerDeployRoutes(httplib::Server& server, Core& core, DeployState& state);

}  // namespace sim
