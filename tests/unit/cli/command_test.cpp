/*
 * Checks how a command tree turns words into flag values, arguments, pre-checks and actions, and
 * the exact text it prints on failure. SampleTree builds a tree whose flags write into its own
 * fields and whose actions append to its log; run() sends words through vk::cli::execute over
 * string streams, and the tests compare status, output, log and values. Values and log stay in the
 * tree between runs, so the loops that run command lines build a new tree per case. The
 * deferred-group test builds small trees of its own to see when their children are made.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "cli/command.h"
#include "cli/duration.h"
#include "cli/framework.h"

namespace {

using vk::cli::ArgRule;
using vk::cli::Args;
using vk::cli::Command;

// Puts a bar between the items and brackets around them, so an item with a comma in it stays
// distinct: the two items "x,y" and "z" give [x,y|z]. An empty list gives [].
std::string joined(const std::vector<std::string>& items) {
    std::string s = "[";
    for (size_t i = 0; i < items.size(); ++i) s += (i ? "|" : "") + items[i];
    return s + "]";
}

// A small tree with every kind of flag, argument rule and pre-check.
struct SampleTree {
    // The flags below are given the addresses of these fields, and the recorded actions hold this.
    // A SampleTree must therefore stay where it was constructed; moving it would leave the
    // commands pointing at the old object.
    std::string output;
    bool verbose = false;
    int64_t limit = 0;
    vk::cli::Duration timeout{};
    std::vector<std::string> tags, labels;
    bool all = false;
    // file backs the --file flag of both "items create" and "guarded show"; a case runs one of
    // them at a time, so they don't disturb each other.
    std::string file, name;
    bool denyGuarded = false;
    std::vector<std::string> log;  // pre-checks and actions, in order
    // Written by the functions record() makes, so it stays empty when a command line is refused
    // before one of them runs.
    Args lastArgs;
    std::unique_ptr<Command> root;

    // Returns an action that succeeds and logs what it is and the path of the command it was
    // handed, for example "run:app items get". what is captured by value because the parameter is
    // gone by the time the action runs. The result also serves as a pre-check, which is how
    // "inner-pre" gets into the log.
    vk::cli::Action record(std::string what) {
        return [this, what](vk::Context&, Command& cmd, const Args& args) -> vk::Status {
            log.push_back(what + ":" + cmd.commandPath());
            lastArgs = args;
            return vk::ok();
        };
    }

    SampleTree() {
        root = std::make_unique<Command>("app", "A sample app");
        root->run = record("run");
        // Persistent flags are accepted by the commands below the root too, before or after the
        // command's name: the parse cases give -o both ahead of "items" and after "get x".
        root->persistentFlags().text("output", 'o', &output, "table", "Output format");
        root->persistentFlags().boolean("verbose", 'v', &verbose, false, "Verbose output");

        auto items = std::make_unique<Command>("items", "Manage items");
        items->aliases = {"item"};
        auto get = std::make_unique<Command>("get <id>", "Get an item");
        get->args = ArgRule::exactly(1);
        get->example = "  app items get 42 --limit 5";
        get->flags().integer("limit", 'l', &limit, 50, "Maximum number of entries");
        get->flags().duration("timeout", 0, &timeout, std::chrono::minutes(5), "How long to wait");
        get->flags().textSlice("tag", 't', &tags, "Tags to match");
        get->flags().textArray("label", 'L', &labels, "Labels, one per flag");
        get->flags().boolean("all", 'a', &all, false, "Include archived items");
        get->run = record("run");
        items->add(std::move(get));
        auto create = std::make_unique<Command>("create", "Create an item");
        // The two ways of requiring a flag are both used in this command: the required member of
        // what text() returns, and markRequired() by name. The tests expect one message that lists
        // both flags.
        create->flags().text("file", 'f', &file, "", "Path to the `definition` file").required = true;
        create->flags().text("name", 0, &name, "", "Item name");
        create->markRequired("name");
        create->run = record("run");
        items->add(std::move(create));
        auto list = std::make_unique<Command>("list", "List items");
        list->args = ArgRule::none();
        list->run = record("run");
        items->add(std::move(list));
        root->add(std::move(items));

        auto guarded = std::make_unique<Command>("guarded", "Commands behind a pre-check");
        // Logs before it looks at denyGuarded, so a refused run still shows in the log that the
        // pre-check was reached. The flag is read when the pre-check runs, so a test can set it
        // after the tree is built.
        guarded->preRun = [this](vk::Context&, Command& cmd, const Args&) -> vk::Status {
            log.push_back("pre:" + cmd.commandPath());
            if (denyGuarded) return vk::fail("guarded commands are disabled");
            return vk::ok();
        };
        auto show = std::make_unique<Command>("show <id>", "Show a guarded item");
        show->args = ArgRule::exactly(1);
        show->flags().text("file", 'f', &file, "", "A file").required = true;
        show->run = record("run");
        guarded->add(std::move(show));
        // inner sits below guarded and has a pre-check of its own, which gives leaf two candidates
        // on its path; the order test shows which of them runs.
        auto inner = std::make_unique<Command>("inner", "A nested group with its own pre-check");
        inner->preRun = record("inner-pre");
        auto leaf = std::make_unique<Command>("leaf", "A leaf under two pre-checks");
        leaf->run = record("run");
        inner->add(std::move(leaf));
        guarded->add(std::move(inner));
        root->add(std::move(guarded));

        auto rules = std::make_unique<Command>("rules", "Argument rules");
        // The three rules differ in where they refuse: "two" takes exactly 2 words, "many" takes 2
        // or more, and "span" takes 1 or 2.
        for (auto [use, rule] : {std::pair{"two", ArgRule::exactly(2)}, std::pair{"many", ArgRule::atLeast(2)},
                                 std::pair{"span", ArgRule::range(1, 2)}}) {
            auto c = std::make_unique<Command>(use, "Rule " + std::string(use));
            c->args = rule;
            c->run = record("run");
            rules->add(std::move(c));
        }
        root->add(std::move(rules));

        auto secret = std::make_unique<Command>("internal", "Not listed");
        secret->hidden = true;
        secret->run = record("run");
        root->add(std::move(secret));

        auto failing = std::make_unique<Command>("explode", "Fails");
        // Fails in two ways: with an argument it throws, without one it returns a failed Status.
        // The dispatch test expects both to end as status 1 with an "Error:" line, so an exception
        // must not escape execute(). It logs nothing, which lets these cases share the empty-log
        // check of the refused ones.
        failing->run = [](vk::Context&, Command&, const Args& args) -> vk::Status {
            if (!args.empty()) throw std::runtime_error("unexpected library failure");
            return vk::fail("boom");
        };
        root->add(std::move(failing));
    }

    // Every value the parser can have written, in one line.
    std::string values() const {
        // Booleans show as 0 or 1, since std::to_string has no overload for bool and takes them as
        // int. The expected strings in the parse cases depend on this exact layout, down to the
        // single spaces.
        return "output=" + output + " verbose=" + std::to_string(verbose) + " limit=" + std::to_string(limit) +
               " timeout=" + vk::cli::formatDuration(timeout) + " tags=" + joined(tags) + " labels=" +
               joined(labels) + " all=" + std::to_string(all) + " args=" + joined(lastArgs);
    }

    // Walks down from the root by one child per word. The path leaves out the root's own name, an
    // empty path gives the root, and each word must name a child of the command found before it.
    Command& find(const Args& path) {
        Command* c = root.get();
        for (const auto& w : path) c = c->findChild(w);
        return *c;
    }
};

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Runs one command line with empty input and an environment in which no name has a value. The
// streams are new for each call, but the tree is the caller's: a second call on it adds to the
// same log.
Outcome run(SampleTree& tree, const Args& words) {
    std::ostringstream out, err;
    std::istringstream in;
    vk::Context ctx{out, err, in, [](const std::string&) { return std::string(); }, {}, {}, {}};
    int status = vk::cli::execute(*tree.root, ctx, words);
    return {status, out.str(), err.str()};
}

// Compares the whole values() line rather than the one flag a case is about, so a flag that leaks
// into another field is caught as well.
TEST(CliParse, FlagFormsAndPositionsSetTheSameValues) {
    struct Case {
        Args words;
        std::string values;
    };
    // Ends just before args=, so a case that leaves the flags at their defaults adds only its
    // arguments.
    const std::string defaults = "output=table verbose=0 limit=50 timeout=5m0s tags=[] labels=[] all=0 ";
    // Integers take a base prefix and underscores: 0x10 is 16, 010 is octal 8 and 1_000 is 1000.
    // In -val7 the booleans v and a are set and l takes the rest, 7. A boolean takes no separate
    // word, so "false" after --verbose becomes an argument, while --all=false does set it, and the
    // later of two settings wins. A flag that needs a value takes the next word even if it looks
    // like a flag: --output becomes "--limit". --tag splits its value at unquoted commas, --label
    // keeps it whole. After -- the word -x is an argument.
    const std::vector<Case> cases{
        {{"items", "get", "x"}, defaults + "args=[x]"},
        {{"items", "get", "x", "--limit", "7"}, "output=table verbose=0 limit=7 timeout=5m0s tags=[] labels=[] all=0 args=[x]"},
        {{"items", "get", "--limit=0x10", "x"}, "output=table verbose=0 limit=16 timeout=5m0s tags=[] labels=[] all=0 args=[x]"},
        {{"items", "get", "-l", "-3", "x"}, "output=table verbose=0 limit=-3 timeout=5m0s tags=[] labels=[] all=0 args=[x]"},
        {{"items", "get", "-l1_000", "x"}, "output=table verbose=0 limit=1000 timeout=5m0s tags=[] labels=[] all=0 args=[x]"},
        {{"items", "get", "-l=010", "x"}, "output=table verbose=0 limit=8 timeout=5m0s tags=[] labels=[] all=0 args=[x]"},
        {{"items", "--limit", "7", "get", "x"}, "output=table verbose=0 limit=7 timeout=5m0s tags=[] labels=[] all=0 args=[x]"},
        {{"-o", "json", "items", "get", "x"}, "output=json verbose=0 limit=50 timeout=5m0s tags=[] labels=[] all=0 args=[x]"},
        {{"--output=JSON", "item", "get", "x"}, "output=JSON verbose=0 limit=50 timeout=5m0s tags=[] labels=[] all=0 args=[x]"},
        {{"items", "get", "x", "-ojson"}, "output=json verbose=0 limit=50 timeout=5m0s tags=[] labels=[] all=0 args=[x]"},
        {{"items", "get", "-av", "x"}, "output=table verbose=1 limit=50 timeout=5m0s tags=[] labels=[] all=1 args=[x]"},
        {{"items", "get", "-val7", "x"}, "output=table verbose=1 limit=7 timeout=5m0s tags=[] labels=[] all=1 args=[x]"},
        {{"items", "get", "--all", "--all=false", "x"}, defaults + "args=[x]"},
        {{"items", "get", "-a=0", "x"}, defaults + "args=[x]"},
        {{"items", "get", "--verbose", "false"}, "output=table verbose=1 limit=50 timeout=5m0s tags=[] labels=[] all=0 args=[false]"},
        {{"items", "get", "--timeout", "1.5h", "x"}, "output=table verbose=0 limit=50 timeout=1h30m0s tags=[] labels=[] all=0 args=[x]"},
        {{"items", "get", "--tag", "a,\"b,c\"", "-t", "d", "x"}, "output=table verbose=0 limit=50 timeout=5m0s tags=[a|b,c|d] labels=[] all=0 args=[x]"},
        {{"items", "get", "-L", "x,y", "--label=z", "x"}, "output=table verbose=0 limit=50 timeout=5m0s tags=[] labels=[x,y|z] all=0 args=[x]"},
        {{"items", "get", "--", "-x"}, defaults + "args=[-x]"},
        {{"items", "get", "-"}, defaults + "args=[-]"},
        {{"items", "get", "--output", "--limit"}, "output=--limit verbose=0 limit=50 timeout=5m0s tags=[] labels=[] all=0 args=[]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.words));
        SampleTree tree;
        Outcome o = run(tree, c.words);
        // The one case without an argument fails the argument rule after parsing.
        if (c.words.back() == "--limit" && c.words[2] == "--output") {
            EXPECT_EQ(o.err, "Error: accepts 1 arg(s), received 0\n");
            tree.lastArgs.clear();
        } else {
            EXPECT_EQ(o.status, 0) << o.err;
            // The path holds the command's own name even when the words used the alias "item".
            EXPECT_EQ(tree.log, std::vector<std::string>{"run:app items get"});
        }
        EXPECT_EQ(tree.values(), c.values);
    }
}

// The values given here equal the defaults, 50 and "table", so comparing values could not tell
// that the flags were given. "output" belongs to the root but is asked for through get, and an
// unknown name answers false.
TEST(CliParse, ChangedRecordsOnlyTheFlagsGiven) {
    SampleTree tree;
    ASSERT_EQ(run(tree, {"items", "get", "x", "--limit", "50", "-o", "table"}).status, 0);
    Command& get = tree.find({"items", "get"});
    EXPECT_TRUE(get.flagChanged("limit"));
    EXPECT_TRUE(get.flagChanged("output"));
    EXPECT_FALSE(get.flagChanged("timeout"));
    EXPECT_FALSE(get.flagChanged("verbose"));
    EXPECT_FALSE(get.flagChanged("no-such-flag"));
}

TEST(CliParse, MalformedFlagsFailWithTheParserMessage) {
    struct Case {
        Args words;
        std::string error;
    };
    // In a group of short flags the message shows what is left at the failing letter: -axv has
    // used up a, so the error is in -xv, and -al reports l in -l. A value that is refused is
    // quoted with its own quotes escaped, and the flag is named with its short form when it has
    // one. The number and boolean messages use the wording of Go's strconv.
    const std::vector<Case> cases{
        {{"items", "get", "x", "--bogus"}, "unknown flag: --bogus"},
        {{"items", "get", "x", "--bogus=1"}, "unknown flag: --bogus"},
        {{"items", "get", "x", "-x"}, "unknown shorthand flag: 'x' in -x"},
        {{"items", "get", "x", "-axv"}, "unknown shorthand flag: 'x' in -xv"},
        {{"items", "get", "x", "--limit"}, "flag needs an argument: --limit"},
        {{"items", "get", "x", "-l"}, "flag needs an argument: 'l' in -l"},
        {{"items", "get", "x", "-al"}, "flag needs an argument: 'l' in -l"},
        {{"items", "get", "x", "---limit"}, "bad flag syntax: ---limit"},
        {{"items", "get", "x", "--=3"}, "bad flag syntax: --=3"},
        {{"items", "get", "x", "--limit", "abc"},
         "invalid argument \"abc\" for \"-l, --limit\" flag: strconv.ParseInt: parsing \"abc\": invalid syntax"},
        {{"items", "get", "x", "--timeout=5"},
         "invalid argument \"5\" for \"--timeout\" flag: time: missing unit in duration \"5\""},
        {{"items", "get", "x", "-a=maybe"},
         "invalid argument \"maybe\" for \"-a, --all\" flag: strconv.ParseBool: parsing \"maybe\": invalid syntax"},
        {{"items", "get", "x", "--tag", "a\"b"},
         "invalid argument \"a\\\"b\" for \"-t, --tag\" flag: parse error on line 1, column 2: bare \" in non-quoted-field"},
        // A flag error on a group is an error too, not its help.
        {{"items", "--bogus"}, "unknown flag: --bogus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.words));
        SampleTree tree;
        Outcome o = run(tree, c.words);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, "Error: " + c.error + "\n");
        // A bad flag stops the command line before any pre-check or action.
        EXPECT_TRUE(tree.log.empty());
    }
}

TEST(CliDispatch, ArgumentRulesAndRequiredFlagsReportExactly) {
    struct Case {
        Args words;
        std::string error;  // "" = the action runs
    };
    // A required flag has to be given, not to be non-empty: --name= satisfies it. Missing flags
    // are listed together in one message. The rule that allows no arguments words its refusal as
    // an unknown command instead of a count.
    const std::vector<Case> cases{
        {{"rules", "two", "a"}, "accepts 2 arg(s), received 1"},
        {{"rules", "two", "a", "b"}, ""},
        {{"rules", "two", "a", "b", "c"}, "accepts 2 arg(s), received 3"},
        {{"rules", "many", "a"}, "requires at least 2 arg(s), only received 1"},
        {{"rules", "many", "a", "b", "c"}, ""},
        {{"rules", "span"}, "accepts between 1 and 2 arg(s), received 0"},
        {{"rules", "span", "a", "b", "c"}, "accepts between 1 and 2 arg(s), received 3"},
        {{"rules", "span", "a"}, ""},
        {{"items", "list", "extra"}, "unknown command \"extra\" for \"app items list\""},
        {{"items", "create"}, "required flag(s) \"file\", \"name\" not set"},
        {{"items", "create", "-f", "x.json"}, "required flag(s) \"name\" not set"},
        {{"items", "create", "-f", "x.json", "--name="}, ""},
        {{"explode"}, "boom"},
        {{"explode", "now"}, "unexpected library failure"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.words));
        SampleTree tree;
        Outcome o = run(tree, c.words);
        if (c.error.empty()) {
            EXPECT_EQ(o.status, 0);
            EXPECT_EQ(o.err, "");
            // One entry means the action ran once and no pre-check was logged.
            EXPECT_EQ(tree.log.size(), 1u);
        } else {
            EXPECT_EQ(o.status, 1);
            EXPECT_EQ(o.err, "Error: " + c.error + "\n");
            EXPECT_EQ(o.out, "");
            EXPECT_TRUE(tree.log.empty());
        }
    }
}

// The order under test is help, argument rule, pre-check, required flags, action. Each step is
// shown by a command line that would also fail or stop at a later one, so swapping two steps
// changes the expected log or error.
TEST(CliDispatch, StepsRunInOrderAndStopAtTheFirstFailure) {
    struct Case {
        Args words;
        bool deny;
        int status;
        std::vector<std::string> log;
        std::string err;
        std::string helpOf;  // "" = no help printed
    };
    // With deny set, a status of 0 and an empty log prove that the guarded pre-check was not
    // reached. The inner leaf case relies on the same thing: it succeeds with deny set because
    // inner's pre-check replaces the outer one.
    const std::vector<Case> cases{
        // A group prints its help before any pre-check.
        {{"guarded"}, true, 0, {}, "", "guarded"},
        // Help comes before the argument rule and the pre-check.
        {{"guarded", "show", "-h"}, true, 0, {}, "", "show"},
        {{"guarded", "show", "--help", "a", "b"}, false, 0, {}, "", "show"},
        // The argument rule comes before the pre-check.
        {{"guarded", "show"}, true, 1, {}, "Error: accepts 1 arg(s), received 0\n", ""},
        // The pre-check comes before the required flags.
        {{"guarded", "show", "a"}, true, 1, {"pre:app guarded show"}, "Error: guarded commands are disabled\n", ""},
        {{"guarded", "show", "a"}, false, 1, {"pre:app guarded show"}, "Error: required flag(s) \"file\" not set\n", ""},
        {{"guarded", "show", "a", "-f", "x"}, false, 0, {"pre:app guarded show", "run:app guarded show"}, "", ""},
        // Only the nearest pre-check runs.
        {{"guarded", "inner", "leaf"}, true, 0, {"inner-pre:app guarded inner leaf", "run:app guarded inner leaf"}, "", ""},
        // Extra words under a group print its help.
        {{"guarded", "nothing", "here"}, true, 0, {}, "", "guarded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.words));
        SampleTree tree;
        tree.denyGuarded = c.deny;
        Outcome o = run(tree, c.words);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(tree.log, c.log);
        EXPECT_EQ(o.err, c.err);
        // The expected help is made from the same tree after the run, so it includes anything the
        // run added to the tree.
        if (c.helpOf == "guarded") EXPECT_EQ(o.out, vk::cli::helpText(tree.find({"guarded"})));
        else if (c.helpOf == "show") EXPECT_EQ(o.out, vk::cli::helpText(tree.find({"guarded", "show"})));
        else EXPECT_EQ(o.out, "");
    }
}

TEST(CliDispatch, UnknownWordAtTheRootSuggestsAndPointsToHelp) {
    struct Case {
        Args words;
        std::string err;
    };
    const std::string hint = "Run 'app --help' for usage.\n";
    // "itmes" is two substitutions away from "items", and "r" is a prefix of "rules". Names are
    // matched with case when a command is looked up, so "ITEM" does not reach the alias, but case
    // is ignored for suggestions. "intern" begins the name of a hidden command and must not give
    // it away; without a suggestion the blank lines go too.
    const std::vector<Case> cases{
        {{"itmes"}, "Error: unknown command \"itmes\" for \"app\"\n\nDid you mean this?\n\titems\n\n" + hint},
        {{"-o", "json", "ITEM", "list"}, "Error: unknown command \"ITEM\" for \"app\"\n\nDid you mean this?\n\titems\n\n" + hint},
        {{"r"}, "Error: unknown command \"r\" for \"app\"\n\nDid you mean this?\n\trules\n\n" + hint},
        {{"zzzzzz"}, "Error: unknown command \"zzzzzz\" for \"app\"\n" + hint},
        {{"intern"}, "Error: unknown command \"intern\" for \"app\"\n" + hint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.words));
        SampleTree tree;
        Outcome o = run(tree, c.words);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, c.err);
        EXPECT_TRUE(tree.log.empty());
    }
}

// Both runs use one tree, so the log holds them in order. "-v" leaves no command word, and the
// root has an action, so that action runs where a group without one would print its help.
TEST(CliDispatch, HiddenCommandsRunAndTheRootRunsWithoutWords) {
    SampleTree tree;
    EXPECT_EQ(run(tree, {"internal"}).status, 0);
    EXPECT_EQ(run(tree, {"-v"}).status, 0);
    EXPECT_EQ(tree.log, (std::vector<std::string>{"run:app internal", "run:app"}));
    EXPECT_TRUE(tree.verbose);
}

TEST(CliSuggest, CloseOrExtendedNamesOfAvailableCommands) {
    SampleTree tree;
    run(tree, {"-v"});  // adds the built-in commands
    struct Case {
        std::string typed;
        std::vector<std::string> expected;
    };
    // "itm" needs two insertions to become "items", "ITEMZ" one substitution once case is ignored,
    // and "ruls" one insertion. "gu" and "e" are far from their commands in edits and match as
    // prefixes. The lists are compared whole, so an extra suggestion fails the case too.
    const std::vector<Case> cases{
        {"itm", {"items"}},          // two edits
        {"ITEMZ", {"items"}},        // case is ignored
        {"gu", {"guarded"}},         // prefix
        {"Comp", {"completion"}},    // prefix, case ignored
        {"ruls", {"rules"}},
        {"e", {"explode"}},
        {"hel", {}},                 // the help command is never suggested
        {"internal", {}},            // hidden
        {"xyzzy", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vk::cli::suggestionsFor(*tree.root, c.typed), c.expected) << c.typed;
    }
    // Three edits: k becomes s, e becomes i, and g is added at the end. Against an empty word the
    // distance is the length of the other one, 3 for "abc".
    EXPECT_EQ(vk::cli::editDistanceIgnoringCase("kitten", "SITTING"), 3u);
    EXPECT_EQ(vk::cli::editDistanceIgnoringCase("", "abc"), 3u);
}

// Deferred groups are built when a command line reaches them or a listing
// needs their subcommands, never before; listings of their parent show them
// without building them.
TEST(CliDeferred, GroupsAreBuiltOnlyWhenReached) {
    // built records which groups had their children made, ran which leaves were run. The trees'
    // functions hold both by reference, so they are declared before the trees and outlive them.
    std::vector<std::string> built;
    std::vector<std::string> ran;
    auto newTree = [&] {
        auto root = std::make_unique<Command>("app", "A sample app");
        for (std::string name : {"alpha", "beta"}) {
            auto group = std::make_unique<Command>(name, "The " + name + " group");
            // name is captured by value because the loop variable ends with each turn, long before
            // this function is called.
            group->deferChildren([&built, &ran, name](Command& self) {
                built.push_back(name);
                auto leaf = std::make_unique<Command>("go", "Run " + name);
                leaf->run = [&ran](vk::Context&, Command& cmd, const Args&) {
                    ran.push_back(cmd.commandPath());
                    return vk::ok();
                };
                self.add(std::move(leaf));
            });
            root->add(std::move(group));
        }
        return root;
    };
    // Returns output and error text joined, so a listing can be compared without regard to the
    // stream, and an unexpected error would show up in the comparison.
    auto runTree = [](Command& root, const Args& words) {
        std::ostringstream out, err;
        std::istringstream in;
        vk::Context ctx{out, err, in, [](const std::string&) { return std::string(); }, {}, {}, {}};
        const int status = vk::cli::execute(root, ctx, words);
        return std::pair{status, out.str() + err.str()};
    };

    auto root = newTree();
    EXPECT_EQ(runTree(*root, {"beta", "go"}).first, 0);
    // alpha stays unbuilt although it is a sibling on the way: looking for "beta" among the root's
    // children must not open the others.
    EXPECT_EQ(built, std::vector<std::string>{"beta"});
    EXPECT_EQ(ran, std::vector<std::string>{"app beta go"});

    built.clear();
    // A new tree is needed because beta of the first one is already built and could not show
    // whether the listing builds it.
    auto fresh = newTree();
    const std::string lazyHelp = runTree(*fresh, {"--help"}).second;
    EXPECT_TRUE(built.empty());
    EXPECT_NE(lazyHelp.find("\n  alpha       The alpha group\n  beta        The beta group\n"), std::string::npos)
        << lazyHelp;
    // Once every group is built, the listing is the same.
    for (const auto& group : fresh->children()) group->children();
    // Asking a group for its children() is what builds them in the loop above, and each group is
    // built once, in the order the root holds them.
    EXPECT_EQ(built, (std::vector<std::string>{"alpha", "beta"}));
    // The same tree is listed again, now with its groups built, so deferring must leave no trace
    // in the help text.
    EXPECT_EQ(runTree(*fresh, {"--help"}).second, lazyHelp);

    // A command added to a deferred group comes after the deferred ones.
    auto group = std::make_unique<Command>("gamma", "The gamma group");
    // "first" is made by the deferred function and "second" is added directly before the children
    // are read. The deferred one must still come first, so the order of a listing does not depend
    // on when the group was built.
    group->deferChildren([](Command& self) { self.add(std::make_unique<Command>("first", "")); });
    group->add(std::make_unique<Command>("second", ""));
    // ASSERT rather than EXPECT, because the next two lines index the list and must not run if it
    // is shorter.
    ASSERT_EQ(group->children().size(), 2u);
    EXPECT_EQ(group->children()[0]->name(), "first");
    EXPECT_EQ(group->children()[1]->name(), "second");
}

}  // namespace
