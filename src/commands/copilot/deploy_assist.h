// Deploy assist: a chat prompt that asks Daravor to deploy the current folder
// is staged here before it is sent. Once the user agrees, the folder's source
// and build files are uploaded as a workflow artifact, a deploy draft is made
// from that artifact, and the prompt becomes a short instruction to deploy
// the draft under an agent name taken from the prompt or the folder's name.
// Prompts that do not ask for it pass through trimmed.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <string_view>

#include "client/client.h"
#include "core/error.h"
#include "files/source_files.h"

namespace vk::commands::copilot {

struct DeployAssistResult {
    std::string prompt;  // what to send to Daravor
    std::string notice;  // one line for the user before sending; empty when there is nothing to say
};

// The whole step. interactive: the prompt comes from the shell, so the user
// can be asked on `in`/`out`; autoYes: `copilot chat --yes`, proceed without
// asking. Nothing is read or sent unless the prompt asks for the assist and
// the user agrees.
Result<DeployAssistResult> maybePrepareDeployDraftFromCurrentFolder(client::Client& client, const std::string& prompt,
                                                                    const std::string& projectDir, bool interactive,
                                                                    bool autoYes, std::istream& in, std::ostream& out);

// Whether the prompt asks to deploy the folder it is typed in: it mentions
// "deploy" (also inside a word) and a phrase such as "this folder" or "from
// here", and does not already name a draft.
bool shouldUseCurrentFolderDeployAssist(std::string_view prompt);

// The user's consent: autoYes proceeds at once; outside the shell the
// question cannot be asked, which is an error; in the shell the question is
// printed on `out` and one line of at most 64 KiB (its line feed included)
// is read from `in`. "y" or "yes" in any case and with blanks around
// proceeds; anything else, and the end of input, declines. A longer line is
// an error and leaves `in` failed, as a line reader that has given up.
Result<bool> shouldProceedWithDeployAssist(bool interactive, bool autoYes, std::istream& in, std::ostream& out);

// The folder's source and build files, path relative to projectDir (with
// "/" separators) -> contents. The walk goes depth first in ascending name
// order, never enters the ignored directories (dependency, build and tool
// folders) below projectDir, never follows a symbolic link, takes only
// regular files with a source name or extension, leaves out files over
// 256 KiB, and stops as soon as a limit decides the outcome: at most 80
// files and 2 MiB in all. Unreadable entries fail with the system's error.
Result<files::SourceFileMap> collectLocalSourceFiles(const std::string& projectDir);

// The agent name: the name after "as" or else after "named" in the prompt,
// or else the folder's name with "-agent" appended unless it ends so.
std::string inferAgentNameFromPromptOrDir(std::string_view prompt, std::string_view projectDir);

// Lower-case letters, digits and single inner hyphens, at most 63
// characters; every run of other characters becomes one hyphen. Empty when
// nothing is left.
std::string sanitizeAgentName(std::string_view text);

}  // namespace vk::commands::copilot
