// The files in examples/ work with the commands they are written for, as a
// new user would run them against a fresh platform.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_fixture.h"

namespace {

// The macro has to be defined by the build as a string; the example paths below start from it.
const std::string kExamples = std::string(VK_SOURCE_DIR) + "/examples";

// One example: a command that uses the file, and a second command that looks at the platform
// afterwards. The first is held to its complete output, the second just to one telling line, so
// unrelated fields of a detail view can change without breaking the row.
struct ExampleRow {
    std::vector<std::string> words;  // the command, naming the example file
    std::string out;                 // its whole standard output
    std::vector<std::string> check;  // a command showing what it changed
    std::string checkShows;          // a line the check prints
};

// Adds nothing to the fixture and gives the test its suite name.
class Examples : public e2e::SimulatorTest {};

// Texts such as "created", apc-0001 and build-1 hold on an empty platform, which is why each row
// starts from a reset. When an example file changes, its row here has to change with it.
TEST_F(Examples, EveryExampleFileWorksWithItsCommand) {
    // The action plan appears twice on purpose. Validating it must leave the tool list at "[]",
    // while applying the same file must make calendar-tool readable. Rows do not build on each
    // other, so they can be added or reordered freely.
    const ExampleRow rows[] = {
        {{"tools", "create", "--file", kExamples + "/tool.json"},
         "Tool created successfully.\n",
         {"tools", "get", "weather-tool"},
         "Base URL: https://weather.example.com/api\n"},
        {{"models", "create", "--file", kExamples + "/model-provider.json"},
         "Model provider created successfully.\n",
         {"models", "get", "openai"},
         "Models:   gpt-4o-mini, gpt-4o\n"},
        {{"policies", "apply", "-f", kExamples + "/policy.yaml"},
         "Policy \"production-guard\" created.\nRules: 2, approvals: 1\n",
         {"policies", "get", "production-guard"},
         "  1. production-writes -> groups: sre-oncall\n"},
        {{"identity-providers", "apply", "-f", kExamples + "/identity-provider.yaml"},
         "Identity provider \"google-oidc\" created.\nHost: agents.example.com, user claim: email\n",
         {"identity-providers", "get", "google-oidc"},
         "Issuer:       https://accounts.google.com\n"},
        {{"approval-connectors", "apply", "-f", kExamples + "/approval-connector.yaml"},
         "Approval connector \"ops-webhook\" created.\nID: apc-0001, type: webhook, enabled: yes\n",
         {"approval-connectors", "list"},
         "  apc-0001 | ops-webhook | webhook | yes     | 30s     | https://hooks.example.com/velkarion/approvals  \n"},
        {{"action", "validate", "--file", kExamples + "/action-plan.json"},
         "Plan:      example-plan\n"
         "Namespace: default\n"
         "Status:    VALID\n"
         "- [OK] add-calendar-tool (create_tool)\n"
         "  resource: tool/calendar-tool\n"
         "- [OK] approve-pending-request (approve_request)\n"
         "  resource: approval/req-1\n",
         {"tools", "list", "-o", "json"},  // nothing was created
         "[]\n"},
        {{"action", "apply", "--file", kExamples + "/action-plan.json"},
         "Plan:         example-plan\n"
         "Namespace:    default\n"
         "Status:       APPLIED\n"
         "Applied:      2\n"
         "Failed:       0\n"
         "- [APPLIED] add-calendar-tool (create_tool)\n"
         "  resource: tool/calendar-tool\n"
         "- [APPLIED] approve-pending-request (approve_request)\n"
         "  resource: approval/req-1\n",
         {"tools", "get", "calendar-tool"},
         "Base URL: https://calendar.example.com/api\n"},
        {{"deploy", "--name", "example-agent", "--file", kExamples + "/agent/agent.py", "--requirements-file",
          kExamples + "/agent/requirements.txt", "--model", "openai/gpt-4o-mini"},
         "Agent \"example-agent\" deployed successfully.\n"
         "Agent: map[image:registry.local/default/example-agent:build-1 llm_config:map[model:gpt-4o-mini "
         "provider:openai] name:example-agent namespace:default required_tools:[] status:running]\n"
         "Build ID: build-1\n"
         "Tools created: []\n",
         {"agents", "get", "default", "example-agent"},
         "Status:    running\n"},
    };
    // Each row goes through four steps: reset, run the command, compare its output in full, then
    // run the check. Apart from the reset, the steps use EXPECT, so one broken example does not
    // hide the results of the others.
    for (const auto& row : rows) {
        // Failures are labelled with the first two words, for instance "tools create"; the deploy
        // row shows as "deploy --name". A row therefore needs at least two words.
        SCOPED_TRACE(row.words[0] + " " + row.words[1]);
        // A failed reset stops the test, since what earlier rows created would falsify the rest:
        // weather-tool from the first row would still be listed when the validate row expects no
        // tools.
        ASSERT_TRUE(sim.reset());
        auto r = run(row.words);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, row.out);
        auto shown = run(row.check);
        EXPECT_EQ(shown.status, 0) << shown.err;
        // A search within the output, so the expected line may stand anywhere. Its closing
        // newline, where the row has one, also pins the end of that line.
        EXPECT_NE(shown.out.find(row.checkShows), std::string::npos) << shown.out;
    }
}

}  // namespace
