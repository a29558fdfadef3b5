/*
 * Runs the program for the things that belong to no single command group: the version text, the
 * help shown when no command is given, and the error for an unknown command. Most runs are started
 * without the simulator, because the output must come from the program alone. The tests spoil the
 * configuration file or the assistant mode variable to tell commands that read the configuration
 * from those that do not.
 */
#include <gtest/gtest.h>

#include <regex>

#include "expect.h"
#include "harness.h"
#include "sim_fixture.h"

namespace {

using e2e::expectFailure;

class FrameworkCli : public e2e::SimulatorTest {};

TEST_F(FrameworkCli, VersionReadsNoConfiguration) {
    // Both sources are spoiled, the file with broken JSON and the variable with an invalid mode,
    // so reading either one would show up as a failure.
    cli.home.write(".velkarion/config.json", "{ this is not json");
    cli.env["VELKARION_ASSISTANT_MODE"] = "bogus";
    auto r = cli.run({"version"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The pattern must match the complete output, so extra lines fail too. Version, commit and
    // build time differ from build to build and are checked by form: "0.1.0" fits, "0.1" does not.
    static const std::regex shape(
        "velkarion [0-9]+\\.[0-9]+\\.[0-9]+\n"
        "  commit:  (?:[0-9a-f]+|unknown)\n"
        "  built:   [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z\n"
        "  \\S.*\n");
    EXPECT_TRUE(std::regex_match(r.out, shape)) << r.out;
    // The same home makes a command that does read the configuration fail.
    EXPECT_EQ(cli.run({"config", "get"}).status, 1);
}

TEST_F(FrameworkCli, BareCommandWithoutConsolePrintsOnlyHelp) {
    // This output is the reference for the bare runs below, so its own content is checked first;
    // otherwise two equally wrong texts would pass as equal.
    const auto help = cli.run({"--help"});
    ASSERT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("\n  \u2588\u2588\u2557   \u2588\u2588\u2557")) << help.out;
    EXPECT_NE(help.out.find("\n\n  Deploy and orchestrate AI agents with identity propagation, policy-driven\n"
                            "  access control, and just-in-time approval workflows.\n\nUsage:\n"
                            "  velkarion [flags]\n  velkarion [command]\n\nAvailable Commands:\n"
                            "  action             Validate and apply deterministic action plans\n"
                            "  agents             Manage agents\n"),
              std::string::npos)
        << help.out;
    EXPECT_NE(help.out.find("\nFlags:\n"
                            "      --api-key string     API key (overrides config)\n"
                            "      --endpoint string    API endpoint URL (overrides config)\n"
                            "  -h, --help               help for velkarion\n"
                            "      --namespace string   Workspace namespace (overrides config)\n"
                            "  -o, --output string      Output format: table or json (default \"table\")\n\n"
                            "Use \"velkarion [command] --help\" for more information about a command.\n"),
              std::string::npos)
        << help.out;
    // Without a console each valid mode must fall back to the same help. The loop leaves the
    // variable set, and the step after it overwrites the value with an invalid one.
    for (const char* mode : {"external", "velkarion", "off"}) {
        cli.env["VELKARION_ASSISTANT_MODE"] = mode;
        auto r = cli.run({});
        EXPECT_EQ(r.status, 0) << mode;
        EXPECT_EQ(r.err, "") << mode;
        EXPECT_EQ(r.out, help.out) << mode;
    }
    cli.env["VELKARION_ASSISTANT_MODE"] = "on";
    expectFailure(cli.run({}),
                  "failed to load config: invalid assistant-mode \"on\"; valid values: external, velkarion, off");
}

TEST_F(FrameworkCli, FrameworkErrorsPrintOnceWithoutUsage) {
    // The simulator is passed along so that a request, if one were sent, would be recorded and
    // caught by the last check.
    auto r = cli.run(sim, {"agnets"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "Error: unknown command \"agnets\" for \"velkarion\"\n\nDid you mean this?\n\tagents\n\n"
              "Run 'velkarion --help' for usage.\n");
    EXPECT_TRUE(sim.requests().empty());
}

}  // namespace
