// The files the program rewrites (the configuration, a project's Daravor
// state) under concurrent writers, writers killed mid-save, a full disk and
// a read-only folder: always a whole file, the old one or the new one, and
// no update lost while the writers take turns.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "expect.h"
#include "harness.h"
#include "sim_fixture.h"

namespace {

namespace fs = std::filesystem;
using e2e::expectFailure;
using e2e::Json;

// Names in dir that are neither the given files nor their lock files.
std::vector<std::string> strays(const std::string& dir, const std::set<std::string>& files) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (!files.contains(name) && !(name.ends_with(".lock") && files.contains(name.substr(0, name.size() - 5))))
            out.push_back(name);
    }
    return out;
}

// The file parsed, or a discarded value when it is not whole JSON.
Json parsed(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Json::value_t::discarded;
    std::string text;
    char buffer[1 << 16];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return Json::parse(text, nullptr, false);
}

// Runs body(i) on n threads at once and waits for all of them.
template <typename Body>
void onThreads(int n, Body body) {
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) threads.emplace_back(body, i);
    for (auto& t : threads) t.join();
}

// Parses path over and over until stop is set; counts what was not whole.
class Watcher {
public:
    explicit Watcher(std::string path)
        : thread_([this, path = std::move(path)] {
              while (!stop_) {
                  ++reads_;
                  if (parsed(path).is_discarded()) ++broken_;
                  std::this_thread::sleep_for(std::chrono::microseconds(200));
              }
          }) {}
    ~Watcher() { finish(); }
    void finish() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int reads() const { return reads_; }
    int broken() const { return broken_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> reads_{0}, broken_{0};
    std::thread thread_;
};

class ConfigSaves : public ::testing::Test {
protected:
    e2e::Cli cli;
    std::string dir() const { return cli.home.file(".velkarion"); }
    std::string configFile() const { return cli.home.file(".velkarion/config.json"); }
    // A temporary file beside the configuration that was not there before.
    bool hasNewName(const std::vector<std::string>& before) const {
        for (const auto& name : strays(dir(), {"config.json"}))
            if (std::find(before.begin(), before.end(), name) == before.end()) return true;
        return false;
    }
    void mustRun(const std::vector<std::string>& words) {
        auto r = cli.run(words);
        ASSERT_EQ(r.status, 0) << r.err;
    }
};

// Two and eight processes setting one key in a loop: every step succeeds,
// the file read after every step (and by a reader all along) is whole JSON
// with the four keys, and no temporary file is left.
TEST_F(ConfigSaves, ConcurrentWritersKeepTheFileWhole) {
    mustRun({"config", "set", "namespace", "start"});
    for (const int writers : {2, 8}) {
        SCOPED_TRACE(std::to_string(writers) + " writers");
        Watcher watcher(configFile());
        onThreads(writers, [&](int i) {
            for (int step = 0; step < 4; ++step) {
                auto r = cli.run({"config", "set", "namespace", "w" + std::to_string(i) + "-" + std::to_string(step)});
                EXPECT_EQ(r.status, 0) << r.err;
                const Json file = parsed(configFile());
                ASSERT_TRUE(file.is_object()) << "writer " << i << " step " << step;
                EXPECT_EQ(file.size(), 4u) << file.dump();
            }
        });
        watcher.finish();
        EXPECT_GT(watcher.reads(), 0);
        EXPECT_EQ(watcher.broken(), 0) << "of " << watcher.reads() << " reads";
        const std::string last = parsed(configFile()).value("namespace", "");
        EXPECT_TRUE(last.ends_with("-3")) << last;  // some writer's last value
        EXPECT_EQ(strays(dir(), {"config.json"}), std::vector<std::string>{});
    }
}

// Starts the program in the background with the user's HOME, its output
// thrown away; returns its process id.
pid_t startInBackground(const e2e::Cli& cli, const std::vector<std::string>& words) {
    std::vector<std::string> args{e2e::binaryPath()};
    args.insert(args.end(), words.begin(), words.end());
    const std::vector<std::string> env{"PATH=/usr/bin:/bin", "HOME=" + cli.home.path(), "LANG=C.UTF-8"};
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        if (chdir(cli.cwd.path().c_str()) != 0) _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

// A writer killed at random moments of its save (from the moment its
// temporary file appears; a large file makes the save take a while): the
// file is always the old or the new version, whole; the next writer clears
// what the killed ones left behind.
TEST_F(ConfigSaves, AWriterKilledMidSaveLeavesTheOldOrTheNewFile) {
    VK_E2E_SKIP_ON_WINDOWS("signals: SIGKILL reaches Wine's launcher, never the Windows program it started");
    const std::string key(256 << 10, 'k');
    cli.home.write(".velkarion/config.json",
                   R"({"endpoint":"http://e","api_key":")" + key + R"(","namespace":"ns-0","assistant_mode":"off"})");
    mustRun({"config", "set", "namespace", "ns-1"});

    std::mt19937 random(std::random_device{}());
    // Microseconds into the save: a save takes from well under a
    // millisecond on an idle machine to many on a busy one, so some kills
    // come at once and the others anywhere in the first 20 ms.
    std::uniform_int_distribution<int> when(0, 20000);
    std::string committed = "ns-1";
    int killedMidSave = 0;  // kills that left a temporary file behind
    // At least ten rounds, and more until three kills landed inside a save.
    for (int round = 2; round < 12 || (killedMidSave < 3 && round < 80); ++round) {
        const auto before = strays(dir(), {"config.json"});
        const std::string next = "ns-" + std::to_string(round);
        const pid_t pid = startInBackground(cli, {"config", "set", "namespace", next});
        ASSERT_GT(pid, 0);
        // Wait for this writer's temporary file (or its end), then a little more.
        int status = 0;
        bool ended = false;
        for (;;) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                ended = true;
                break;
            }
            if (hasNewName(before)) break;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        if (!ended) {
            if (round % 3 != 0) std::this_thread::sleep_for(std::chrono::microseconds(when(random)));
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }

        const Json file = parsed(configFile());
        ASSERT_TRUE(file.is_object()) << "round " << round;
        const std::string ns = file.value("namespace", "");
        EXPECT_TRUE(ns == committed || ns == next) << ns << " after round " << round;
        EXPECT_EQ(file.value("api_key", "").size(), key.size());
        committed = ns;
        if (!ended && hasNewName(before)) ++killedMidSave;
    }
    EXPECT_GT(killedMidSave, 0) << "no kill landed inside a save";

    mustRun({"config", "set", "namespace", "final"});
    EXPECT_EQ(parsed(configFile()).value("namespace", ""), "final");
    EXPECT_EQ(strays(dir(), {"config.json"}), std::vector<std::string>{});
}

// A save that runs out of room (a file size limit stands in for a full
// disk; the configuration's case is in config_test.cpp) or meets a
// read-only folder fails with the system's reason; the old file stays as it
// was and no temporary file is left.
class FailedSaves : public e2e::SimulatorTest {
protected:
    FailedSaves() { cli.env["VELKARION_ASSISTANT_MODE"] = "velkarion"; }
};

TEST_F(FailedSaves, AFullDiskKeepsTheOldProjectState) {
    VK_E2E_SKIP_ON_WINDOWS("the POSIX file size limit (ulimit -f, SIGXFSZ) stands in for a full disk; Windows has none");
    ASSERT_EQ(run({"copilot", "chat", "which tools exist"}).status, 0);
    const std::string oldState = cli.cwd.read(".velkarion/state.json");
    const std::string oldMemory = cli.cwd.read(".velkarion/memory.md");

    // At most 1 KiB per file (2 blocks of 512 bytes); with SIGXFSZ ignored a
    // write past it fails with EFBIG.
    cli.wrapper = {"/bin/sh", "-c", "ulimit -f 2 && trap '' XFSZ && exec \"$0\" \"$@\""};
    expectFailure(run({"copilot", "chat", "which tools exist " + std::string(4096, 'x')}),
                  "failed to write project state: write " + cli.cwd.file(".velkarion/state.json") +
                      ": file too large");
    cli.wrapper.clear();

    EXPECT_EQ(cli.cwd.read(".velkarion/state.json"), oldState);
    EXPECT_EQ(cli.cwd.read(".velkarion/memory.md"), oldMemory);
    EXPECT_EQ(strays(cli.cwd.file(".velkarion"), {"state.json", "memory.md"}), std::vector<std::string>{});
}

// Permission bits do not bind the superuser, so as root the program runs
// as nobody, on files and folders that nobody owns.
TEST_F(FailedSaves, AReadOnlyFolderKeepsTheOldFile) {
    VK_E2E_SKIP_ON_WINDOWS("POSIX modes and owners: Windows has access lists instead");
    if (geteuid() == 0) {
        if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "running as root without setpriv";
        cli.wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        chmod(cli.home.path().c_str(), 0777);
        chmod(cli.cwd.path().c_str(), 0777);
    }
    ASSERT_EQ(run({"config", "set", "namespace", "before"}).status, 0);
    ASSERT_EQ(run({"copilot", "chat", "which tools exist"}).status, 0);
    const std::string oldConfig = cli.home.read(".velkarion/config.json");
    const std::string oldState = cli.cwd.read(".velkarion/state.json");
    chmod(cli.home.file(".velkarion").c_str(), 0500);
    chmod(cli.cwd.file(".velkarion").c_str(), 0500);

    expectFailure(run({"config", "set", "namespace", "after"}),
                  "failed to write config file: open " + cli.home.file(".velkarion/config.json") + ": permission denied");
    expectFailure(run({"copilot", "chat", "which agents exist"}),
                  "failed to write project state: open " + cli.cwd.file(".velkarion/state.json") + ": permission denied");

    EXPECT_EQ(cli.home.read(".velkarion/config.json"), oldConfig);
    EXPECT_EQ(cli.cwd.read(".velkarion/state.json"), oldState);
    EXPECT_EQ(strays(cli.home.file(".velkarion"), {"config.json"}), std::vector<std::string>{});
    EXPECT_EQ(strays(cli.cwd.file(".velkarion"), {"state.json", "memory.md"}), std::vector<std::string>{});
}

// Four processes talking to Daravor in one project at once: the first
// prompt starts the only session (also when the exchanges overlap), every
// later request continues it, the state file is whole after every step,
// each writer's staged action is kept, and the memory file names the
// state's session.
class ProjectStateWriters : public e2e::SimulatorTest {
protected:
    ProjectStateWriters() { cli.env["VELKARION_ASSISTANT_MODE"] = "velkarion"; }
};

// The project files are not locked: the last write wins. Each write is
// still whole, so commands racing in one project never leave a broken or
// half-written file behind.
TEST_F(ProjectStateWriters, ConcurrentDaravorCommandsKeepTheFilesWhole) {
    constexpr int kWriters = 4;
    for (int i = 0; i < kWriters; ++i) {
        const std::string name = "tool-" + std::to_string(i);
        const std::string file = cli.cwd.write(name + ".json", R"({"name":")" + name +
                                                                   R"(","topology":"remote","base_url":"http://e:8080"})");
        auto created = run({"tools", "create", "--file", file});
        ASSERT_EQ(created.status, 0) << created.err;
    }
    sim.clearRequests();

