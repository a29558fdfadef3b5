// Runs commands in-process from argv, the way the program entry does, with
// captured output streams, an environment of the test's own (HOME is a fresh
// temporary directory, so no configuration file exists unless the test
// writes one), a working directory of its own (another fresh one, unless the
// test names another) and the fake transport.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "core/context.h"
#include "core/line_editor.h"
#include "support/fake_http.h"
#include "support/temp_dir.h"

namespace vk::testing {

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

class TestContext {
public:
    TestContext();
    ~TestContext();  // removes HOME and verifies the expected requests
    TestContext(const TestContext&) = delete;
    TestContext& operator=(const TestContext&) = delete;

    FakeHttp http;
    std::map<std::string, std::string> env;
    bool interactive = false;  // what the terminal check answers
    // Whether standard output is a terminal (it is when interactive is set).
    bool outputTerminal = false;
    bool errorTerminal = false;  // standard error is a terminal
    // Whether a terminal takes escape sequences (a Windows console whose
    // virtual-terminal processing cannot be turned on does not).
    bool terminalTakesEscapes = true;
    unsigned errorColumns = 0;  // the width of standard error's terminal; 0: unknown
    std::string timeOfDay = "12:00:03";  // the user's clock, as the program reads it
    std::string stdinText;
    // The terminal's line editor the shell reads typed lines through; none
    // unless the test gives one.
    std::function<std::unique_ptr<LineEditor>()> openLineEditor;
    // How Ctrl+C is caught; unset unless the test gives it.
    std::function<std::unique_ptr<CaughtInterrupts>()> catchInterrupts;
    // The working directory the commands see; the process's own is never
    // changed. An empty path stands for one that cannot be read, with
    // cwdFailure as the system's reason.
    std::string cwd;
    std::string cwdFailure;

    const std::filesystem::path& home() const { return home_; }
    // Writes ~/.velkarion/config.json.
    void writeConfig(const std::string& json);

    // A context over fresh streams; out and err are read back by run().
    Context context();
    // Runs `velkarion <words>` in-process; output of earlier runs is discarded.
    RunResult run(const std::vector<std::string>& words);
    // Runs `velkarion <words>` with cmd as the only command under a bare
    // root (without the global flags), e.g. one built with a test's own run
    // function.
    RunResult runCommand(std::unique_ptr<cli::Command> cmd, const std::vector<std::string>& words);

    std::ostringstream out;
    std::ostringstream err;

private:
    std::istringstream in_;
    TempDir homeDir_{"vk-test-home"};
    std::filesystem::path home_{homeDir_.path()};
    TempDir workDir_{"vk-test-cwd"};
};

}  // namespace vk::testing
