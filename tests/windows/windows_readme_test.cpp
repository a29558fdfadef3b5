// The Command Prompt commands that README-windows.md (the Windows packages'
// README) shows work when typed as written: each ```cmd block runs, in
// order, as one batch file in Wine's cmd, with velkarion.exe where the
// installer puts it (%LOCALAPPDATA%\Programs\velkarion, examples\ beside it)
// and that folder on PATH, the user's profile a fresh folder, against the
// simulator (the README's placeholder address stands for it).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"
#include "sim_fixture.h"

namespace {

namespace fs = std::filesystem;

const std::string kReadme = std::string(VK_SOURCE_DIR) + "/packaging/windows/README-windows.md";
const std::string kPlaceholderEndpoint = "https://velkarion.example.com";

// The lines of each ```cmd block.
std::vector<std::vector<std::string>> commandPromptBlocks() {
    std::ifstream in(kReadme);
    std::vector<std::vector<std::string>> blocks;
    bool inBlock = false, inCmd = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("```")) {
            inBlock = !inBlock;
            inCmd = inBlock && line == "```cmd";
            if (inCmd) blocks.emplace_back();
        } else if (inCmd) {
            blocks.back().push_back(line);
        }
    }
    return blocks;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

class WindowsReadme : public e2e::SimulatorTest {};

TEST_F(WindowsReadme, EveryCommandPromptBlockRunsAsWritten) {
    const auto blocks = commandPromptBlocks();
    ASSERT_GE(blocks.size(), 4u) << kReadme;

    // %LOCALAPPDATA%\Programs\velkarion as the installer leaves it.
    const fs::path local = fs::path(cli.home.path()) / "AppData" / "Local";
    const fs::path installed = local / "Programs" / "velkarion";
    fs::create_directories(installed);
    fs::copy_file(e2e::binaryPath(), installed / "velkarion.exe");
    fs::copy(fs::path(VK_SOURCE_DIR) / "examples", installed / "examples", fs::copy_options::recursive);

    for (size_t i = 0; i < blocks.size(); ++i) {
        std::string script = "@set LOCALAPPDATA=" + e2e::programPath(local.string()) + "\r\n" +
                             "@set PATH=%LOCALAPPDATA%\\Programs\\velkarion;%PATH%\r\n";
        std::string shown;
        for (const auto& line : blocks[i]) {
            shown += line + "\n";
            script += replaceAll(line, kPlaceholderEndpoint, sim.url()) + "\r\n";
            // A batch file goes on after a failed command; the user would not.
            script += "@if errorlevel 1 exit /b 1\r\n";
        }
        SCOPED_TRACE("block " + std::to_string(i + 1) + ":\n" + shown);
        const std::string name = "block-" + std::to_string(i + 1) + ".cmd";
        cli.cwd.write(name, script);
        // The runner sets the program's USERPROFILE to HOME.
        const std::string command = "cd '" + cli.cwd.path() + "' && env -i HOME='" + cli.home.path() +
                                    "' PATH=/usr/bin:/bin LANG=C.UTF-8 '" + e2e::runnerPath() + "' cmd /c " + name +
                                    " </dev/null 2>&1";
        const auto [status, out] = e2e::runShellCommand(command);
        ASSERT_NE(status, -1);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
        EXPECT_EQ(out.find("Error:"), std::string::npos) << out;
    }

    // The configuration went where the README says, with the endpoint set
    // in the first session; the commands reached the platform.
    const std::string config = cli.home.read(".velkarion/config.json");
    EXPECT_NE(config.find(sim.url()), std::string::npos) << config;
    bool toolCreated = false;
    for (const auto& request : sim.requests())
        toolCreated = toolCreated || (request.method == "POST" && request.path == "/api/tools");
    EXPECT_TRUE(toolCreated);
}

}  // namespace