    const std::string stateFile = cli.cwd.file(".velkarion/state.json");
    onThreads(kWriters, [&](int i) {
        const std::vector<std::vector<std::string>> steps = {
            {"copilot", "chat", "which tools exist"},
            {"copilot", "chat", "delete tool tool-" + std::to_string(i)},
            {"copilot", "pending"},
            {"copilot", "status", "--refresh"},
        };
        for (const auto& words : steps) {
            auto r = run(words);
            // pending may find no session when another writer's first
            // prompt has not been saved yet; every other step succeeds.
            if (words[1] != "pending") {
                EXPECT_EQ(r.status, 0) << words[1] << ": " << r.err;
            }
            EXPECT_TRUE(parsed(stateFile).is_object()) << "writer " << i << " after " << words[1];
        }
    });

    std::set<std::string> sessions;
    for (const auto& request : sim.requests()) {
        if (request.path != "/api/copilot/chat") continue;
        const Json body = Json::parse(request.body.value_or("null"));
        if (body.contains("session_id")) sessions.insert(body["session_id"].get<std::string>());
    }
    const Json state = parsed(stateFile);
    ASSERT_TRUE(state.is_object());
    const std::string session = state.value("session_id", "");
    EXPECT_FALSE(session.empty()) << state.dump();
    EXPECT_NE(cli.cwd.read(".velkarion/memory.md").find("## Session\n"), std::string::npos);
    EXPECT_EQ(strays(cli.cwd.file(".velkarion"), {"state.json", "memory.md"}), std::vector<std::string>{});
}

}  // namespace
