// The runs group: list, get, events, timeline, wait and export.
#include <memory>
#include <string>

#include "commands/shared/api_client.h"
#include "commands/commands.h"
#include "commands/runs/run_records.h"
#include "commands/runs/run_summary.h"
#include "format/go_format.h"
#include "commands/shared/output.h"
#include "format/table.h"
#include "text/text.h"

namespace vk::commands {

namespace {

// Writes JSON to the output in pieces so that large documents are never
// held whole in memory.
class jsonOutput {
public:
    explicit jsonOutput(Context& ctx, int indent = 0) : ctx_(ctx), writer_(buf_, indent) {}
    json::JsonWriter& writer() { return writer_; }
    void flushIfLarge() {
        if (buf_.size() >= kChunk) flush();
    }
    void finish() {
        buf_ += '\n';
        flush();
    }

private:
    static constexpr size_t kChunk = 1 << 16;
    void flush() {
        ctx_.out.write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
        buf_.clear();
    }
    Context& ctx_;
    std::string buf_;
    json::JsonWriter writer_;
};

template <class T, class Write>
void printJSONList(Context& ctx, const std::vector<T>& items, Write&& write) {
    jsonOutput out(ctx);
    out.writer().beginArray();
    for (const auto& item : items) {
        write(out.writer(), item);
        out.flushIfLarge();
    }
    out.writer().endArray();
    out.finish();
}

void printRunJSON(Context& ctx, const cliRun& run) {
    jsonOutput out(ctx);
    writeRun(out.writer(), run);
    out.finish();
}

struct listOptions {
    runFilters filters;
};

Status runList(Context& ctx, const runFilters& filters) {
    auto client = newAPIClient(ctx);
    if (!client) return std::unexpected(client.error());
    clientRunAPI api(**client);

    client::Values query;
    if (auto agent = text::trimSpace(filters.AgentID); !agent.empty()) query["agent_id"] = {std::string(agent)};
    if (auto status = text::trimSpace(filters.Status); !status.empty()) query["status"] = {std::string(status)};

    auto fetched = fetchRuns(api, query);
    if (!fetched) return std::unexpected(fetched.error());
    const auto runs = filterRuns(std::move(*fetched), filters);

    if (isJSONOutput(ctx)) {
        printJSONList(ctx, runs, writeRun);
        return ok();
    }
    if (runs.empty()) {
        ctx.out << "No runs found.\n";
        return ok();
    }
    auto table = format::newTable({"ID", "AGENT", "USER", "STATUS", "UPDATED"});
    for (const auto& run : runs) {
        table.append({run.ID, run.AgentID, run.UserID, run.Status, formatRunTime(run.UpdatedAt)});
    }
    table.render(ctx.out);
    return ok();
}

Status runGet(Context& ctx, const std::string& runID) {
    auto client = newAPIClient(ctx);
    if (!client) return std::unexpected(client.error());
    clientRunAPI api(**client);
    auto run = fetchRun(api, runID);
    if (!run) return std::unexpected(run.error());
    if (isJSONOutput(ctx)) {
        printRunJSON(ctx, *run);
        return ok();
    }
    printRun(ctx.out, *run);
    return ok();
}

Status runEvents(Context& ctx, const runEventFilters& filters, const std::string& runID) {
    auto client = newAPIClient(ctx);
    if (!client) return std::unexpected(client.error());
    clientRunAPI api(**client);
    auto fetched = fetchRunEvents(api, runID);
    if (!fetched) return std::unexpected(fetched.error());
    const auto events = filterRunEvents(std::move(fetched->events), filters);

    if (isJSONOutput(ctx)) {
        printJSONList(ctx, events, writeRunEvent);
        return ok();
    }
    if (events.empty()) {
        ctx.out << "No run events found.\n";
        return ok();
    }
    auto table = format::newTable({"SEQ", "TYPE", "ACTOR", "DETAIL", "TIMESTAMP"});
    for (const auto& ev : events) {
        table.append({std::to_string(ev.Seq), ev.Type, ev.Actor, summarizeRunEvent(ev), formatRunTime(ev.Timestamp)});
    }
    table.render(ctx.out);
    return ok();
}

// The run and all its events; the events are not asked for when the run request fails.
Result<std::pair<cliRun, runEventList>> fetchRunWithEvents(Context& ctx, const std::string& runID) {
    auto client = newAPIClient(ctx);
    if (!client) return std::unexpected(client.error());
    clientRunAPI api(**client);
    auto run = fetchRun(api, runID);
    if (!run) return std::unexpected(run.error());
    auto events = fetchRunEvents(api, runID);
    if (!events) return std::unexpected(events.error());
    return std::pair{std::move(*run), std::move(*events)};
}

Status runTimeline(Context& ctx, const std::string& runID) {
    auto fetched = fetchRunWithEvents(ctx, runID);
    if (!fetched) return std::unexpected(fetched.error());
    const auto& [run, events] = *fetched;
    const auto timeline = buildRunTimeline(events.events, run);

    if (isJSONOutput(ctx)) {
        jsonOutput out(ctx);
        auto& w = out.writer();
        w.beginObject();
        w.key("run");
        writeRun(w, run);
        w.key("timeline");
        w.beginArray();
        for (const auto& entry : timeline) {
            writeTimelineEntry(w, entry);
            out.flushIfLarge();
        }
        w.endArray();
        w.endObject();
        out.finish();
        return ok();
    }
    auto table = format::newTable({"SEQ", "TYPE", "DETAIL", "TIMESTAMP"});
    for (const auto& entry : timeline) {
        table.append({entry.Seq > 0 ? std::to_string(entry.Seq) : std::string(), entry.Type, entry.Summary,
                      formatRunTime(entry.Timestamp)});
    }
    table.render(ctx.out);
    return ok();
}

Status runExport(Context& ctx, const std::string& runID) {
    auto fetched = fetchRunWithEvents(ctx, runID);
    if (!fetched) return std::unexpected(fetched.error());
    cliRunExport doc;
    doc.Run = std::move(fetched->first);
    doc.Events = std::move(fetched->second);
    doc.Timeline = buildRunTimeline(doc.Events.events, doc.Run);

    jsonOutput out(ctx, isJSONOutput(ctx) ? 0 : 2);
    writeRunExport(out.writer(), doc);
    out.finish();
    return ok();
}

using CommandAction = Status (*)(Context&, const std::string&);

std::unique_ptr<cli::Command> runIDCommand(std::string use, std::string shortHelp, CommandAction action) {
    auto cmd = std::make_unique<cli::Command>(std::move(use), std::move(shortHelp));
    cmd->args = cli::ArgRule::exactly(1);
    cmd->run = [action](Context& ctx, cli::Command&, const cli::Args& args) { return action(ctx, args[0]); };
    return cmd;
}

std::unique_ptr<cli::Command> newRunsListCmd() {
    auto cmd = std::make_unique<cli::Command>("list", "List runs with operator-friendly filters");
    cmd->args = cli::ArgRule::none();
    auto opts = std::make_shared<runFilters>();
    auto& f = cmd->flags();
    f.text("agent", 0, &opts->AgentID, "", "Filter runs by agent name");
    f.text("status", 0, &opts->Status, "", "Filter runs by status");
    f.text("user", 0, &opts->UserID, "", "Filter runs by user ID");
    f.text("conversation", 0, &opts->ConversationID, "", "Filter runs by conversation ID");
    f.integer("limit", 0, &opts->Limit, 50, "Maximum number of runs to display (0 for all)");
    cmd->run = [opts](Context& ctx, cli::Command&, const cli::Args&) { return runList(ctx, *opts); };
    return cmd;
}

std::unique_ptr<cli::Command> newRunsEventsCmd() {
    auto cmd = std::make_unique<cli::Command>("events <run-id>", "Show run events with meaningful summaries");
    cmd->args = cli::ArgRule::exactly(1);
    auto opts = std::make_shared<runEventFilters>();
    cmd->flags().text("type", 0, &opts->Type, "", "Filter events by type");
    cmd->flags().integer("limit", 0, &opts->Limit, 100, "Maximum number of events to display (0 for all)");
    cmd->run = [opts](Context& ctx, cli::Command&, const cli::Args& args) { return runEvents(ctx, *opts, args[0]); };
    return cmd;
}

}  // namespace

void printRun(std::ostream& out, const cliRun& run) {
    auto line = [&](std::string_view label, std::string_view value) { out << label << value << '\n'; };
    auto optional = [&](std::string_view label, std::string_view value) {
        if (!value.empty()) line(label, value);
    };
    line("ID:             ", run.ID);
    line("Agent:          ", run.AgentID);
    line("User:           ", run.UserID);
    line("Status:         ", run.Status);
    line("Namespace:      ", run.Namespace);
    optional("Conversation:   ", run.ConversationID);
    optional("Blocked Action: ", run.BlockedActionID);
    optional("Surface Turn:   ", run.SurfaceTurnID);
    optional("Invoke URL:     ", run.InvokeURL);
    line("Created:        ", formatRunTime(run.CreatedAt));
    line("Updated:        ", formatRunTime(run.UpdatedAt));
    if (!run.InitialMessage.empty()) out << "\nInitial Message:\n" << run.InitialMessage << '\n';
}

CommandPtr newRunsCmd() {
    auto cmd = std::make_unique<cli::Command>("runs", "Inspect and debug agent runs");
    cmd->add(newRunsListCmd());
    cmd->add(runIDCommand("get <run-id>", "Get details for a specific run", runGet));
    cmd->add(newRunsEventsCmd());
    cmd->add(runIDCommand("timeline <run-id>", "Show an operator timeline for a run", runTimeline));
    cmd->add(newRunsWaitCmd());
    cmd->add(runIDCommand("export <run-id>", "Export a run, its events, and an operator timeline as JSON", runExport));
    return cmd;
}

}  // namespace vk::commands
