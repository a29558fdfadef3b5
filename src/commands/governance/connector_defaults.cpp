// velkarion approval-connectors defaults get|set and approval-connectors
// activity: the workspace-wide delivery defaults of the connectors and their
// recent delivery events.
#include <string>

#include "commands/commands.h"
#include "commands/governance/connector_defaults.h"
#include "commands/shared/api_client.h"
#include "commands/shared/command_binding.h"
#include "commands/shared/detail_view.h"
#include "commands/shared/output.h"
#include "commands/shared/show_answer.h"
#include "format/go_format.h"
#include "format/table.h"
#include "format/timestamp.h"
#include "text/text.h"

namespace vk::commands {

namespace {

// Get reads from this path and set writes to it; both expect the same record in the answer.
constexpr std::string_view kDefaultsPath = "/api/settings/approval-connectors/defaults";
constexpr std::string_view kActivityPath = "/api/settings/approval-connectors/activity";

// Unpacks the record for the public layout function, which takes plain values. Get and set both
// print through it, so their layouts stay the same.
void printDefaults(std::ostream& out, const cliApprovalConnectorDefaultsResponse& d) {
    printApprovalConnectorDefaults(out, d.DefaultDeliveryMode, d.DefaultFallbackToUI, d.DefaultTimeoutSecond,
                                   d.MinTimeoutSecond, d.MaxTimeoutSecond);
}

Status runDefaultsGet(Context& ctx, const NoOptions&, const cli::Args&) {
    VK_TRY_ASSIGN(body, getAnswer(ctx, kDefaultsPath));
    return showAnswer(ctx, body, decodeApprovalConnectorDefaults,
                      [&](const cliApprovalConnectorDefaultsResponse& defaults) { printDefaults(ctx.out, defaults); });
}

// Turns the given flags into a partial update, sends it, and shows the defaults found in the
// answer. The values printed are therefore those the platform reports back, not an echo of the
// flags.
Status runDefaultsSet(Context& ctx, const ApprovalConnectorDefaultsSetOptions& opts, const cli::Args&) {
    cliApprovalConnectorDefaultsUpdate update;
    // Only surrounding blanks are removed. The mode is not compared with a list of known modes
    // here.
    if (opts.deliveryMode) update.DefaultDeliveryMode = std::string(text::trimSpace(*opts.deliveryMode));
    // These two are copied as optionals: a flag that was not given stays unset and its key is left
    // out of the body, while an explicit false or 0 is still sent.
    update.DefaultFallbackToUI = opts.fallbackToUI;
    update.DefaultTimeoutSecond = opts.timeoutSeconds;
    // Checked before the client is created, so a call without flags fails with this message
    // whatever the state of the configuration, and sends nothing.
    if (update.empty())
        return fail("set at least one flag: --delivery-mode, --fallback-to-ui, or --timeout-seconds");

    VK_TRY_ASSIGN(api, newAPIClient(ctx));
    VK_TRY_ASSIGN(body, api->Put(kDefaultsPath, encodeApprovalConnectorDefaultsUpdate(update)));
    return showAnswer(ctx, body, decodeApprovalConnectorDefaults,
                      [&](const cliApprovalConnectorDefaultsResponse& defaults) {
                          // Printed inside the callback, so the heading appears only together with
                          // the decoded layout.
                          ctx.out << "Approval connector defaults updated.\n\n";
                          printDefaults(ctx.out, defaults);
                      });
}

Status runActivity(Context& ctx, const ApprovalConnectorActivityOptions& opts, const cli::Args&) {
    client::Values query;
    // A limit of 0 or below leaves the count to the platform.
    if (opts.limit > 0) query["limit"] = {std::to_string(opts.limit)};
    VK_TRY_ASSIGN(body, getAnswer(ctx, kActivityPath, query));
    return showAnswer(ctx, body, decodeApprovalConnectorActivityList,
                      [&](const auto& events) { printApprovalConnectorActivity(ctx.out, events); });
}

}  // namespace

// The last line joins the two bounds: a minimum of 5 and a maximum of 60 read "5s-60s".
void printApprovalConnectorDefaults(std::ostream& out, std::string_view deliveryMode, bool fallbackToUI,
                                    int64_t timeoutSeconds, int64_t minTimeoutSeconds, int64_t maxTimeoutSeconds) {
    DetailView()
        .line("Delivery mode", std::string(deliveryMode))
        .line("Fallback to UI", format::boolWord(fallbackToUI))
        .line("Timeout", std::to_string(timeoutSeconds) + "s")
        .line("Allowed timeout", std::to_string(minTimeoutSeconds) + "s-" + std::to_string(maxTimeoutSeconds) + "s")
        .write(out);
}

void printApprovalConnectorActivity(std::ostream& out, const std::vector<cliApprovalConnectorActivity>& events) {
    printListTable(out, events, "No approval connector activity found.",
                   {"TIMESTAMP", "EVENT", "CONNECTOR", "REQUEST", "RESULT", "MESSAGE"},
                   [](const cliApprovalConnectorActivity& e) {
                       // A name made only of spaces counts as missing and gives way to the id. A
                       // usable name is shown as it came, without trimming.
                       const std::string connector =
                           text::trimSpace(e.ConnectorName).empty() ? e.ConnectorID : e.ConnectorName;
                       // The REQUEST column falls back from the request id to the action id and
                       // then the run id: with a blank request id, action a7 and run r2, it shows
                       // a7.
                       return TableRow{format::formatRFC3339OrEmpty(e.Timestamp), e.Event, connector,
                                       text::firstNonBlank({e.RequestID, e.ActionID, e.RunID}),
                                       approvalConnectorActivityResult(e), e.Message};
                   });
}

// Assembled by hand rather than through newLeafCmd, because the run step has to ask the command
// which flags were given before it can fill the optionals.
CommandPtr newApprovalConnectorsDefaultsSetCmd(RunFunc<ApprovalConnectorDefaultsSetOptions> runF) {
    auto cmd = std::make_unique<cli::Command>("set", "Update default approval connector settings");
    cmd->args = cli::ArgRule::none();
    // The flags write into raw values; what reaches the run function is only
    // what the user gave, told by the parser's record of given flags (so a
    // flag given with its default value still counts).
    struct Raw {
        std::string deliveryMode;
        bool fallbackToUI = false;
        int64_t timeoutSeconds = 0;
    };
    // The flags keep pointers into this object and write to it during parsing, after this function
    // has returned. The run closure holds a shared copy, which keeps the object alive as long as
    // the command can run.
    auto raw = std::make_shared<Raw>();
    auto& f = cmd->flags();
    f.text("delivery-mode", 0, &raw->deliveryMode, "",
           "Default connector delivery mode (for example first_success or all)");
    f.boolean("fallback-to-ui", 0, &raw->fallbackToUI, false,
              "Whether to fall back to the console when connector delivery does not succeed");
    f.integer("timeout-seconds", 0, &raw->timeoutSeconds, 0, "Default connector timeout in seconds");
    // A caller such as a test may supply its own run function; an empty one selects the real
    // update.
    RunFunc<ApprovalConnectorDefaultsSetOptions> run = runF ? std::move(runF) : runDefaultsSet;
    cmd->run = [raw, run = std::move(run)](Context& ctx, cli::Command& self, const cli::Args& args) {
        ApprovalConnectorDefaultsSetOptions opts;
        // The names asked for here must match the ones registered above. With --timeout-seconds 0
        // the raw value equals its default, yet the flag counts as changed, so opts.timeoutSeconds
        // holds 0 instead of staying unset.
        if (self.flagChanged("delivery-mode")) opts.deliveryMode = raw->deliveryMode;
        if (self.flagChanged("fallback-to-ui")) opts.fallbackToUI = raw->fallbackToUI;
        if (self.flagChanged("timeout-seconds")) opts.timeoutSeconds = raw->timeoutSeconds;
        return run(ctx, opts, args);
    };
    return cmd;
}

CommandPtr newApprovalConnectorsDefaultsCmd() {
    auto cmd = std::make_unique<cli::Command>("defaults", "View or update default approval connector delivery settings");

    cmd->add(newLeafCmd("get", "Show default approval connector settings", cli::ArgRule::none(), runDefaultsGet));
    // No run function is passed, so this set command uses runDefaultsSet.
    cmd->add(newApprovalConnectorsDefaultsSetCmd());
    return cmd;
}

CommandPtr newApprovalConnectorsActivityCmd(RunFunc<ApprovalConnectorActivityOptions> runF) {
    return newLeafCmd<ApprovalConnectorActivityOptions>(
        "activity", "Show recent approval connector activity", cli::ArgRule::none(),
        [](cli::FlagSet& f, ApprovalConnectorActivityOptions& opts) {
            // The 50 repeats the initial value of limit in ApprovalConnectorActivityOptions.
            // Change both together, or options built directly would differ from parsed ones.
            f.integer("limit", 0, &opts.limit, 50, "Maximum number of activity events to return");
        },
        runActivity, std::move(runF));
}

}  // namespace vk::commands
