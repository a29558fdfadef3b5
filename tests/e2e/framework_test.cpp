#include <gtest/gtest.h>

#include <regex>

#include "expect.h"
#include "harness.h"
#include "sim_fixture.h"

namespace {

using e2e::expectFailure;

class FrameworkCli : public e2e::SimulatorTest {};

TEST_F(FrameworkCli, VersionReadsNoConfiguration) {
    cli.home.write(".velkarion/config.json", "{ this is not json");
    cli.env["VELKARION_ASSISTANT_MODE"] = "bogus";
    auto r = cli.run({"version"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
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
    const auto help = cli.run({"--help"});
    ASSERT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("\n  \u2588\u2588\u2557   \u2588\u2588\u2557")) << help.out;
    EXPECT_NE(help.out.find("\n\n  Deploy and orchestrate AI agents with identity propagation, policy-driven\n"
                            "  access control, and just-in-time approval workflows.\n\nUsage:\n"
                            "  velkarion [flags]\n  velkarion [command]\n\nAvailable Commands:\n"
                            "  action      Validate and apply deterministic action plans\n"
                            "  agents      Manage agents\n"),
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
    auto r = cli.run(sim, {"agnets"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "Error: unknown command \"agnets\" for \"velkarion\"\n\nDid you mean this?\n\tagents\n\n"
              "Run 'velkarion --help' for usage.\n");

    struct Case {
        std::vector<std::string> words;
        std::string error;
    };
    const std::vector<Case> cases{
        {{"agents", "get", "onlyone"}, "accepts 2 arg(s), received 1"},
        {{"tools", "create"}, "required flag(s) \"file\" not set"},
        {{"runs", "list", "--limit", "ten"},
         "invalid argument \"ten\" for \"--limit\" flag: strconv.ParseInt: parsing \"ten\": invalid syntax"},
        {{"runs", "wait", "r1", "--timeout", "5"},
         "invalid argument \"5\" for \"--timeout\" flag: time: missing unit in duration \"5\""},
        {{"runs", "wait", "r1", "--timeout=2x"},
         "invalid argument \"2x\" for \"--timeout\" flag: time: unknown unit \"x\" in duration \"2x\""},
        {{"agents", "list", "-o"}, "flag needs an argument: 'o' in -o"},
        {{"version", "--bogus"}, "unknown flag: --bogus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words[0] + " " + c.words[1]);
        expectFailure(cli.run(sim, c.words), c.error);
    }
    EXPECT_TRUE(sim.requests().empty());
}

TEST_F(FrameworkCli, OnlyLowerCaseJsonSelectsJson) {
    const std::string body = R"([{"name":"a1","namespace":"default","status":"ready","image":"img:1"}])";
    auto list = [&](std::vector<std::string> words) {
        e2e::QueuedAnswer answer;
        answer.method = "GET";
        answer.path = "/api/agents";
        answer.body = body;
        sim.enqueue(answer);
        auto r = cli.run(sim, words);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    };
    const std::string table = list({"agents", "list"});
    EXPECT_NE(table.find("NAME"), std::string::npos) << table;
    EXPECT_EQ(list({"--output", "JSON", "agents", "list"}), table);
    EXPECT_EQ(list({"agents", "list", "-o", "Json"}), table);
    const std::string json = list({"-o", "json", "agents", "list"});
    EXPECT_NE(json, table);
    EXPECT_EQ(list({"agents", "list", "--output=json"}), json);
}

TEST_F(FrameworkCli, HelpForCommandsAndTopics) {
    auto leaf = cli.run(sim, {"agents", "get", "-h"});
    EXPECT_EQ(leaf.status, 0);
    EXPECT_EQ(leaf.err, "");
    EXPECT_TRUE(leaf.out.starts_with("Get details of an agent\n\nUsage:\n"
                                     "  velkarion agents get <namespace> <name> [flags]\n\nFlags:\n"
                                     "  -h, --help   help for get\n\nGlobal Flags:\n"))
        << leaf.out;
    EXPECT_EQ(cli.run(sim, {"help", "agents", "get"}).out, leaf.out);

    auto group = cli.run(sim, {"agents", "foo"});
    EXPECT_EQ(group.status, 0);
    EXPECT_EQ(group.out, cli.run(sim, {"help", "agents"}).out);
    EXPECT_TRUE(group.out.ends_with("\n\nUse \"velkarion agents [command] --help\" for more information about a "
                                    "command.\n"))
        << group.out;

    auto unknown = cli.run(sim, {"help", "agnets", "list"});
    EXPECT_EQ(unknown.status, 0);
    EXPECT_EQ(unknown.out, "");
    const std::string rootHelp = cli.run({"--help"}).out;
    EXPECT_EQ(unknown.err, "Unknown help topic [`agnets` `list`]\n" + rootHelp.substr(rootHelp.find("Usage:")));
    EXPECT_TRUE(sim.requests().empty());
}

}  // namespace
