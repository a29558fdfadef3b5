/*
 * Starts the program under test and the simulator as child processes and hands their output and
 * request log back to the tests. A Simulator forks its server, reads the address from the server's
 * first output and from then on steers it with HTTP calls to its /__sim paths, until the
 * destructor kills it. Each Cli::run builds fresh argument and environment lists, forks, moves
 * stdin and both output streams in one poll loop, then reaps the child. Failed pipes and forks
 * throw std::runtime_error, while a program that fails is an ordinary RunResult.
 */
#include "harness.h"

#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace e2e {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("e2e harness: " + what);
}

// A write to a closed pipe then fails with EPIPE instead of killing the test process, which
// runProcess needs when a child exits before reading its input. The static local runs the lambda
// once, however many Cli and Simulator objects are made. An ignored signal stays ignored across
// exec, so the children start that way too.
void ignoreSigpipe() {
    static const bool done = [] {
        signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)done;
}

std::string lower(std::string s) {
    // tolower is undefined for negative values other than EOF, so each byte passes through
    // unsigned char first.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string base64(const std::string& in) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < in.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                     (static_cast<unsigned char>(in[i + 1]) << 8) | static_cast<unsigned char>(in[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One or two bytes are left over and "=" fills the group to four characters: "M" becomes
    // "TQ==" and "Ma" becomes "TWE=".
    if (size_t rest = in.size() - i; rest > 0) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(in[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// argv/envp arrays that stay valid across fork.
struct CStrings {
    std::vector<std::string> owned;
    // Points into the strings of owned, so owned must not change after construction, and a copied
    // object would still point at the strings of its source.
    std::vector<char*> ptrs;
    explicit CStrings(std::vector<std::string> words) : owned(std::move(words)) {
        for (auto& w : owned) ptrs.push_back(w.data());
        // execv and execve find the end of the array by this null pointer.
        ptrs.push_back(nullptr);
    }
};

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Reaps the child and folds both ways of ending into one number: exit 3 gives 3, death by SIGKILL
// (9) gives 137. A wait interrupted by a signal is repeated; other errors give -1.
int waitStatus(int pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

// A sanitized build runs these tests, built once by the normal build, on its
// own program (see VK_TEST_TOOLS_FROM in CMakeLists.txt).
std::string binaryPath() {
    const char* program = std::getenv("VK_E2E_PROGRAM");
    // A variable that is set but empty counts as unset.
    return program && *program ? program : VK_BINARY;
}
ShellResult runShellCommand(const std::string& command) {
    ShellResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char buf[4096];
    // Reads to end of file before pclose, so long output is complete and zero bytes in it are
    // kept.
    for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) result.out.append(buf, n);
    result.status = pclose(pipe);
    return result;
}

std::string simBinaryPath() { return VK_SIM_BINARY; }
std::string runnerPath() {
    const char* runner = std::getenv("VK_E2E_RUNNER");
    return runner && *runner ? runner : "";
}
bool targetIsWindows() { return binaryPath().ends_with(".exe"); }
std::string programPath(const std::string& path) {
    // Relative paths come back untouched, with their forward slashes, even for the Windows
    // program.
    if (!targetIsWindows() || !path.starts_with('/')) return path;
    std::string out = "Z:";
    for (char c : path) out += c == '/' ? '\\' : c;
    return out;
}

std::string testdata(const std::string& relative) {
    const std::string path = std::string(VK_SOURCE_DIR) + "/tests/e2e/testdata/" + relative;
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

unsigned fileMode(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return 0;
    // The mask keeps the set-user-ID, set-group-ID and sticky bits as well as the nine rwx bits.
    // An existing file with mode 0000 also yields 0, so 0 alone does not prove absence.
    return st.st_mode & 07777;
}

// ---- ReceivedRequest ----

bool ReceivedRequest::hasHeader(const std::string& name) const { return headers.contains(lower(name)); }

std::string ReceivedRequest::header(const std::string& name) const {
    auto it = headers.find(lower(name));
    // A missing header and an empty one look the same here; hasHeader tells them apart.
    return it == headers.end() ? std::string() : it->second;
}

// ---- Simulator ----

Simulator::Simulator(std::vector<std::string> extraArgs) {
    ignoreSigpipe();
    // Port 0 lets the system pick a free port, so the real one must be read back from the child's
    // output.
    std::vector<std::string> words{simBinaryPath(), "--listen", "127.0.0.1:0"};
    words.insert(words.end(), extraArgs.begin(), extraArgs.end());
    // Built before fork, so that the child has only dup2, execv and _exit left to call.
    CStrings argv(std::move(words));

    int out[2];
    // O_CLOEXEC closes the original descriptors on exec; the copy that dup2 makes on standard
    // output does not carry the flag and survives.
    if (pipe2(out, O_CLOEXEC) != 0) fail("pipe: " + std::string(std::strerror(errno)));
    pid_ = fork();
    if (pid_ < 0) fail("fork: " + std::string(std::strerror(errno)));
    if (pid_ == 0) {
        dup2(out[1], STDOUT_FILENO);
        execv(argv.ptrs[0], argv.ptrs.data());
        _exit(127);
    }
    // Without closing the parent's write end, read would never report end of file if the child
    // died early.
    close(out[1]);

    // The simulator announces its address on the first line of its output.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (line.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{out[0], POLLIN, 0};
        // A timeout or an interrupted poll goes back to the top, where the deadline decides
        // whether to give up.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[256];
        ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    const std::string prefix = "velkarion-sim listening on ";
    auto pos = line.find(prefix);
    auto nl = line.find('\n');
    if (pos == std::string::npos || nl == std::string::npos) {
        // A constructor that throws gets no destructor call, so the child is killed and reaped
        // here.
        kill(pid_, SIGKILL);
        waitStatus(pid_);
        pid_ = -1;
        fail("simulator did not start; its output: " + line);
    }
    url_ = line.substr(pos + prefix.size(), nl - pos - prefix.size());
    port_ = std::stoi(url_.substr(url_.rfind(':') + 1));
}

Simulator::~Simulator() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitStatus(pid_);
    }
}

void Simulator::enqueue(const QueuedAnswer& answer) {
    Json req = {{"method", answer.method},
                {"path", answer.path},
                {"status", answer.status},
                {"body_base64", base64(answer.body)},  // keeps bytes that are not UTF-8
                {"delay_ms", answer.delayMs},
                {"close", answer.closeConnection},
                {"headers", answer.headers}};
    httplib::Client control(url_);
    control.set_read_timeout(10, 0);
    auto res = control.Post("/__sim/queue", req.dump(), "application/json");
    if (!res || res->status != 200) fail("cannot queue an answer for " + answer.method + " " + answer.path);
}

std::vector<ReceivedRequest> Simulator::requests() {
    httplib::Client control(url_);
    control.set_read_timeout(10, 0);
    auto res = control.Get("/__sim/requests");
    if (!res || res->status != 200) fail("cannot read the simulator's request log");
    std::vector<ReceivedRequest> out;
    for (const auto& item : Json::parse(res->body)) {
        ReceivedRequest r;
        r.method = item.value("method", "");
        r.path = item.value("path", "");
        r.query = item.value("query", "");
        // The log entry's names are lower-cased to match the lookups in hasHeader and header; of
        // names differing only in case, the last one read wins.
        if (item.contains("headers"))
            for (const auto& [name, value] : item["headers"].items()) r.headers[lower(name)] = value.get<std::string>();
        // A missing or null body leaves the optional empty, so a test can tell "no body" from an
        // empty one.
        if (item.contains("body") && item["body"].is_string()) r.body = item["body"].get<std::string>();
        out.push_back(std::move(r));
    }
    return out;
}

void Simulator::clearRequests() {
    httplib::Client control(url_);
    control.set_read_timeout(10, 0);
    auto res = control.Delete("/__sim/requests");
    if (!res || res->status != 200) fail("cannot clear the simulator's request log");
}

std::vector<std::string> Simulator::pendingAnswers() {
    httplib::Client control(url_);
    control.set_read_timeout(10, 0);
    auto res = control.Get("/__sim/pending");
    if (!res || res->status != 200) fail("cannot read the simulator's queued answers");
    std::vector<std::string> out;
    for (const auto& item : Json::parse(res->body))
        out.push_back(item.value("method", "") + " " + item.value("path", "") + " (" +
                      std::to_string(item.value("status", 0)) + ")");
    return out;
}

// Reports failure by its result instead of throwing, so the caller can decide what to do with a
// simulator that is gone.
bool Simulator::reset() {
    httplib::Client control(url_);
    control.set_connection_timeout(2, 0);
    control.set_read_timeout(10, 0);
    auto res = control.Post("/__sim/reset", "", "application/json");
    return res && res->status == 200;
}

// ---- Cli ----

Cli::Cli() { ignoreSigpipe(); }

namespace {

RunResult runProcess(const std::string& home, const std::string& dir, const std::map<std::string, std::string>& env,
                     const std::vector<std::string>& wrapper, bool throughRunner, const std::vector<std::string>& words,
                     const std::string& stdinText) {
    // Order matters: wrapper, runner, program, words. With the wrapper "/usr/bin/timeout -s KILL
    // 10" the child is timeout, which starts the rest. execve does not search PATH, so the first
    // word must be a path.
    std::vector<std::string> args = wrapper;
    if (const std::string runner = runnerPath(); throughRunner && !runner.empty()) args.push_back(runner);
    args.push_back(binaryPath());
    args.insert(args.end(), words.begin(), words.end());

    // The child sees only these variables, the sanitizer options and the test's own. The test's
    // come last and can replace any of them, even HOME.
    std::map<std::string, std::string> vars{{"PATH", "/usr/bin:/bin"}, {"HOME", home}, {"LANG", "C.UTF-8"}};
    for (const char* passed : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* v = getenv(passed)) vars[passed] = v;
    for (const auto& [k, v] : env) vars[k] = v;
    std::vector<std::string> envWords;
    for (const auto& [k, v] : vars) envWords.push_back(k + "=" + v);

    CStrings argv(std::move(args));
    CStrings envp(std::move(envWords));

    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
        fail("pipe: " + std::string(std::strerror(errno)));
    pid_t pid = fork();
    if (pid < 0) fail("fork: " + std::string(std::strerror(errno)));
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        // Status 126 means the working directory could not be entered, 127 below that exec failed;
        // the program's own exit codes share the same range.
        if (chdir(dir.c_str()) != 0) _exit(126);
        execve(argv.ptrs[0], argv.ptrs.data(), envp.ptrs.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // A blocking write of a long input could deadlock: the child stops on a full output pipe while
    // the harness is stuck writing. Only the parent's end is affected; the child's stdin still
    // blocks.
    setNonBlocking(in[1]);

    RunResult result;
    size_t written = 0;
    int inFd = in[1];
    if (stdinText.empty()) {
        close(inFd);
        inFd = -1;
    }
    int outFd = out[0], errFd = err[0];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Ends when both output streams have closed, even if some stdin text is still unwritten.
    while (outFd >= 0 || errFd >= 0) {
        pollfd fds[3];
        int n = 0;
        if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
        if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);  // a hung child must not hang the suite
            break;
        }
        // Waking at least once a second lets the deadline check run although the child is silent.
        if (poll(fds, static_cast<nfds_t>(n), 1000) < 0 && errno != EINTR) break;
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            int fd = fds[i].fd;
            if (fd == inFd) {
                ssize_t w = ::write(inFd, stdinText.data() + written, stdinText.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                // Treating the rest as written closes the pipe below; output is still collected as
                // usual.
                if (w < 0 && errno != EAGAIN) written = stdinText.size();  // the child closed its input
                if (written == stdinText.size()) {
                    close(inFd);
                    inFd = -1;
                }
                continue;
            }
            char buf[65536];
            ssize_t r = ::read(fd, buf, sizeof buf);
            if (r > 0) {
                (fd == outFd ? result.out : result.err).append(buf, static_cast<size_t>(r));
            } else if (r == 0 || errno != EINTR) {
                close(fd);
                (fd == outFd ? outFd : errFd) = -1;
            }
        }
    }
    // Descriptors still open after an early exit from the loop are closed here; finished ones are
    // already -1.
    for (int fd : {inFd, outFd, errFd})
        if (fd >= 0) close(fd);
    // Reaped only after the output is drained, since a child blocked on a full pipe would never
    // exit. A run stopped by the deadline reports 137.
    result.status = waitStatus(pid);
    return result;
}

}  // namespace

RunResult Cli::run(const std::vector<std::string>& words, const std::string& stdinText) const {
    return runProcess(home.path(), cwd.path(), env, wrapper, throughRunner, words, stdinText);
}

RunResult Cli::run(const Simulator& sim, const std::vector<std::string>& words, const std::string& stdinText) const {
    // Works on a copy, so the endpoint does not stay in env for later runs, and it replaces one
    // the test had set.
    auto vars = env;
    vars["VELKARION_ENDPOINT"] = sim.url();
    return runProcess(home.path(), cwd.path(), vars, wrapper, throughRunner, words, stdinText);
}

}  // namespace e2e
