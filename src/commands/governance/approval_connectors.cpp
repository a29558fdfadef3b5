// velkarion approval-connectors: list, get, apply, delete and test the
// workspace's approval delivery connectors. The group also carries the
// defaults and activity commands (connector_defaults.cpp).
#include "commands/governance/approval_connectors.h"

#include <string>

#include "commands/commands.h"
#include "commands/governance/connector_defaults.h"
#include "commands/shared/api_client.h"
#include "commands/shared/command_binding.h"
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

constexpr std::string_view kConnectorsPath = "/api/settings/approval-connectors";
constexpr std::string_view kTestPath = "/api/settings/approval-connectors/test";

// Callers pass a failure on before they request the path, so an id that namedPath refuses is never
// sent as part of one.
Result<std::string> connectorPath(std::string_view id) { return namedPath("/api/settings/approval-connectors/", {id}); }

Status runConnectorsList(Context& ctx, const NoOptions&, const cli::Args&) {
    // Heads and row cells pair up by position, six of each, so a new column has to be added in
    // both lists at the same place. A timeout of 30 shows as "30s".
    return showListAnswer(ctx, kConnectorsPath, decodeApprovalConnectorList, "No approval connectors found.",
                          {"ID", "NAME", "TYPE", "ENABLED", "TIMEOUT", "ENDPOINT"}, [](const cliApprovalConnector& c) {
                              return TableRow{c.ID, c.Name, c.Type, format::boolWord(c.Enabled),
                                              std::to_string(c.TimeoutSeconds) + "s", c.Endpoint};
                          });
}

Status runConnectorsGet(Context& ctx, const NoOptions&, const cli::Args& args) {
    // args[0] can be read without a check because the command is registered with exactly one
    // argument; delete and test rely on the same rule.
    VK_TRY_ASSIGN(path, connectorPath(text::trimSpace(args[0])));
    VK_TRY_ASSIGN(api, newAPIClient(ctx));
    VK_TRY_ASSIGN(body, api->Get(path));
    return showAnswer(ctx, body, decodeApprovalConnector,
                      [&](const cliApprovalConnector& connector) { printApprovalConnector(ctx.out, connector); });
}

Status runConnectorsDelete(Context& ctx, const NoOptions&, const cli::Args& args) {
    VK_TRY_ASSIGN(api, newAPIClient(ctx));
    const std::string id(text::trimSpace(args[0]));
    // Delete has its own message for a blank id, where get and test leave the matter to
    // connectorPath. The client is made first, so its failure is reported ahead of a blank id.
    if (id.empty()) return fail("connector id is required");
    VK_TRY_ASSIGN(path, connectorPath(id));
    // A failed request returns here, so the confirmation appears only after the deletion was
    // accepted.
    VK_TRY(api->Delete(path));
    ctx.out << "Approval connector " << text::quote(id) << " deleted.\n";
    return ok();
}

// The confirmation of a create or update, named after the file's connector
// or, when the file gives no name, the answer's.
Status printAppliedApprovalConnector(Context& ctx, std::string_view verb, std::string_view body,
                                     const cliApprovalConnectorApplyRequest& file) {
    return showAnswer(ctx, body, decodeApprovalConnector, [&](const cliApprovalConnector& connector) {
        // Both candidates are strings that outlive this block, so the reference needs no copy.
        const std::string& name = file.Name.empty() ? connector.Name : file.Name;
        const format::ShownText shown(ctx.out);
        ctx.out << "Approval connector " << text::quote(name) << " " << verb << ".\n"
                << "ID: " << shown.line(connector.ID) << ", type: " << shown.line(connector.Type)
                << ", enabled: " << format::boolWord(connector.Enabled) << "\n";
    });
}

// Creates or updates in two requests: the current connectors are fetched, the file is matched
// against them, and the match decides between a PATCH on the found id and a POST to the
// collection. The file is loaded first, so one that cannot be loaded stops the command before any
// request.
Status runConnectorsApply(Context& ctx, const ApprovalConnectorApplyOptions& opts, const cli::Args&) {
    if (text::trimSpace(opts.file).empty()) return fail("--file is required");
    VK_TRY_ASSIGN(file, loadApprovalConnectorApplyRequest(opts.file));
    VK_TRY_ASSIGN(api, newAPIClient(ctx));
    VK_TRY_ASSIGN(body, api->Get(kConnectorsPath));
    auto connectors = decodeApprovalConnectorList(body);
    if (!connectors) return wrap("failed to parse response", connectors.error());
    // An empty target is no error: it means that a connector is to be created. A real error ends
    // the command before anything is changed on the server.
    VK_TRY_ASSIGN(target, resolveApprovalConnectorTarget(*connectors, file));

    std::string verb;
    // Holds an empty text until one of the branches assigns it. A failure of either request is
    // then handled once, after both branches.
    Result<std::string> answer;
    if (target) {
        verb = "updated";
        // The id is taken from the matched connector, not straight from the file.
        VK_TRY_ASSIGN(path, connectorPath(target->ID));
        answer = api->Patch(path, encodeApprovalConnectorUpdate(buildApprovalConnectorPatch(file)));
    } else {
        // Building a create request can fail, unlike building a patch, and a failure here returns
        // before the POST.
        VK_TRY_ASSIGN(create, buildApprovalConnectorCreate(file));
        verb = "created";
        answer = api->Post(kConnectorsPath, encodeApprovalConnectorCreate(create));
    }
    if (!answer) return std::unexpected(answer.error());
    return printAppliedApprovalConnector(ctx, verb, *answer, file);
}

