// analyze: source files sent to the ingestion analysis, and its sections.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "commands/shared/command_binding.h"
#include "core/context.h"
#include "core/error.h"
#include "format/shown_text.h"
#include "json/value.h"

namespace vk::commands {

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
