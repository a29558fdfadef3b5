#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "harness.h"

namespace {

// Runs a shell script file in dir with a clean environment; returns its output.
std::string runShell(const std::string& shell, const std::string& dir, const std::string& home,
                     const std::string& scriptPath) {
    const std::string binDir = std::filesystem::path(e2e::binaryPath()).parent_path().string();
    const std::string command = "cd '" + dir + "' && env -i HOME='" + home + "' PATH='" + binDir +
                                ":/usr/bin:/bin' LANG=C.UTF-8 " + shell + " '" + scriptPath + "' 2>&1";
    const auto run = e2e::runShellCommand(command);
    return run.status == -1 ? "popen failed" : run.out;
}

bool haveProgram(const std::string& name) {
    for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"})
        if (std::filesystem::exists(dir + name)) return true;
    return false;
}

// The bash, zsh and fish scripts run the program found on a Unix shell's
// PATH; the Windows package carries the PowerShell script instead.
constexpr const char* kNoUnixShellsOnWindows =
    "the bash, zsh and fish completion scripts are not part of the Windows program, which ships PowerShell's";

class CompletionCli : public ::testing::Test {
protected:
    // The scripts live in the home directory so that the working directory
    // holds only the files offered for paths.
    void SetUp() override {
        cli.cwd.write("tool.json", "{}");
        cli.cwd.write("tool.yaml", "name: x\n");
        cli.cwd.write("defs/a.json", "{}");
    }
    std::string script(const std::string& shell) {
        auto r = cli.run({"completion", shell});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        return cli.home.write("completion." + shell, r.out);
    }
    e2e::Cli cli;
};

TEST_F(CompletionCli, BashScriptCompletesCommandsFlagsAndFiles) {
    VK_E2E_SKIP_ON_WINDOWS(kNoUnixShellsOnWindows);
    const std::string completion = script("bash");
    // Each line sets up the words as bash would and prints what it offers.
    const std::string driver = cli.home.write("driver.bash", "source " + completion + R"(

offer() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    __velkarion_complete
    local IFS=' '
    echo "${COMPREPLY[*]}"
}
offer velkarion ag
offer velkarion tools ''
offer velkarion tools create --file ''
offer velkarion tools create --file = to
offer velkarion tools create --fi
offer velkarion -o json mod
offer velkarion agents list ''
complete -p velkarion
)");
    EXPECT_EQ(runShell("bash --noprofile --norc", cli.cwd.path(), cli.home.path(), driver),
              "agents\n"
              "create delete get list\n"
              "defs/ tool.json tool.yaml\n"
              "tool.json tool.yaml\n"
              "--file\n"
              "models\n"
              "\n"
              "complete -F __velkarion_complete velkarion\n");
}

TEST_F(CompletionCli, FishScriptCompletesWithDescriptions) {
    VK_E2E_SKIP_ON_WINDOWS(kNoUnixShellsOnWindows);
    if (!haveProgram("fish")) GTEST_SKIP() << "fish is not installed";
    const std::string completion = script("fish");
    const std::string driver = cli.home.write("driver.fish", "source " + completion + R"(
complete -C 'velkarion ag'
complete -C 'velkarion tools create --file '
)");
    EXPECT_EQ(runShell("fish --no-config", cli.cwd.path(), cli.home.path(), driver),
              "agents\tManage agents\n"
              "defs/\ntool.json\ntool.yaml\n");
}

TEST_F(CompletionCli, ZshScriptHandsCandidatesToTheCompletionSystem) {
    VK_E2E_SKIP_ON_WINDOWS(kNoUnixShellsOnWindows);
    if (!haveProgram("zsh")) GTEST_SKIP() << "zsh is not installed";
    const std::string completion = script("zsh");
    // The completion system's functions are replaced by ones that print what
    // they were given.
    const std::string driver = cli.home.write("driver.zsh", R"(compdef() { print -r -- "compdef $*" }
_describe() { print -r -- "describe ${(j:|:)${(P@)4}}${5:+ $5 $6}" }
_files() { print -r -- files }
source )" + completion + R"(
offer() { words=("$@"); CURRENT=$#; _velkarion }
offer velkarion ag
offer velkarion tools create --file ''
offer velkarion tools create --file de
offer velkarion deploy ''
)");
    EXPECT_EQ(runShell("zsh -f", cli.cwd.path(), cli.home.path(), driver),
              "compdef _velkarion velkarion\n"
              "describe agents:Manage agents\n"
              "describe defs/|tool.json|tool.yaml\n"
              "describe defs/ -S \n"
              "files\n");
}

}  // namespace
