// What the framework prints for words it cannot run and for help requests,
// through the whole command tree.
#include <gtest/gtest.h>

#include "cli/framework.h"
#include "commands/commands.h"
#include "support/command_cases.h"
#include "support/test_context.h"

namespace vk::commands {
namespace {

using testing::failing;
using testing::TestContext;

TEST(Framework, ErrorsPrintOnceWithoutUsage) {
    // The command lines are wrong in themselves, so no exchange is listed. The number and duration
    // messages keep the wording of Go's strconv and time packages. The two bad durations are told
    // apart: 5 has no unit at all, while 2x has one that is not known.
    testing::runCommandCases({
        failing("argument count", {"agents", "get", "onlyone"}, {}, "accepts 2 arg(s), received 1"),
        failing("required flag", {"tools", "create"}, {}, "required flag(s) \"file\" not set"),
        failing("integer flag", {"runs", "list", "--limit", "ten"}, {},
                "invalid argument \"ten\" for \"--limit\" flag: strconv.ParseInt: parsing \"ten\": invalid syntax"),
        failing("duration without unit", {"runs", "wait", "r1", "--timeout", "5"}, {},
                "invalid argument \"5\" for \"--timeout\" flag: time: missing unit in duration \"5\""),
        failing("duration with an unknown unit", {"runs", "wait", "r1", "--timeout=2x"}, {},
                "invalid argument \"2x\" for \"--timeout\" flag: time: unknown unit \"x\" in duration \"2x\""),
        failing("flag without its value", {"agents", "list", "-o"}, {}, "flag needs an argument: 'o' in -o"),
        failing("unknown flag", {"version", "--bogus"}, {}, "unknown flag: --bogus"),
    });
}

TEST(Framework, HelpForCommandsAndTopics) {
    TestContext t;
    auto leaf = t.run({"agents", "get", "-h"});
    EXPECT_EQ(leaf.status, 0);
    EXPECT_EQ(leaf.err, "");
    // Just the beginning is compared, so the list of global flags can grow without breaking this
    // test.
    EXPECT_TRUE(leaf.out.starts_with("Get details of an agent\n\nUsage:\n"
                                     "  velkarion agents get <namespace> <name> [flags]\n\nFlags:\n"
                                     "  -h, --help   help for get\n\nGlobal Flags:\n"))
        << leaf.out;
    // Both ways of asking must print the same text to the byte.
    EXPECT_EQ(t.run({"help", "agents", "get"}).out, leaf.out);

    // A group with a word that is not one of its commands shows the group's help.
    auto group = t.run({"agents", "foo"});
    EXPECT_EQ(group.status, 0);
    EXPECT_EQ(group.out, t.run({"help", "agents"}).out);
    EXPECT_TRUE(group.out.ends_with("\n\nUse \"velkarion agents [command] --help\" for more information about a "
                                    "command.\n"))
        << group.out;

    // The misspelling is deliberate. An unknown topic still exits with 0, but everything goes to
    // standard error.
    auto unknown = t.run({"help", "agnets", "list"});
    EXPECT_EQ(unknown.status, 0);
    EXPECT_EQ(unknown.out, "");
    const std::string rootHelp = t.run({"--help"}).out;
    // The root's help is expected from Usage: onwards, without the description above it. If that
    // word ever left the help, find would return npos and substr would throw.
    EXPECT_EQ(unknown.err, "Unknown help topic [`agnets` `list`]\n" + rootHelp.substr(rootHelp.find("Usage:")));
}

// Groups are built on first need; the root's help and completions list
// them unbuilt, so both must read the same once every group is built.
TEST(Framework, ListingsAreTheSameBeforeAndAfterGroupsAreBuilt) {
    GlobalOptions globals;
    auto root = newRootCmd(globals);
    cli::addBuiltinCommands(*root);
    // Both listings must be taken before buildAll runs, or there would be no unbuilt state left to
    // compare with.
    const std::string lazyHelp = cli::helpText(*root);
    const auto lazySuggestions = cli::suggestionsFor(*root, "c");
    size_t deferred = 0;
    for (const auto& group : root->children()) deferred += group->childrenDeferred();
    // Guards the test itself: if groups were built at once, the comparisons below would pass
    // without proving anything. Eleven deferred groups are enough, ten are not.
    EXPECT_GT(deferred, 10u);

    // Asking a group for its children is what builds it, so walking the tree is enough. The lambda
    // calls itself by name, which needs std::function instead of auto.
    std::function<void(const cli::Command&)> buildAll = [&](const cli::Command& cmd) {
        for (const auto& child : cmd.children()) buildAll(*child);
    };
    buildAll(*root);
    for (const auto& group : root->children()) EXPECT_FALSE(group->childrenDeferred()) << group->name();
    EXPECT_EQ(cli::helpText(*root), lazyHelp);
    EXPECT_EQ(cli::suggestionsFor(*root, "c"), lazySuggestions);
}

}  // namespace
}  // namespace vk::commands
