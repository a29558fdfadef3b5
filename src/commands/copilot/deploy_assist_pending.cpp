// Temporary stand-in for the deploy-assist step, so that this branch builds
// and runs on its own: every prompt goes out trimmed, with no notice. The
// real step (deploy_assist.cpp) replaces this file when the branches are
// merged; delete it then.
#include <istream>
#include <ostream>
#include <string>

#include "client/client.h"
#include "core/error.h"
#include "text/text.h"

namespace vk::commands::copilot {

struct DeployAssistResult {
    std::string prompt;
    std::string notice;
};

Result<DeployAssistResult> maybePrepareDeployDraftFromCurrentFolder(client::Client&, const std::string& prompt,
                                                                    const std::string&, bool, bool, std::istream&,
                                                                    std::ostream&) {
    return DeployAssistResult{std::string(text::trimSpace(prompt)), ""};
}

}  // namespace vk::commands::copilot
