// Completion in real shells on a pseudo-terminal: Tab is pressed and the
// screen read back. Online, the run ids come from the simulator (with their
// status where the shell shows descriptions); offline (a service that takes
// the connection and never answers), Tab offers nothing, prints nothing, and
// the shell is back within the completion's one-second budget.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "harness.h"
#include "sim_fixture.h"
#include "terminal.h"

namespace {

struct ShellSetup {
    std::string name;
    std::string program;  // the shell's path; the test skips when it is missing
    // The shell's command line, given the completion script and HOME.
    std::function<std::vector<std::string>(const std::string& script, e2e::Cli& cli)> start;
    std::string prompt;
    std::string online;  // what the screen shows after Tab on "runs get run-100"
    std::string tab;     // what to press for the list (bash lists on the second Tab)
};

std::vector<ShellSetup> shellSetups() {
    return {
        {"bash", "/bin/bash",
         [](const std::string& script, e2e::Cli& cli) {
             const std::string rc = cli.home.write("bashrc", "source " + script + "\nPS1='READY$ '\n");
             return std::vector<std::string>{"/bin/bash", "--noprofile", "--rcfile", rc, "-i"};
         },
         "READY$ ", "run-1003", "\t\t"},
        {"zsh", "/usr/bin/zsh",
         [](const std::string& script, e2e::Cli& cli) {
             cli.home.write("zsh/.zshrc", "autoload -U compinit && compinit -u\nsource " + script +
                                              "\nPS1='READY%% '\n");
             cli.env["ZDOTDIR"] = cli.home.path() + "/zsh";
             return std::vector<std::string>{"/usr/bin/zsh", "-i"};
         },
         "READY% ", "WAITING_APPROVAL, support-bot", "\t"},
        // A bare zsh: the script, sourced as its instructions say, starts
        // the completion system itself.
        {"zsh", "/usr/bin/zsh",
         [](const std::string&, e2e::Cli& cli) {
             cli.home.write("bare-zsh/.zshrc", "source <(velkarion completion zsh)\nPS1='READY%% '\n");
             cli.env["ZDOTDIR"] = cli.home.path() + "/bare-zsh";
             return std::vector<std::string>{"/usr/bin/zsh", "-i"};
         },
         "READY% ", "WAITING_APPROVAL, support-bot", "\t"},
        {"fish", "/usr/bin/fish",
         [](const std::string& script, e2e::Cli&) {
             return std::vector<std::string>{"/usr/bin/fish", "--no-config", "-i", "-C",
                                             "source " + script + "; function fish_prompt; echo -n 'READY> '; end"};
         },
         "READY> ", "WAITING_APPROVAL, support-bot", "\t"},
    };
}

// A service that takes connections and never answers.
class SilentService {
public:
    SilentService() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 16) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        url_ = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    }
    ~SilentService() { close(fd_); }
    const std::string& url() const { return url_; }

private:
    int fd_ = -1;
    std::string url_;
};

class CompletionInTerminal : public e2e::SimulatorTest {
protected:
    // The shell on its own terminal, with the program's completion script
    // loaded and the program on PATH, pointed at endpoint.
    std::unique_ptr<e2e::Terminal> openShell(const ShellSetup& shell, const std::string& endpoint) {
        auto generated = cli.run({"completion", shell.name});
        EXPECT_EQ(generated.status, 0) << generated.err;
        const std::string script = cli.home.write("completion." + shell.name, generated.out);
        const std::vector<std::string> argv = shell.start(script, cli);
        std::map<std::string, std::string> env = cli.env;
        env["HOME"] = cli.home.path();
        env["PATH"] = std::filesystem::path(e2e::binaryPath()).parent_path().string() + ":/usr/bin:/bin";
        env["TERM"] = "xterm";
        env["LANG"] = "C.UTF-8";
        env["VELKARION_ENDPOINT"] = endpoint;
        for (const char* passed : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* v = getenv(passed)) env[passed] = v;
        auto terminal = std::make_unique<e2e::Terminal>(argv, env, cli.cwd.path());
        EXPECT_TRUE(terminal->waitFor(shell.prompt)) << shell.name << " did not start:\n" << terminal->screen();
        EXPECT_TRUE(terminal->waitForEditor()) << shell.name << " never took the keys:\n" << terminal->screen();
        return terminal;
    }
};

