/*
 * Runs the command framework on a small command tree and compares what shell completion prints,
 * byte for byte. Each request goes through vk::cli::execute with the words typed so far, and the
 * answer is a list of candidates, with descriptions unless they are turned off, closed by a line
 * with a colon and a number. The fixture puts real files in a temporary directory for the flag
 * that takes a path. The last tests check that the request commands stay out of the help and that
 * the generated shell scripts call them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/command.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using vk::cli::ArgRule;
using vk::cli::Args;
using vk::cli::Command;

// Gives a command something to run, so the tree treats it as a real action; the completion tests
// never look at its effect.
vk::Status noCompletionAction(vk::Context&, Command&, const Args&) { return vk::ok(); }

// The flags keep the addresses of the members above root, so an object of this type has to stay
// where it was built: a moved one would leave the flags pointing at the old strings. Root is
// declared last and so is destroyed before the variables its flags point to.
struct CompletionTree {
    std::string output, file, name;
    bool force = false;
    std::unique_ptr<Command> root = std::make_unique<Command>("app", "App");

    CompletionTree() {
        root->run = noCompletionAction;
        root->persistentFlags().text("output", 'o', &output, "table", "Output format");
        auto tools = std::make_unique<Command>("tools", "Manage tools");
        auto create = std::make_unique<Command>("create", "Create a tool");
        create->run = noCompletionAction;
        // The description has two lines, but a candidate must fit on one: the tests expect just
        // "Path to the tool file". Setting takesPath makes the value of --file complete to
        // directory entries, while --name below, without it, offers nothing.
        create->flags().text("file", 'f', &file, "", "Path to the tool file\nin JSON").takesPath = true;
        create->flags().text("name", 0, &name, "", "Tool name");
        // Hidden, so a request for "--" lists --file, --help, --name and --output but not --force.
        create->flags().boolean("force", 0, &force, false, "Overwrite").hidden = true;
        tools->add(std::move(create));
        auto get = std::make_unique<Command>("get <name>", "Get a tool");
        // One argument is allowed, which shows in the closing line: completing the first word
        // after get ends in :0, and once "x" fills that place a further word ends in :4.
        get->args = ArgRule::exactly(1);
        get->run = noCompletionAction;
        tools->add(std::move(get));
        auto list = std::make_unique<Command>("list", "List tools");
        // With no arguments allowed, the first word after list already ends in :4, unlike get.
        list->args = ArgRule::none();
        list->run = noCompletionAction;
        tools->add(std::move(list));
        root->add(std::move(tools));
        auto agents = std::make_unique<Command>("agents", "Manage agents");
        auto agentList = std::make_unique<Command>("list", "List agents");
        agentList->run = noCompletionAction;
        agents->add(std::move(agentList));
        root->add(std::move(agents));
        // Shares the prefix "ag" with agents, so completing "ag" shows that a hidden command is
        // left out: agents is the sole candidate.
        auto secret = std::make_unique<Command>("agent-secrets", "Hidden");
        secret->hidden = true;
        secret->run = noCompletionAction;
        root->add(std::move(secret));
    }
};

// Builds a new tree for every request, so flag values parsed in one case cannot leak into the
// next. A request must succeed and write nothing to the error stream, even when it has no
// candidates, since a shell would show such text in the middle of the user's line.
std::string complete(const Args& words, const std::string& workingDir = "") {
    CompletionTree tree;
    std::ostringstream out, err;
    std::istringstream in;
    // The callback answers with an empty string whatever it is asked, so nothing from the machine
    // running the test gets into the result.
    vk::Context ctx{out, err, in, [](const std::string&) { return std::string(); }, {}, {}, {}};
    ctx.workingDir.path = workingDir;
    EXPECT_EQ(vk::cli::execute(*tree.root, ctx, words), 0) << err.str();
    EXPECT_EQ(err.str(), "");
    return out.str();
}

class CliCompletion : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir + "/defs");
        fs::create_directories(dir + "/data");
        // The names are chosen to test the filter: the two tool files share a prefix, and
        // .hidden.json is offered for ".h" but not in the plain listing of the directory. Each
        // stream is a temporary, closed at the end of its statement, so the files are complete
        // before a test reads them.
        for (const char* f : {"tool.json", "tool.yaml", ".hidden.json", "defs/a.json"}) std::ofstream(dir + "/" + f) << "{}";
    }
    // Must stay declared before dir, which is initialised from it; members are set up in the order
    // of declaration. It also has to live as long as the test uses the directory.
    vk::testing::TempDir tmp{"vk-complete"};
    std::string dir = tmp.path();
};

TEST_F(CliCompletion, CandidatesFollowTheWordsBeforeTheCursor) {
    struct Case {
        Args words;
        std::string out;
    };
    // The last word is the one under the cursor, and an empty string means a new word has been
    // started. Candidates come sorted by name. After "--", a word such as "-x" counts as an
    // argument: "get -- -" is still completing the first one and gives :0, while "get -- -x" plus
    // an empty word is past it and gives :4. A single directory as the answer ends in :6 rather
    // than :4.
    const std::vector<Case> cases{
        {{"__complete", "ag"}, "agents\tManage agents\n:4\n"},
        {{"__completeNoDesc", "ag"}, "agents\n:4\n"},
        {{"__complete", ""},
         "agents\tManage agents\ncompletion\tGenerate the autocompletion script for the specified shell\n"
         "help\tHelp about any command\ntools\tManage tools\n:4\n"},
        {{"__complete", "-o", "json", "to"}, "tools\tManage tools\n:4\n"},
        {{"__complete", "tools", ""}, "create\tCreate a tool\nget\tGet a tool\nlist\tList tools\n:4\n"},
        {{"__complete", "help", "tools", "l"}, "list\tList tools\n:4\n"},
        {{"__complete", "tools", "create", "--"}, "--file\tPath to the tool file\n--help\thelp for create\n--name\tTool name\n"
                                                  "--output\tOutput format\n:4\n"},
        {{"__complete", "tools", "create", "-"}, "--file\tPath to the tool file\n-f\tPath to the tool file\n"
                                                 "--help\thelp for create\n-h\thelp for create\n--name\tTool name\n"
                                                 "--output\tOutput format\n-o\tOutput format\n:4\n"},
        {{"__complete", "tools", "create", "--n"}, "--name\tTool name\n:4\n"},
        {{"__complete", "tools", "create", "--name", ""}, ":4\n"},
        {{"__complete", "--output", ""}, ":4\n"},
        {{"__complete", "tools", "create", "--file", dir + "/"},
         dir + "/data/\n" + dir + "/defs/\n" + dir + "/tool.json\n" + dir + "/tool.yaml\n:4\n"},
        {{"__complete", "tools", "create", "-f", dir + "/tool."}, dir + "/tool.json\n" + dir + "/tool.yaml\n:4\n"},
        {{"__complete", "tools", "create", "--file=" + dir + "/.h"}, dir + "/.hidden.json\n:4\n"},
        {{"__complete", "tools", "create", "--file", dir + "/de"}, dir + "/defs/\n:6\n"},
        {{"__complete", "tools", "create", "--file", dir + "/nothing-here/"}, ":4\n"},
        {{"__complete", "tools", "get", ""}, ":0\n"},
        {{"__complete", "tools", "get", "x", ""}, ":4\n"},
        {{"__complete", "tools", "list", ""}, ":4\n"},
        {{"__complete", "tools", "get", "--", "-"}, ":0\n"},
        {{"__complete", "tools", "get", "--", "-x", ""}, ":4\n"},
        {{"__complete", "help", "--", "tools", ""}, "create\tCreate a tool\nget\tGet a tool\nlist\tList tools\n:4\n"},
    };
    for (const auto& c : cases) {
        std::string words;
        // Brackets make empty words visible in a failure message, for example
        // [__complete][tools][].
        for (const auto& w : c.words) words += "[" + w + "]";
        EXPECT_EQ(complete(c.words), c.out) << words;
    }
}

// Relative names are read below the working directory (not the process's
// own), names outside ASCII come back byte for byte, and on Windows a
// backslash separates as well as a slash.
TEST_F(CliCompletion, PathsAreReadBelowTheWorkingDirectoryWithAnyName) {
    // Starts with "d" so that one prefix matches data, defs and this folder. It sorts last,
    // because its second byte, 0xC3, is above every ASCII letter.
    const std::string folder = "d\xc3\xa9\xe6\xbc\xa2";                 // dé漢
    const std::string file = "\xf0\x9d\x92\x9c-\xc3\xbc.py";          // 𝒜-ü.py, astral
    // u8path reads the bytes as UTF-8 on every platform, where a plain narrow string would go
    // through the system code page on Windows. Creating sub also creates the folder that the file
    // below is written to.
    fs::create_directories(fs::u8path(dir + "/" + folder + "/sub"));
    std::ofstream(fs::u8path(dir + "/" + folder + "/" + file)) << "x";
    struct Case {
        Args words;
        std::string out;
    };
    // The third case ends in \xf0, the first of the four bytes of the file's leading character.
    // The prefix is therefore compared as bytes, and a word cut inside a character still finds its
    // file.
    std::vector<Case> cases{
        {{"__complete", "tools", "create", "--file", "d"}, "data/\ndefs/\n" + folder + "/\n:4\n"},
        {{"__complete", "tools", "create", "--file", folder + "/"}, folder + "/sub/\n" + folder + "/" + file + "\n:4\n"},
        {{"__complete", "tools", "create", "--file=" + folder + "/\xf0"}, folder + "/" + file + "\n:4\n"},
        {{"__complete", "tools", "create", "--file", dir + "/" + folder + "/s"}, dir + "/" + folder + "/sub/\n:6\n"},
    };
#ifdef _WIN32
    // The separator the user typed is kept, and the one added after the directory is a slash.
    cases.push_back({{"__complete", "tools", "create", "--file", folder + "\\s"}, folder + "\\sub/\n:6\n"});
#else
    // A backslash is part of a name here.
    cases.push_back({{"__complete", "tools", "create", "--file", folder + "\\s"}, ":4\n"});
#endif
    // Passing dir as the working directory is what lets the relative words match; the process
    // itself runs elsewhere. Candidates repeat the form typed, so relative words give relative
    // names and absolute words absolute ones.
    for (const auto& c : cases) EXPECT_EQ(complete(c.words, dir), c.out) << c.words.back();
}

TEST_F(CliCompletion, RequestCommandsStayOutOfListings) {
    // The longest name that counts here is agent-secrets with 13 characters, so completion, with
    // 10, is followed by four spaces: three to fill the column and one as a gap. If
    // __completeNoDesc, with 16, were counted, there would be seven.
    CompletionTree tree;
    std::ostringstream out, err;
    std::istringstream in;
    vk::Context ctx{out, err, in, [](const std::string&) { return std::string(); }, {}, {}, {}};
    ASSERT_EQ(vk::cli::execute(*tree.root, ctx, {"--help"}), 0);
    EXPECT_EQ(out.str().find("__complete"), std::string::npos);
    // Hidden names count towards the padding of the listing.
    EXPECT_NE(out.str().find("\n  completion    Generate the autocompletion script for the specified shell\n"),
              std::string::npos);
}

TEST_F(CliCompletion, ScriptsCallTheRequestCommands) {
    struct Case {
        Args words;
        std::string mustContain;
    };
    // Each fragment is the line where a script calls back into the program, so the rest of a
    // script may change freely. The bash one also shows the root's name "app" built into the
    // function name. With --no-descriptions the script must switch to the other request command.
    const std::vector<Case> cases{
        {{"completion", "bash"}, "complete -F __app_complete app\n"},
        {{"completion", "zsh"}, "\"${words[1]}\" __complete "},
        {{"completion", "zsh", "--no-descriptions"}, "\"${words[1]}\" __completeNoDesc "},
        {{"completion", "fish"}, "$tokens[1] __complete $request"},
        {{"completion", "powershell"}, "& $program __complete @request"},
        {{"completion", "powershell", "--no-descriptions"}, "& $program __completeNoDesc @request"},
    };
    for (const auto& c : cases) {
        // The helper also checks the exit status and the error stream, so a script that is printed
        // along with a complaint fails too.
        std::string script = complete(c.words);
        EXPECT_NE(script.find(c.mustContain), std::string::npos) << c.words[1] << "\n" << script;
    }
}

}  // namespace
