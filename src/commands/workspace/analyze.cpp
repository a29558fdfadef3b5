// velkarion analyze: sends local source files to the platform's ingestion
// analysis and prints what it found, section by section.
#include <string>

#include <sstream>

#include "commands/shared/api_client.h"
#include "commands/shared/output.h"
#include "commands/workspace/analyze.h"
#include "files/source_files.h"
#include "format/go_format.h"
#include "format/shown_text.h"
#include "format/table.h"
#include "json/json_writer.h"
#include "json/parse.h"
#include "text/text.h"

namespace vk::commands {

namespace {

// Both checks come before any file is read, and the files are read before the client is made, so a
// bad path is reported without contacting the platform.
Status runAnalyze(Context& ctx, const AnalyzeOptions& opts, const cli::Args&) {
    if (opts.files.empty()) return fail("at least one --file is required");
    if (ctx.workingDir.path.empty())
        return fail("failed to determine current directory: getwd: " + ctx.workingDir.failure);
    VK_TRY_ASSIGN(files, files::readSourceFiles(opts.files, ctx.workingDir.path));
    std::string body = encodeAnalyzeRequest(files);
    // The body already holds an encoded copy of each file, so the originals are dropped before the
    // request is sent rather than kept beside it.
    files.clear();
    VK_TRY_ASSIGN(api, newAPIClient(ctx));
    VK_TRY_ASSIGN(answer, api->Post("/ingestion/analyze", std::move(body)));
    // With JSON output the answer goes out unparsed, so a body that printAnalysis would reject is
    // still printed here.
    if (isJSONOutput(ctx)) {
        printRawBody(ctx, answer);
        return ok();
    }
    return printAnalysis(ctx, answer);
}

}  // namespace

std::string encodeAnalyzeRequest(const std::map<std::string, std::string>& files) {
    size_t size = 16;
    // An estimate for the reservation alone: an eighth on top for escapes, and 8 for quotes, colon
    // and comma. One file with an 8-byte key and 800 bytes of contents gives 16 + 8 + 800 + 100 +
    // 8 = 932. Text with more escapes just makes the string grow.
    for (const auto& [key, contents] : files) size += key.size() + contents.size() + contents.size() / 8 + 8;
    std::string out;
    out.reserve(size);
    json::JsonWriter w(out);
    w.beginObject();
    w.key("files");
    w.beginObject();
    for (const auto& [key, contents] : files) {
        w.key(key);
        w.string(contents);
    }
    w.endObject();
    w.endObject();
    return out;
}

void printSection(std::string& out, std::string_view title, const Json& value, const format::ShownText& shown) {
    out.append("\n").append(title).append(":\n");
    // A value that is not a list prints the same (none) as an empty list, so an odd answer does
    // not fail the command.
    if (!json::isList(value) || json::sizeOf(value) == 0) {
        out.append("  (none)\n");
        return;
    }
    json::forEachElement(value, [&](const Json& element) {
        out.append("  - ").append(shown.line(format::formatValue(element))).append("\n");
    });
}

void printModelUsages(std::string& out, const Json& value, const format::ShownText& shown) {
    out.append("\nModel Usages:\n");
    if (!json::isList(value) || json::sizeOf(value) == 0) {
        out.append("  (none)\n");
        return;
    }
    format::Table table({"ROLE", "MODEL", "FILE", "LINE"});
    json::forEachElement(value, [&table](const Json& usage) {
        // Elements that are not objects are skipped, so a list made up of them still gets the
        // table and not the (none) line.
        if (!json::isObject(usage)) return;
        table.append({format::stringField(usage, "role"), format::stringField(usage, "variable_name"),
                      format::stringField(usage, "file"), format::stringField(usage, "line")});
    });
    std::ostringstream rendered;
    // The table takes this setting from the stream it renders to. A fresh string stream knows
    // nothing of the real output, so the setting has to be copied over before render.
    format::setShowsControls(rendered, shown.showsControls());
    table.render(rendered);
    out.append(std::move(rendered).str());
}

void printSecrets(std::string& out, const Json& value, const format::ShownText& shown) {
    out.append("\nSecrets Detected:\n");
    if (!json::isList(value) || json::sizeOf(value) == 0) {
        out.append("  (none)\n");
        return;
    }
    json::forEachElement(value, [&](const Json& finding) {
        if (json::isObject(finding)) {
            out.append("  - ").append(shown.line(format::stringField(finding, "file"))).append(":");
            out.append(shown.line(format::stringField(finding, "line"))).append(" ");
            out.append(shown.line(format::stringField(finding, "description"))).append("\n");
        } else {
            // Unlike a model usage, a finding that is not an object is printed whole, so no
            // detected secret drops out of the list.
            out.append("  - ").append(shown.line(format::formatValue(finding))).append("\n");
        }
    });
}

Status printAnalysis(Context& ctx, std::string_view body) {
    auto parsed = json::parseGenericObject(body);
    if (!parsed) return wrap("failed to parse response", parsed.error());
    const Json& answer = parsed->get();
    // Built from the real output, because the sections are gathered in a string that cannot tell
    // where it will be shown.
    const format::ShownText shown(ctx.out);
    std::string out;
    auto find = [&](const char* key) { return json::member(answer, key); };
    if (auto v = find("tools")) printSection(out, "Detected Tools", *v, shown);
    if (auto v = find("model_usages")) printModelUsages(out, *v, shown);
    if (auto v = find("secrets")) printSecrets(out, *v, shown);
    if (auto v = find("detected_requirements")) printSection(out, "Detected Requirements", *v, shown);
    if (auto v = find("outbound_destinations")) printSection(out, "Outbound Destinations", *v, shown);
    if (auto v = find("entry_point"))
        out.append("\nEntry Point: ").append(shown.line(format::formatValue(*v))).append("\n");
    // The text is written in one go at the end; a body that fails to parse has returned by then
    // with nothing printed.
    ctx.out << out;
    return ok();
}

CommandPtr newAnalyzeCmd(RunFunc<AnalyzeOptions> runF) {
    auto cmd = std::make_unique<cli::Command>("analyze", "Analyze source files for tools, models, and secrets");
    cmd->longHelp =
        "Analyze source files using the Velkarion ingestion service.\n"
        "Detects tools, model usages, secrets, outbound destinations, and requirements.\n"
        "\n"
        "Example:\n"
        "  velkarion analyze --file agent.py";
    bindCommand<AnalyzeOptions>(
        *cmd,
        [](cli::FlagSet& f, AnalyzeOptions& opts) {
            // Nothing here marks the flag as required; runAnalyze itself refuses an empty list.
            f.textArray("file", 0, &opts.files, "Source file(s) to analyze (can be specified multiple times)")
                .takesPath = true;
        },
        runAnalyze, std::move(runF));
    return cmd;
}

CommandPtr newAnalyzeCmd() { return newAnalyzeCmd({}); }

}  // namespace vk::commands