TEST_F(CompletionInTerminal, TabOffersRunIdsFromTheService) {
    VK_E2E_SKIP_ON_WINDOWS("bash, zsh and fish completion scripts run Linux shells on a pseudo-terminal");
    for (const auto& shell : shellSetups()) {
        SCOPED_TRACE(shell.name);
        if (!std::filesystem::exists(shell.program)) GTEST_SKIP() << shell.name << " is not installed";
        auto terminal = openShell(shell, sim.url());
        const size_t before = terminal->screen().size();
        terminal->type("velkarion runs get run-100" + shell.tab);
        EXPECT_TRUE(terminal->waitFor(shell.online, std::chrono::seconds(10), before)) << terminal->screen();
        EXPECT_NE(terminal->screen().find("run-1001", before), std::string::npos) << terminal->screen();
        // A flag's enumerated values, from the program alone.
        terminal->type("\x15" "velkarion approvals approve r1 --scope w\t");
        EXPECT_TRUE(terminal->waitFor("--scope window", std::chrono::seconds(10), before)) << terminal->screen();
    }
}

// An endpoint typed on the line, as a word of its own or after "=", is the
// one asked; the configured one never answers. bash splits the URL at its
// colons, zsh and fish keep it whole.
TEST_F(CompletionInTerminal, TabAfterATypedEndpointURLOffersItsRunIds) {
    VK_E2E_SKIP_ON_WINDOWS("bash, zsh and fish completion scripts run Linux shells on a pseudo-terminal");
    SilentService silent;
    ASSERT_FALSE(silent.url().empty());
    for (const auto& shell : shellSetups()) {
        SCOPED_TRACE(shell.name);
        if (!std::filesystem::exists(shell.program)) GTEST_SKIP() << shell.name << " is not installed";
        auto terminal = openShell(shell, silent.url());
        for (const std::string flag : {"--endpoint ", "--endpoint="}) {
            SCOPED_TRACE(flag);
            const size_t before = terminal->screen().size();
            terminal->type("\x15" "velkarion " + flag + sim.url() + " runs get run-100" + shell.tab);
            EXPECT_TRUE(terminal->waitFor(shell.online, std::chrono::seconds(10), before)) << terminal->screen();
            EXPECT_NE(terminal->screen().find("run-1001", before), std::string::npos) << terminal->screen();
            EXPECT_EQ(terminal->screen().find("approval-connectors", before), std::string::npos) << terminal->screen();
            // Back to an empty line before the next form is typed.
            terminal->type("\x15");
            terminal->settle();
        }
    }
}

TEST_F(CompletionInTerminal, OfflineTabOffersNothingWithinItsBudget) {
    VK_E2E_SKIP_ON_WINDOWS("bash, zsh and fish completion scripts run Linux shells on a pseudo-terminal");
    SilentService silent;
    ASSERT_FALSE(silent.url().empty());
    for (const auto& shell : shellSetups()) {
        SCOPED_TRACE(shell.name);
        if (!std::filesystem::exists(shell.program)) GTEST_SKIP() << shell.name << " is not installed";
        cli.env["VELKARION_API_KEY"] = "vk-offline-secret-key";
        auto terminal = openShell(shell, silent.url());
        const size_t before = terminal->screen().size();
        const auto pressed = std::chrono::steady_clock::now();
        terminal->type("velkarion runs get " + shell.tab);
        // The line is cleared and a marker printed once the shell takes keys
        // again; printf shows "A-done-B", which the typed line does not.
        terminal->type("\x15" "printf 'A-%s-B\\n' done\r");
        EXPECT_TRUE(terminal->waitFor("A-done-B", std::chrono::seconds(10), before)) << terminal->screen();
        const auto waited = std::chrono::steady_clock::now() - pressed;
        EXPECT_LT(waited, std::chrono::milliseconds(3500));
        const std::string shown = terminal->screen().substr(before);
        EXPECT_EQ(shown.find("run-"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("rror"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("offline-secret"), std::string::npos) << shown;
    }
}

}  // namespace
