/*
 * Compares the help texts of a small command tree with their exact layout, including blank lines,
 * column widths and trailing defaults. HelpTree declares commands and flags that bring out the
 * different sections, and runHelp passes words to vk::cli::execute and returns the status and both
 * output streams. The tests reach the same help by several routes, such as --help, the help
 * command, an alias or a group with no action, and compare the results.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "cli/command.h"

namespace {

using vk::cli::Args;
using vk::cli::Command;

// Standard output and error are kept apart because an unknown topic must leave the first empty and
// write to the second.
struct HelpOutcome {
    int status;
    std::string out;
    std::string err;
};

// Takes the tree by reference, so a test can run several requests on one tree; the streams are new
// for each run, and texts from different runs never mix.
HelpOutcome runHelp(Command& root, const Args& words) {
    std::ostringstream out, err;
    std::istringstream in;
    vk::Context ctx{out, err, in, [](const std::string&) { return std::string(); }, {}, {}, {}};
    int status = vk::cli::execute(root, ctx, words);
    return {status, out.str(), err.str()};
}

// A command without an action is not listed as a command unless it has children, so the leaves of
// the tree that should be listed get this one.
vk::Status noHelpAction(vk::Context&, Command&, const Args&) { return vk::ok(); }

// A tree that exercises every section of the help layout.
struct HelpTree {
    // Targets of the flags below, which hold their addresses; the object must stay in place while
    // root is in use. The defaults in the help come from the registration: retries starts at 0
    // here but is shown with 3.
    std::string output, secret, config;
    bool dryRun = true;
    int64_t retries = 0;
    vk::cli::Duration wait{};
    std::vector<std::string> labels;
    std::unique_ptr<Command> root = std::make_unique<Command>("tool", "Tool");

    HelpTree() {
        // The expected text keeps the leading newline and the indented line but drops the spaces,
        // tabs and newlines at the end, so exactly one blank line separates it from Usage.
        root->longHelp = "\nTool does things.\n\n  Indented line.  \n \t\n";
        root->persistentFlags().text("output", 'o', &output, "table", "Output format: table or json");
        auto task = std::make_unique<Command>("task", "Manage tasks");
        task->aliases = {"tasks", "t"};
        // The word in backquotes becomes the name of the value, giving "--config path   Config
        // path" instead of the type name. Being persistent, the flag is listed under Flags for
        // task and under Global Flags for start.
        task->persistentFlags().text("config", 0, &config, "", "Config `path`");
        auto start = std::make_unique<Command>("start <name> [more...]", "Start a task");
        start->longHelp = "Starts a task.\nIt keeps running.\n\n";
        start->example = "  tool task start build\n  tool task start build test";
        start->run = noHelpAction;
        // The newline in the description continues in the description column, and the default
        // follows the last line. A boolean flag shows no value name.
        start->flags().boolean("dry-run", 0, &dryRun, true, "Only show\nwhat would happen");
        start->flags().text("secret", 's', &secret, "", "Not shown").hidden = true;
        start->flags().integer("retries", 'r', &retries, 3, "How many retries");
        // 90 seconds appear as 1m30s, so the default is printed in duration form and not as a
        // plain number.
        start->flags().duration("wait", 'w', &wait, std::chrono::seconds(90), "How long to wait");
        start->flags().textArray("label", 0, &labels, "Labels");
        task->add(std::move(start));
        root->add(std::move(task));
        // At 22 characters this name is wider than the usual command column, so the column grows
        // to fit it and a single space is left before its description. In the help for task, where
        // start has 5 characters, seven spaces follow, which makes a column of 11 plus the gap.
        auto longName = std::make_unique<Command>("very-long-command-name", "Long name");
        longName->run = noHelpAction;
        root->add(std::move(longName));
        // Has neither an action nor children, which moves it from the command list to "Additional
        // help topics".
        root->add(std::make_unique<Command>("topic", "About things"));
        auto hidden = std::make_unique<Command>("zz-hidden", "Hidden");
        hidden->hidden = true;
        hidden->run = noHelpAction;
        root->add(std::move(hidden));
    }
};

TEST(CliHelp, RootGroupLayout) {
    HelpTree tree;
    // A user asking for help gets it on standard output with status 0. The literal starts with a
    // line break because the root's long text does.
    HelpOutcome o = runHelp(*tree.root, {"--help"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, R"(
Tool does things.

  Indented line.

Usage:
  tool [command]

Available Commands:
  completion             Generate the autocompletion script for the specified shell
  help                   Help about any command
  task                   Manage tasks
  very-long-command-name Long name

Flags:
  -h, --help            help for tool
  -o, --output string   Output format: table or json (default "table")

Additional help topics:
  tool topic                  About things

Use "tool [command] --help" for more information about a command.
)");
    // With no words a group root prints the same help.
    EXPECT_EQ(runHelp(*tree.root, {}).out, o.out);
}

TEST(CliHelp, SubgroupAndLeafLayout) {
    HelpTree tree;
    // The alias "t" leads to task, yet the usage line shows the full name and the alias list
    // starts with it. The group has no action, so naming it prints its help.
    HelpOutcome group = runHelp(*tree.root, {"t"});
    EXPECT_EQ(group.out, R"(Manage tasks

Usage:
  tool task [command]

Aliases:
  task, tasks, t

Available Commands:
  start       Start a task

Flags:
      --config path   Config path
  -h, --help          help for task

Global Flags:
  -o, --output string   Output format: table or json (default "table")

Use "tool task [command] --help" for more information about a command.
)");
    // The long text takes the place of the short one here. The hidden flag --secret is missing
    // from the list and does not show anywhere in the text.
    HelpOutcome leaf = runHelp(*tree.root, {"help", "task", "start"});
    EXPECT_EQ(leaf.status, 0);
    EXPECT_EQ(leaf.out, R"(Starts a task.
It keeps running.

Usage:
  tool task start <name> [more...] [flags]

Examples:
  tool task start build
  tool task start build test

Flags:
      --dry-run             Only show
                            what would happen (default true)
  -h, --help                help for start
      --label stringArray   Labels
  -r, --retries int         How many retries (default 3)
  -w, --wait duration       How long to wait (default 1m30s)

Global Flags:
      --config path     Config path
  -o, --output string   Output format: table or json (default "table")
)");
    EXPECT_EQ(runHelp(*tree.root, {"task", "start", "-h"}).out, leaf.out);
}

TEST(CliHelp, HelpCommandTopics) {
    HelpTree tree;
    HelpOutcome self = runHelp(*tree.root, {"help", "help"});
    EXPECT_EQ(self.out, R"(Help provides help for any command in the application.
Simply type tool help [path to command] for full details.

Usage:
  tool help [command] [flags]

Flags:
  -h, --help   help for help

Global Flags:
  -o, --output string   Output format: table or json (default "table")
)");
    // Extra words under a known group still name that group.
    EXPECT_EQ(runHelp(*tree.root, {"help", "task", "nothing"}).out, runHelp(*tree.root, {"task"}).out);

    // An unknown topic is reported on the error stream, but the status stays 0. Words are put in
    // backquotes; "back`tick" contains one itself and so gets double quotes.
    HelpOutcome unknown = runHelp(*tree.root, {"help", "nope", "two words", "back`tick"});
    EXPECT_EQ(unknown.status, 0);
    EXPECT_EQ(unknown.out, "");
    // The error is followed by the usage without the introduction, so the expected text is cut
    // from the root's own help, starting at "Usage:". That way a change to the layout is followed
    // here without a second copy.
    const std::string rootHelp = runHelp(*tree.root, {"--help"}).out;
    const std::string rootUsage = rootHelp.substr(rootHelp.find("Usage:"));
    EXPECT_EQ(unknown.err, "Unknown help topic [`nope` `two words` \"back`tick\"]\n" + rootUsage);
}

}  // namespace
