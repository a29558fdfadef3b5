// End-to-end harness: runs build/velkarion as a subprocess with a temporary
// HOME and working directory, against the simulator (build/velkarion-sim).
#pragma once

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace e2e {

using Json = nlohmann::json;

struct RunResult {
    int status = -1;  // exit status, or 128+signal
    std::string out;
    std::string err;
};

// A directory removed with everything in it when the object goes away.
using TempDir = vk::testing::TempDir;

// A scripted answer for the next request matching method and path.
struct QueuedAnswer {
    std::string method;
    std::string path;  // without the query
    int status = 200;
    std::string body;
    int delayMs = 0;
    bool closeConnection = false;  // drop the connection mid-answer
    std::map<std::string, std::string> headers = {};
};

// One request the simulator received.
struct ReceivedRequest {
    std::string method;
    std::string path;
    std::string query;  // raw query, without "?"
    std::map<std::string, std::string> headers;  // names lower-cased
    std::optional<std::string> body;  // nullopt when the request had none
    bool hasHeader(const std::string& name) const;
    std::string header(const std::string& name) const;
};

// The simulator, started on a free loopback port.
class Simulator {
public:
    explicit Simulator(std::vector<std::string> extraArgs = {});
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    const std::string& url() const { return url_; }  // http://127.0.0.1:PORT
    int port() const { return port_; }
    void enqueue(const QueuedAnswer& answer);
    std::vector<ReceivedRequest> requests();  // application requests, oldest first
    void clearRequests();                     // forgets the log only
    // Queued answers no request has taken yet, as "METHOD path (status)".
    std::vector<std::string> pendingAnswers();
    // Back to a freshly started simulator: seeded state, no log, nothing
    // queued. False when the simulator does not answer.
    bool reset();

private:
    int pid_ = -1;
    int port_ = 0;
    std::string url_;
};

// One user: a temporary HOME and working directory and an environment.
class Cli {
public:
    Cli();
    TempDir home;
    TempDir cwd;
    std::map<std::string, std::string> env;  // added to a minimal environment (PATH, HOME, LANG=C.UTF-8)
    // Words run in front of the program, which follows them with its own
    // words (for example a command that drops privileges first).
    std::vector<std::string> wrapper;
    // Whether the program is started through the runner (VK_E2E_RUNNER);
    // a test whose wrapper starts the program itself turns it off.
    bool throughRunner = true;

    // Runs build/velkarion with the words; stdin is fed then closed.
    RunResult run(const std::vector<std::string>& words, const std::string& stdinText = "") const;
    // Same, pointing the CLI at the simulator through VELKARION_ENDPOINT.
    RunResult run(const Simulator& sim, const std::vector<std::string>& words,
                  const std::string& stdinText = "") const;
};

std::string binaryPath();     // build/velkarion, or the program named by VK_E2E_PROGRAM
// The program the binary is started through, named by VK_E2E_RUNNER (the
// Windows build's wine-run-home, which runs velkarion.exe under Wine with
// USERPROFILE set from HOME); empty when the binary is started itself.
std::string runnerPath();
// True when the program under test is the Windows build (a .exe).
bool targetIsWindows();
// A path of this machine as the program under test names it: unchanged, or
// for the Windows program its form on Wine's drive for / (/tmp/a/b is
// Z:\tmp\a\b). Where the program itself adds "/name" to a folder it was
// given or found (the working folder), the test adds it the same way.
std::string programPath(const std::string& path);
std::string simBinaryPath();  // build/velkarion-sim
// Runs a command line through /bin/sh and collects what it writes on
// standard output (redirect inside the command for more); status is the
// wait status (WIFEXITED, WEXITSTATUS), -1 when the shell could not start.
struct ShellResult {
    int status = -1;
    std::string out;
};
ShellResult runShellCommand(const std::string& command);
// The contents of tests/e2e/testdata/<relative>.
std::string testdata(const std::string& relative);
// The permission bits of a file or folder (links followed); 0 when it is missing.
unsigned fileMode(const std::string& path);

}  // namespace e2e

// Skips a test that cannot apply to the Windows program, saying why (POSIX
// modes and owners, symbolic links made by the test, pseudo-terminals,
// signals). Such a test is also named in VK_E2E_WINDOWS_SKIPPED
// (cmake/windows-tests.cmake), so that the Windows run shows it as skipped.
#define VK_E2E_SKIP_ON_WINDOWS(reason) \
    do {                                 \
        if (::e2e::targetIsWindows()) GTEST_SKIP() << "not on Windows: " << (reason); \
    } while (0)
