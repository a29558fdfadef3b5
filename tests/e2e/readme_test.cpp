// The commands the README shows work when pasted, as written, from the
// repository root: every `build/velkarion ...` line of its sh blocks runs,
// in order, against the simulator and succeeds.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "sim_fixture.h"

namespace {

namespace fs = std::filesystem;

// The lines of README.md's ```sh blocks that run the built program.
std::vector<std::string> readmeCommands() {
    std::ifstream in(std::string(VK_SOURCE_DIR) + "/README.md");
    std::vector<std::string> commands;
    bool inShell = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("```")) inShell = !inShell && line == "```sh";
        else if (inShell && line.starts_with("build/velkarion ")) commands.push_back(line);
    }
    return commands;
}

class Readme : public e2e::SimulatorTest {};

TEST_F(Readme, EveryShownCommandWorksFromTheRepositoryRoot) {
    const auto commands = readmeCommands();
    ASSERT_GE(commands.size(), 10u);
    // A copy of the repository root as the commands see it: build/ and
    // examples/ where they are, everything the commands write kept apart.
    const fs::path root = fs::path(cli.cwd.path());
    fs::create_directory_symlink(fs::path(e2e::binaryPath()).parent_path(), root / "build");
    fs::create_directory_symlink(fs::path(VK_SOURCE_DIR) / "examples", root / "examples");
    for (std::string command : commands) {
        SCOPED_TRACE(command);
        // The Windows program is build/velkarion.exe, started through its runner.
        if (const std::string runner = e2e::runnerPath(); !runner.empty())
            command = "'" + runner + "' build/" + fs::path(e2e::binaryPath()).filename().string() +
                      command.substr(std::string("build/velkarion").size());
        const std::string shell = "cd '" + root.string() + "' && env -i HOME='" + cli.home.path() +
                                  "' PATH=/usr/bin:/bin LANG=C.UTF-8 VELKARION_ENDPOINT='" + sim.url() + "' " +
                                  command + " 2>&1";
        const auto [status, out] = e2e::runShellCommand(shell);
        ASSERT_NE(status, -1);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
        EXPECT_EQ(out.find("Error:"), std::string::npos) << out;
    }
}

}  // namespace
