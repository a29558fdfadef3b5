// The manual pages the build writes (build/man/man1): one per command group
// the program has, every command in them, clean for man, and the
// environment variables the sources read all described.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "harness.h"

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    // A page that does not exist reads as an empty string rather than throwing, so the searches
    // made on it simply fail to find their text.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string page(const std::string& name) { return readFile(fs::path(VK_MAN_DIR) / name); }

// Standard error of a shell command whose standard output is thrown away.
std::string stderrOf(const std::string& command) {
    // The order of the redirections matters: standard error is pointed at the pipe first, then
    // standard output is dropped. Swapped, both would go to /dev/null.
    const auto run = e2e::runShellCommand(command + " 2>&1 >/dev/null");
    // The words stand in for the output so that a shell that could not start fails the comparison
    // with "" below.
    return run.status == -1 ? "popen failed" : run.out;
}

// A command path as the pages write it: hyphens escaped.
std::string roff(std::string text) {
    // After the insertion the hyphen sits at at + 1, so the search resumes at at + 2; from any
    // earlier it would find the same hyphen forever. "starter-kit" has its hyphen at 7, becomes
    // "starter\-kit", and the search goes on from 9.
    for (size_t at = text.find('-'); at != std::string::npos; at = text.find('-', at + 2)) text.insert(at, "\\");
    return text;
}

// The subcommand names a help text lists under "Available Commands:".
std::vector<std::string> listedCommands(const std::string& help) {
    std::vector<std::string> names;
    // The heading with its newline is 20 characters long, so the text starts at the first command.
    // The help text must contain the heading.
    std::istringstream in(help.substr(help.find("Available Commands:\n") + 20));
    // The list ends at the first line not indented by two spaces. From "  list  ..." the space
    // found at 6 gives substr(2, 4), "list".
    for (std::string line; std::getline(in, line) && line.starts_with("  ");)
        names.push_back(line.substr(2, line.find(' ', 2) - 2));
    return names;
}

TEST(ManualPages, EveryGroupHasAPageNamingEachOfItsCommands) {
    e2e::Cli cli;
    auto root = cli.run({"--help"});
    ASSERT_EQ(root.status, 0);
    std::set<std::string> expected{"velkarion.1"};
    const std::string program = page("velkarion.1");
    for (const auto& name : listedCommands(root.out)) {
        if (name == "help") continue;
        auto help = cli.run({name, "--help"});
        if (help.out.find("Available Commands:") == std::string::npos) {
            // A command without subcommands has no page of its own and needs a section in the
            // program's page. The closing quote is left out, so arguments may follow the name.
            EXPECT_NE(program.find(".SS \"velkarion " + roff(name)), std::string::npos) << name;
            continue;
        }
        expected.insert("velkarion-" + name + ".1");
        const std::string group = page("velkarion-" + name + ".1");
        for (const auto& sub : listedCommands(help.out))
            EXPECT_NE(group.find(".SS \"" + roff("velkarion " + name + " " + sub)), std::string::npos)
                << name << " " << sub;
    }
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(VK_MAN_DIR)) found.insert(entry.path().filename().string());
    // Comparing whole sets catches a leftover page as well as a missing one.
    EXPECT_EQ(found, expected);
}

TEST(ManualPages, ManFormatsEveryPageWithoutWarnings) {
    if (!fs::exists("/usr/bin/man")) GTEST_SKIP() << "man is not installed";
    for (const auto& entry : fs::directory_iterator(VK_MAN_DIR)) {
        const std::string path = entry.path().string();
        EXPECT_EQ(stderrOf("MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l '" + path + "'"), "") << path;
    }
}

TEST(ManualPages, ProgramPageDescribesFilesEnvironmentAndExitStatus) {
    const std::string program = page("velkarion.1");
    for (const char* part : {".SH \"FILES\"\n.TP\n\\fB~/.velkarion/config.json\\fR\n",
                             "\\fB./.velkarion/state.json\\fR", "\\fB./.velkarion/memory.md\\fR",
                             ".SH \"EXIT STATUS\"\n", ".SH \"EXAMPLES\"\n", "/examples/tool.json",
                             ".SH \"GLOBAL FLAGS\"\n"})
        EXPECT_NE(program.find(part), std::string::npos) << part;
    // Every VELKARION_ variable the sources name is described.
    const std::regex variable("\"(VELKARION_[A-Z_]+)\"");
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(std::string(VK_SOURCE_DIR) + "/src")) {
        const std::string text = readFile(entry.path());
        // The iterator points into text, which therefore has to be a named variable that outlives
        // the loop.
        for (std::sregex_iterator it(text.begin(), text.end(), variable), end; it != end; ++it)
            names.insert((*it)[1]);
    }
    // A wrong source directory or a pattern that stopped matching would leave the loop below
    // nothing to check; this floor makes that a failure.
    EXPECT_GE(names.size(), 6u);
    // Starting at the heading keeps mentions earlier in the page from counting as descriptions.
    const std::string environment = program.substr(program.find(".SH \"ENVIRONMENT\""));
    for (const auto& name : names) EXPECT_NE(environment.find("\\fB" + name + "\\fR"), std::string::npos) << name;
}

}  // namespace