// Fetches the stored connector and posts a test request built from it, so the test covers the
// configuration the server holds and not a local file.
Status runConnectorsTest(Context& ctx, const NoOptions&, const cli::Args& args) {
    VK_TRY_ASSIGN(path, connectorPath(text::trimSpace(args[0])));
    VK_TRY_ASSIGN(api, newAPIClient(ctx));
    VK_TRY_ASSIGN(body, api->Get(path));
    auto connector = decodeApprovalConnector(body);
    // The wording tells this failure, in the first of the two answers, from one in the test answer
    // handled below.
    if (!connector) return wrap("failed to parse connector response", connector.error());
    VK_TRY_ASSIGN(answer, api->Post(kTestPath,
                                    encodeApprovalConnectorTest(buildApprovalConnectorTestRequest(*connector))));
    // Status, type, endpoint and checks come from the test answer; the connector fetched before is
    // passed along because its name heads the printed result.
    return showAnswer(ctx, answer, decodeApprovalConnectorTestResponse, [&](const auto& result) {
        printApprovalConnectorTestResult(ctx.out, result.Status, result.ConnectorType, result.Endpoint, result.Checks,
                                         *connector);
    });
}

}  // namespace

void printApprovalConnector(std::ostream& out, const cliApprovalConnector& connector) {
    // A time that is still zero gets no line, since formatting it would show a date that was never
    // set.
    DetailView()
        .valuesFrom(13)
        .line("ID", connector.ID)
        .line("Name", connector.Name)
        .line("Type", connector.Type)
        .line("Endpoint", connector.Endpoint)
        .line("Enabled", format::boolWord(connector.Enabled))
        .line("Timeout", std::to_string(connector.TimeoutSeconds) + "s")
        .optional("Security", connector.SlackSecurityMode)
        .lineIf(!connector.CreatedAt.isZero(), "Created", format::formatRFC3339(connector.CreatedAt))
        .lineIf(!connector.UpdatedAt.isZero(), "Updated", format::formatRFC3339(connector.UpdatedAt))
        .write(out);
    // Returning before the blank line and the heading keeps a connector without headers from
    // showing an empty section.
    if (connector.Headers.empty()) return;
    // The map keeps header names in ascending byte order.
    const format::ShownText shown(out);
    out << "\nHeaders:\n";
    for (const auto& [name, header] : connector.Headers)
        out << "  " << shown.line(name) << ": " << shown.line(header) << "\n";
}

void printApprovalConnectorTestResult(std::ostream& out, std::string_view status, std::string_view connectorType,
                                      std::string_view endpoint,
                                      const std::vector<cliApprovalConnectorTestCheck>& checks,
                                      const cliApprovalConnector& connector) {
    // Uses the same value column as printApprovalConnector, so the two views line up alike. Only
    // the status is coloured.
    DetailView()
        .valuesFrom(13)
        .line("Connector", connector.Name)
        .line("Type", std::string(connectorType))
        .line("Endpoint", std::string(endpoint))
        .line("Status", std::string(status), format::checkColour)
        .write(out);
    out << "\n";
    format::Table table({"CHECK", "STATUS", "DURATION", "MESSAGE"});
    // Columns count from 0, so 1 is STATUS; if the heads are reordered, this index has to move
    // with them.
    table.colourColumn(1, format::checkColour);
    // A duration of 0 or below leaves its cell empty, while 125 shows as "125ms".
    for (const auto& check : checks)
        table.append({check.Label, check.Status, check.DurationMs > 0 ? std::to_string(check.DurationMs) + "ms" : "",
                      check.Message});
    table.render(out);
}

CommandPtr newApprovalConnectorsApplyCmd(RunFunc<ApprovalConnectorApplyOptions> runF) {
    return newLeafCmd<ApprovalConnectorApplyOptions>(
        "apply -f <file>", "Create or update an approval connector from YAML or JSON", cli::ArgRule::none(),
        [](cli::FlagSet& f, ApprovalConnectorApplyOptions& opts) {
            // The flag is not marked as required here; runConnectorsApply itself refuses a missing
            // or blank value.
            f.text("file", 'f', &opts.file, "", "Connector YAML or JSON file").takesPath = true;
        },
        runConnectorsApply, std::move(runF));
}

// The caller owns the group, and this only fills it. The argument rules given here are what the
// run functions above rely on.
void addApprovalConnectorsCommands(cli::Command& group) {
    group.add(newLeafCmd("list", "List approval connectors in the current workspace",
                         cli::ArgRule::none(), runConnectorsList));
    group.add(newLeafCmd("get <id>", "Get a single approval connector", cli::ArgRule::exactly(1), runConnectorsGet));
    // Called without a run function, so the group gets the real apply; passing one is left to
    // callers that build the command on its own.
    group.add(newApprovalConnectorsApplyCmd());
    group.add(newLeafCmd("delete <id>", "Delete an approval connector", cli::ArgRule::exactly(1), runConnectorsDelete));
    group.add(newLeafCmd("test <id>", "Test an approval connector by replaying its current configuration",
                         cli::ArgRule::exactly(1), runConnectorsTest));
    group.add(newApprovalConnectorsDefaultsCmd());
    group.add(newApprovalConnectorsActivityCmd());
}

}  // namespace vk::commands
