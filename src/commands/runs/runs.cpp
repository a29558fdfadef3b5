// The runs group: list, get, events, timeline, wait and export.
#include <memory>
#include <string>

#include "commands/commands.h"
#include "commands/runs/packed_run_events.h"
#include "commands/runs/run_api.h"
#include "commands/runs/run_records.h"
#include "commands/runs/run_summary.h"
#include "commands/runs/runs.h"
#include "commands/runs/wait.h"
#include "commands/shared/api_client.h"
#include "commands/shared/detail_view.h"
#include "commands/shared/output.h"
#include "commands/shared/show_answer.h"
#include "format/colour.h"
#include "format/go_format.h"
#include "format/shown_text.h"
#include "format/table.h"
#include "format/timestamp.h"
#include "text/text.h"

namespace vk::commands {

namespace {

// Writes JSON to the output in pieces so that large documents are never
// held whole in memory.
class JSONOutput {
public:
    explicit JSONOutput(Context& ctx, int indent = 0) : ctx_(ctx), writer_(buf_, indent) {}
    json::JsonWriter& writer() { return writer_; }
    // Meant to be called between items: a piece goes out once 65536 bytes have gathered, so the
    // buffer holds at most that much plus the item that crossed the mark.
    void flushIfLarge() {
        if (buf_.size() >= kChunk) flush();
    }
    // Has to be called last. There is no destructor that flushes, so without it whatever is still
    // in the buffer would be lost along with the closing newline.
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
    // Declared before writer_, which is built on it. Members are constructed in declaration order,
    // so swapping the two would hand the writer a string that does not exist yet.
    std::string buf_;
    json::JsonWriter writer_;
};

// Writes the items as one JSON array, handing each to write and checking the buffer after it. An
// empty list still gives a valid empty array.
template <class T, class Write>
void printJSONList(Context& ctx, const std::vector<T>& items, Write&& write) {
    JSONOutput out(ctx);
    out.writer().beginArray();
    for (const auto& item : items) {
        write(out.writer(), item);
        out.flushIfLarge();
    }
    out.writer().endArray();
    out.finish();
}

void printRunJSON(Context& ctx, const cliRun& run) {
    JSONOutput out(ctx);
    writeRun(out.writer(), run);
    out.finish();
}

Status runRunsList(Context& ctx, const RunListOptions& filters, const cli::Args&) {
    VK_TRY_ASSIGN(client, newAPIClient(ctx));
    ClientRunAPI api(*client);

    client::Values query;
    // Agent and status go to the service as query values. A filter of only white space is left out
    // of the query, not sent as an empty value.
    if (auto agent = text::trimSpace(filters.agentID); !agent.empty()) query["agent_id"] = {std::string(agent)};
    if (auto status = text::trimSpace(filters.status); !status.empty()) query["status"] = {std::string(status)};

    VK_TRY_ASSIGN(fetched, fetchRuns(api, query));
    // User, conversation and limit are applied here to what came back; they are not part of the
    // query.
    const auto runs = filterRuns(std::move(fetched), filters);

    // Checked before the table, so JSON output of an empty list is an array and not the "No runs
    // found." sentence.
    if (isJSONOutput(ctx)) {
        printJSONList(ctx, runs, writeRun);
        return ok();
    }
    // The 3 in the last argument is the column to colour, counted from 0: STATUS.
    printListTable(ctx.out, runs, "No runs found.", {"ID", "AGENT", "USER", "STATUS", "UPDATED"}, [](const cliRun& run) {
        return TableRow{run.ID, run.AgentID, run.UserID, run.Status, format::formatRFC3339OrEmpty(run.UpdatedAt)};
    }, {{3, format::runStatusColour}});
    return ok();
}

Status runRunsGet(Context& ctx, const NoOptions&, const cli::Args& args) {
    // args[0] exists because the command is registered with exactly one argument.
    const std::string& runID = args[0];
    VK_TRY_ASSIGN(client, newAPIClient(ctx));
    ClientRunAPI api(*client);
    VK_TRY_ASSIGN(run, fetchRun(api, runID));
    if (isJSONOutput(ctx)) {
        printRunJSON(ctx, run);
        return ok();
    }
    printRun(ctx.out, run);
    return ok();
}

Status runEvents(Context& ctx, const RunEventsOptions& filters, const cli::Args& args) {
    const std::string& runID = args[0];
    VK_TRY_ASSIGN(client, newAPIClient(ctx));
    ClientRunAPI api(*client);
    // A large answer is held packed, each event unpacked only to print it;
    // the table keeps only what its columns read.
    const bool json = isJSONOutput(ctx);
    // The table can do without the ids and the payload hash because summarizeRunEvent reads only
    // the type, the actor and the data. A new column or summary that needs another field has to
    // add it to Fields::Table as well, or it will show up empty.
    VK_TRY_ASSIGN(fetched, fetchPackedRunEvents(api, runID,
                                                json ? PackedRunEvents::Fields::All : PackedRunEvents::Fields::Table));
    const auto events = filterRunEvents(std::move(fetched), filters);
    // One event is reused for all the rows. unpack overwrites each member, so nothing carries over
    // from the row before.
    cliRunEvent ev;

    // Comes before the empty check so that a run without matching events gives an empty JSON
    // array, not a sentence.
    if (json) {
        JSONOutput out(ctx);
        out.writer().beginArray();
        for (size_t i = 0; i < events.size(); ++i) {
            events.unpack(i, ev);
            writeRunEvent(out.writer(), ev);
            out.flushIfLarge();
        }
        out.writer().endArray();
        out.finish();
        return ok();
    }
    if (events.empty()) {
        ctx.out << "No run events found.\n";
        return ok();
    }
    format::Table table({"SEQ", "TYPE", "ACTOR", "DETAIL", "TIMESTAMP"});
    for (size_t i = 0; i < events.size(); ++i) {
        events.unpack(i, ev);
        table.append({std::to_string(ev.Seq), ev.Type, ev.Actor, summarizeRunEvent(ev),
                      format::formatRFC3339OrEmpty(ev.Timestamp)});
    }
    table.render(ctx.out);
    return ok();
}

// The run and all its events; the events are not asked for when the run request fails.
Result<std::pair<cliRun, runEventList>> fetchRunWithEvents(Context& ctx, const std::string& runID) {
    VK_TRY_ASSIGN(client, newAPIClient(ctx));
    ClientRunAPI api(*client);
    VK_TRY_ASSIGN(run, fetchRun(api, runID));
    VK_TRY_ASSIGN(events, fetchRunEvents(api, runID));
    return std::pair{std::move(run), std::move(events)};
}

Status runTimeline(Context& ctx, const NoOptions&, const cli::Args& args) {
    VK_TRY_ASSIGN(fetched, fetchRunWithEvents(ctx, args[0]));
    // These are references into fetched, which therefore has to outlive them.
    const auto& [run, events] = fetched;
    // The whole timeline is built before output starts, and both forms print the same entries.
    const auto timeline = buildRunTimeline(events.events, run);

    if (isJSONOutput(ctx)) {
        JSONOutput out(ctx);
        auto& w = out.writer();
        w.beginObject();
        w.key("run");
        writeRun(w, run);
        w.key("timeline");
        w.beginArray();
        for (const auto& entry : timeline) {
            writeTimelineEntry(w, entry);
            // Flushing inside the open array is fine: the pieces are written out in order and join
            // into one document.
            out.flushIfLarge();
        }
        w.endArray();
        w.endObject();
        out.finish();
        return ok();
    }
    format::Table table({"SEQ", "TYPE", "DETAIL", "TIMESTAMP"});
    for (const auto& entry : timeline) {
        // The sequence cell stays blank for the status entry of a run without events, whose Seq is
        // 0.
        table.append({entry.Seq > 0 ? std::to_string(entry.Seq) : std::string(), entry.Type, entry.Summary,
                      format::formatRFC3339OrEmpty(entry.Timestamp)});
    }
    table.render(ctx.out);
    return ok();
}

Status runExport(Context& ctx, const NoOptions&, const cli::Args& args) {
    VK_TRY_ASSIGN(fetched, fetchRunWithEvents(ctx, args[0]));
    cliRunExport doc;
    doc.Run = std::move(fetched.first);
    doc.Events = std::move(fetched.second);
    // Built from doc after the moves, because fetched no longer holds the run and the events by
    // then.
    doc.Timeline = buildRunTimeline(doc.Events.events, doc.Run);

    // The export is JSON in either mode. The output setting only picks the indent: 0 when JSON was
    // asked for, 2 otherwise.
    JSONOutput out(ctx, isJSONOutput(ctx) ? 0 : 2);
    writeRunExport(out.writer(), doc);
    out.finish();
    return ok();
}

}  // namespace

void printRun(std::ostream& out, const cliRun& run) {
    DetailView()
        .line("ID", run.ID)
        .line("Agent", run.AgentID)
        .line("User", run.UserID)
        .line("Status", run.Status, format::runStatusColour)
        .line("Namespace", run.Namespace)
        .optional("Conversation", run.ConversationID)
        .optional("Blocked Action", run.BlockedActionID)
        .optional("Surface Turn", run.SurfaceTurnID)
        .optional("Invoke URL", run.InvokeURL)
        .line("Created", format::formatRFC3339OrEmpty(run.CreatedAt))
        .line("Updated", format::formatRFC3339OrEmpty(run.UpdatedAt))
        .write(out);
    // The message is set apart below the fields as a block of its own, and its heading is left out
    // when there is no message.
    if (!run.InitialMessage.empty())
        out << "\nInitial Message:\n"
            << format::ShownText(out).block(run.InitialMessage) << '\n';
}

std::unique_ptr<cli::Command> newRunsListCmd(RunFunc<RunListOptions> runF) {
    return newLeafCmd<RunListOptions>(
        "list", "List runs with operator-friendly filters", cli::ArgRule::none(),
        [](cli::FlagSet& f, RunListOptions& opts) {
            f.text("agent", 0, &opts.agentID, "", "Filter runs by agent name");
            f.text("status", 0, &opts.status, "", "Filter runs by status");
            f.text("user", 0, &opts.userID, "", "Filter runs by user ID");
            f.text("conversation", 0, &opts.conversationID, "", "Filter runs by conversation ID");
            // The default of 50 applies unless the flag is given, so a plain list shows the 50
            // most recently active runs. Since filterRuns cuts only for a positive limit, 0 shows
            // them all.
            f.integer("limit", 0, &opts.limit, 50, "Maximum number of runs to display (0 for all)");
        },
        runRunsList, std::move(runF));
}

std::unique_ptr<cli::Command> newRunsGetCmd(RunFunc<NoOptions> runF) {
    return newLeafCmd("get <run-id>", "Get details for a specific run",
                      cli::ArgRule::exactly(1), runRunsGet, std::move(runF));
}

std::unique_ptr<cli::Command> newRunsEventsCmd(RunFunc<RunEventsOptions> runF) {
    return newLeafCmd<RunEventsOptions>(
        "events <run-id>", "Show run events with meaningful summaries", cli::ArgRule::exactly(1),
        [](cli::FlagSet& f, RunEventsOptions& opts) {
            f.text("type", 0, &opts.type, "", "Filter events by type");
            // The limit keeps the events with the highest sequence numbers, still printed in
            // ascending order: of 250 events numbered 1 to 250, the default shows 151 to 250.
            f.integer("limit", 0, &opts.limit, 100, "Maximum number of events to display (0 for all)");
        },
        runEvents, std::move(runF));
}

std::unique_ptr<cli::Command> newRunsTimelineCmd(RunFunc<NoOptions> runF) {
    return newLeafCmd("timeline <run-id>", "Show an operator timeline for a run",
                      cli::ArgRule::exactly(1), runTimeline, std::move(runF));
}

std::unique_ptr<cli::Command> newRunsExportCmd(RunFunc<NoOptions> runF) {
    // Takes no flags of its own; the run id is its one argument.
    return newLeafCmd("export <run-id>", "Export a run, its events, and an operator timeline as JSON",
                      cli::ArgRule::exactly(1), runExport, std::move(runF));
}

// Each command is built without a run function of the caller's, so the default from its
// declaration applies. A new command in this group has to be added here to be reachable.
void addRunsCommands(cli::Command& group) {
    group.add(newRunsListCmd());
    group.add(newRunsGetCmd());
    group.add(newRunsEventsCmd());
    group.add(newRunsTimelineCmd());
    group.add(newRunsWaitCmd());
    group.add(newRunsExportCmd());
}

}  // namespace vk::commands
