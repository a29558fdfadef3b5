/*
 * Runs the root command in-process, on string streams and a made-up environment, to check what a
 * bare command prints and where global flags end up. The first test goes through runRoot, which
 * builds a context, executes the words and hands back status and both outputs. The second builds
 * its own context, because it reads the parsed settings from it after the run.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "commands/commands.h"
#include "os/process.h"

namespace {

struct RootOutcome {
    int status;
    std::string out;
    std::string err;
};

RootOutcome runRoot(const std::map<std::string, std::string>& env, bool console, const vk::cli::Args& words) {
    std::ostringstream out, err;
    std::istringstream in;
    // The map is captured by copy. A variable that is not in it reads as an empty string, the same
    // as one set to nothing.
    vk::GetEnv getenv = [env](const std::string& name) {
        auto it = env.find(name);
        return it == env.end() ? std::string() : it->second;
    };
    vk::Context ctx{out, err, in, getenv, {}, {}, [console] { return console; }};
    int status = vk::commands::Execute(ctx, words);
    return {status, out.str(), err.str()};
}

TEST(CliRoot, BareCommandInAConsoleExplainsTheDisabledShell) {
    // The home does not exist, so the configuration of whoever runs the tests cannot change the
    // mode.
    const std::map<std::string, std::string> base{{std::string(vk::os::homeVariable().name), "/nonexistent-home-for-tests"}};
    const std::string help = runRoot(base, false, {"--help"}).out;
    ASSERT_TRUE(help.starts_with("\n  ")) << help;
    struct Case {
        std::string mode;
        bool console;
        std::string err;
    };
    const std::string hint =
        "Use explicit CLI commands, or set 'velkarion config set assistant-mode velkarion' to enable the shell.\n";
    // An empty mode leaves the variable unset, which shows external as the default. OFF is
    // reported as off, so case does not matter.
    const std::vector<Case> cases{
        {"", true, "Assistant mode is \"external\"; interactive copilot shell is disabled.\n" + hint},
        {"OFF", true, "Assistant mode is \"off\"; interactive copilot shell is disabled.\n" + hint},
        {"off", false, ""},
        // Piped, even the mode that opens the shell gets the help alone.
        {"velkarion", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode + (c.console ? " console" : " pipe"));
        auto env = base;
        if (!c.mode.empty()) env["VELKARION_ASSISTANT_MODE"] = c.mode;
        RootOutcome o = runRoot(env, c.console, {});
        EXPECT_EQ(o.status, 0);
        // The help on standard output is the same in all four cases; the explanation goes to
        // standard error alone.
        EXPECT_EQ(o.out, help);
        EXPECT_EQ(o.err, c.err);
    }
    // A mode that is not known stops the run before any help is printed.
    RootOutcome bad = runRoot(
        {{std::string(vk::os::homeVariable().name), "/nonexistent-home-for-tests"}, {"VELKARION_ASSISTANT_MODE", "on"}},
        true, {});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_TRUE(bad.err.starts_with("Error: failed to load config: ")) << bad.err;
}

TEST(CliRoot, GlobalFlagsLandInTheContext) {
    std::ostringstream out, err;
    std::istringstream in;
    vk::Context ctx{out, err, in, [](const std::string&) { return std::string(); }, {}, {}, {}};
    // Flags are accepted before and after the command word, with a separate value, with =, or
    // attached as in -ojson.
    ASSERT_EQ(vk::commands::Execute(ctx, {"--endpoint", "http://x", "version", "--api-key=k", "--namespace", "n",
                                          "-ojson"}),
              0)
        << err.str();
    EXPECT_EQ(ctx.globals.endpoint, "http://x");
    EXPECT_EQ(ctx.globals.apiKey, "k");
    EXPECT_EQ(ctx.globals.ns, "n");
    EXPECT_EQ(ctx.globals.output, "json");
}

}  // namespace
