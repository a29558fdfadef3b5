/*
 * Runs the built program's config commands in throwaway home folders and compares exit status,
 * output and the exact bytes of the config file. The helpers build the two expected texts, the
 * file as saved and the output of "config get", so a test names just the four values it cares
 * about. A typical test seeds or sets the file, runs a command, then reads the file back, because
 * a failed command must leave it untouched. The later tests put obstacles in the way: wrong file
 * types, dangling links, no home, a size limit and several writers at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "expect.h"
#include "harness.h"

namespace fs = std::filesystem;

namespace {

using e2e::expectFailure;

// Relative to the home folder; cli.home.file turns it into a full path where a test needs one.
const std::string kConfig = ".velkarion/config.json";

// The names in a directory, sorted.
std::vector<std::string> filesIn(const std::string& dir) {
    // Sorted because directory iteration has no defined order, so the result can be compared with
    // a fixed list.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
// The same text is expected whether the bad mode comes from the command line, the environment or
// the file.
const std::string kInvalidOn = R"(invalid assistant-mode "on"; valid values: external, velkarion, off)";

// The saved record byte for byte: two-space indent, fixed key order, no newline at the end. Values
// are pasted in without JSON escaping, so pass none that contain quotes or backslashes.
std::string fileBytes(const std::string& endpoint, const std::string& key, const std::string& ns,
                      const std::string& mode) {
    return "{\n  \"endpoint\": \"" + endpoint + "\",\n  \"api_key\": \"" + key + "\",\n  \"namespace\": \"" + ns +
           "\",\n  \"assistant_mode\": \"" + mode + "\"\n}";
}

// The key goes in as it should be displayed, already masked or "(not set)"; the argument order
// differs from fileBytes, where the key comes second.
std::string getOutput(const std::string& endpoint, const std::string& ns, const std::string& mode,
                      const std::string& key) {
    return "Endpoint: " + endpoint + "\nNamespace: " + ns + "\nAssistant Mode: " + mode + "\nAPI Key:  " + key + "\n";
}


TEST(ConfigCli, GetWithoutFileShowsDefaultsAndWritesNothing) {
    e2e::Cli cli;
    auto r = cli.run({"config", "get"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, getOutput("http://127.0.0.1:8092", "default", "external", "(not set)"));
    EXPECT_EQ(r.err, "");
    // Reading must not create the folder either, not just leave the file out.
    EXPECT_FALSE(cli.home.exists(".velkarion"));
}

TEST(ConfigCli, SetWritesWholeRecordWithPrivateModes) {
    e2e::Cli cli;
    auto r = cli.run({"config", "set", "endpoint", "https://api.example.com"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Config \"endpoint\" set successfully.\n");
    // Setting one key writes all four: the untouched ones are stored with their defaults, and the
    // missing key as an empty string.
    EXPECT_EQ(cli.home.read(kConfig), fileBytes("https://api.example.com", "", "default", "external"));
    if (!e2e::targetIsWindows()) {  // POSIX modes
        EXPECT_EQ(e2e::fileMode(cli.home.file(".velkarion")), 0700u);
        EXPECT_EQ(e2e::fileMode(cli.home.file(kConfig)), 0600u);
    }

    ASSERT_EQ(cli.run({"config", "set", "namespace", "prod"}).status, 0);
    ASSERT_EQ(cli.run({"config", "set", "api-key", "vk_ws_secret_1234"}).status, 0);
    // The mode is trimmed and lower-cased before it is checked and stored, so this value ends up
    // as "velkarion" in the file.
    r = cli.run({"config", "set", "assistant-mode", "  VelKarion "});
    EXPECT_EQ(r.out, "Config \"assistant-mode\" set successfully.\n");
    EXPECT_EQ(cli.home.read(kConfig), fileBytes("https://api.example.com", "vk_ws_secret_1234", "prod", "velkarion"));

    r = cli.run({"config", "get"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The 17-character key shows its first four and last four characters with nine stars between,
    // so the length stays visible.
    EXPECT_EQ(r.out, getOutput("https://api.example.com", "prod", "velkarion", "vk_w*********1234"));
    EXPECT_EQ(r.out.find("secret"), std::string::npos) << "the key must never be shown";
}

// An empty value is written as it is, so the file shows "", but the next load treats an empty
// endpoint or namespace as unset and shows the default again. An empty key has no default and
// reads "(not set)".
TEST(ConfigCli, EmptyValuesAreStoredAndDefaultsComeBackOnLoad) {
    struct Case {
        std::string key, file;
    };
    for (const Case& c : std::vector<Case>{
             {"endpoint", fileBytes("", "abcdefghijkl", "default", "external")},
             {"namespace", fileBytes("http://127.0.0.1:8092", "abcdefghijkl", "", "external")},
             {"api-key", fileBytes("http://127.0.0.1:8092", "", "default", "external")},
         }) {
        e2e::Cli cli;
        // The 12-character key is stored first so that the endpoint and namespace cases also show
        // that other fields survive the change; it is displayed as four characters, four stars,
        // four characters.
        ASSERT_EQ(cli.run({"config", "set", "api-key", "abcdefghijkl"}).status, 0);
        auto r = cli.run({"config", "set", c.key, ""});
        EXPECT_EQ(r.status, 0) << c.key << ": " << r.err;
        EXPECT_EQ(cli.home.read(kConfig), c.file) << c.key;
        EXPECT_EQ(cli.run({"config", "get"}).out,
                  getOutput("http://127.0.0.1:8092", "default", "external",
                            c.key == "api-key" ? "(not set)" : "abcd****ijkl"))
            << c.key;
    }
}

// Keys longer than eight characters keep four at each end: 12 characters give four stars, 9 give
// one. At eight, the two ends would together reveal the whole key, so it is starred out
// completely.
TEST(ConfigCli, GetMasksKeysByLength) {
    struct Case {
        std::string key, shown;
    };
    e2e::Cli cli;
    for (const Case& c : std::vector<Case>{
             {"abcd1234wxyz", "abcd****wxyz"},
             {"abcd5wxyz", "abcd*wxyz"},
             {"12345678", "********"},
         }) {
        // The file holds just the key, so the other three output lines must come from the
        // defaults.
        cli.home.write(kConfig, R"({"api_key":")" + c.key + R"("})");
        auto r = cli.run({"config", "get"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, getOutput("http://127.0.0.1:8092", "default", "external", c.shown)) << c.key;
    }
}

// Key names are matched exactly: neither a capital letter nor the file's own spelling "api_key" is
// taken for "api-key".
TEST(ConfigCli, SetRejectsUnknownKeysAndModesWithoutWriting) {
    struct Case {
        std::vector<std::string> words;
        std::string message;
    };
    e2e::Cli cli;
    cli.home.write(kConfig, R"({"endpoint":"https://keep"})");
    for (const Case& c : std::vector<Case>{
             {{"config", "set", "Endpoint", "x"},
              R"(unknown config key "Endpoint"; valid keys: endpoint, api-key, namespace, assistant-mode)"},
             {{"config", "set", "api_key", "x"},
              R"(unknown config key "api_key"; valid keys: endpoint, api-key, namespace, assistant-mode)"},
             {{"config", "set", "assistant-mode", "on"}, kInvalidOn},
         }) {
        expectFailure(cli.run(c.words), c.message);
    }
    // The seeded file is compact JSON, unlike what the program saves, so even a rewrite with
    // unchanged values would fail this comparison.
    EXPECT_EQ(cli.home.read(kConfig), R"({"endpoint":"https://keep"})");
}

TEST(ConfigCli, EnvironmentOverridesFileAndIsSavedBySet) {
    e2e::Cli cli;
    cli.home.write(kConfig, fileBytes("https://file", "filekey-123", "filens", "off"));
    cli.env = {{"VELKARION_NAMESPACE", "team-a"}, {"VELKARION_ENDPOINT", ""}, {"VELKARION_ASSISTANT_MODE", "VELKARION"}};
    EXPECT_EQ(cli.run({"config", "get"}).out, getOutput("https://file", "team-a", "velkarion", "file***-123"));

    // The variables are still set during this save, so team-a and velkarion, which came from the
    // environment, are written along with the new endpoint.
    ASSERT_EQ(cli.run({"config", "set", "endpoint", "https://new"}).status, 0);
    // Cleared before the next load, so the values shown there can come from the file alone.
    cli.env.clear();
    EXPECT_EQ(cli.home.read(kConfig), fileBytes("https://new", "filekey-123", "team-a", "velkarion"));
    EXPECT_EQ(cli.run({"config", "get"}).out, getOutput("https://new", "team-a", "velkarion", "file***-123"));

    cli.env = {{"VELKARION_ASSISTANT_MODE", "on"}};
    // The file holds a valid mode by now, yet a bad one in the environment still fails the load.
    expectFailure(cli.run({"config", "get"}), kInvalidOn);
}

TEST(ConfigCli, BrokenFileFailsEveryLoad) {
    struct Case {
        std::string contents;
        std::string message;
    };
    const std::string parse = "failed to parse config file: ";
    // An empty file is an error, unlike a missing one. The API_KEY case shows that JSON names
    // match regardless of case, since the message speaks of api_key.
    for (const Case& c : std::vector<Case>{
             {"<config/>", parse + "invalid character '<' looking for beginning of value"},
             {"", parse + "unexpected end of JSON input"},
             {R"({"endpoint": 8092})",
              parse + "json: cannot unmarshal number into Go struct field Config.endpoint of type string"},
             {R"({"API_KEY": true})",
              parse + "json: cannot unmarshal bool into Go struct field Config.api_key of type string"},
             {R"({"assistant_mode": "on"})", kInvalidOn},
         }) {
        // "set" has to load the record before changing it, so it fails with the same message as
        // "get" and never reaches the write.
        for (const std::vector<std::string>& words :
             {std::vector<std::string>{"config", "get"}, std::vector<std::string>{"config", "set", "namespace", "x"}}) {
            e2e::Cli cli;
            cli.home.write(kConfig, c.contents);
            auto r = cli.run(words);
            expectFailure(r, c.message);
            EXPECT_EQ(cli.home.read(kConfig), c.contents) << "a failed command must not rewrite the file";
        }
    }
}

TEST(ConfigCli, UnreadableOrUnwritableLocationsAreReported) {
    e2e::Cli cli;
    const std::string dir = cli.home.file(".velkarion");
    const std::string file = cli.home.file(kConfig);

    // Makes a directory where the file belongs, so the path exists but cannot be read as a file.
    fs::create_directories(file);
    for (const char* sub : {"get", "set"}) {
        std::vector<std::string> words{"config", sub};
        if (std::string(sub) == "set") words.insert(words.end(), {"namespace", "x"});
        expectFailure(cli.run(words), "failed to read config file: read " + e2e::programPath(file) + ": is a directory");
    }
    // Works because the directory is empty; the parent folder stays for the link made next.
    fs::remove(file);

    // Symbolic links made by the test: Linux only (Wine shows them to a
    // Windows program as what they lead to).
    if (!e2e::targetIsWindows()) {
        // The file's link leads into a directory that does not exist: it reads as
        // missing, and writing through it fails.
        fs::create_symlink(cli.home.file("missing/config.json"), file);
        expectFailure(cli.run({"config", "set", "namespace", "x"}),
                      "failed to write config file: open " + file + ": no such file or directory");
        // Removes the link itself, not what it points to.
        fs::remove(file);
        fs::remove_all(dir);  // with the update lock

        // The folder is now a dangling link: nothing can be found through it, yet mkdir refuses
        // because the name is taken.
        fs::create_symlink(cli.home.file("missing/dir"), dir);
        expectFailure(cli.run({"config", "set", "namespace", "x"}),
                      "failed to create config directory: mkdir " + dir + ": file exists");
        fs::remove(dir);
    }

    // A home below a regular file can never exist, and Linux reports that as "not a directory",
    // which is not treated as a missing file.
    const std::string plain = cli.home.write("file.txt", "x");
    cli.env = {{"HOME", plain + "/home"}};
    if (e2e::targetIsWindows()) {
        // Windows says "path not found" for a folder below a file, which is
        // "does not exist": no configuration file, the defaults.
        auto r = cli.run({"config", "get"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out.starts_with("Endpoint: ")) << r.out;
    } else {
        expectFailure(cli.run({"config", "get"}),
                      "failed to read config file: open " + plain + "/home/.velkarion/config.json: not a directory");
    }

    // No home folder at all (on Windows USERPROFILE, which the runner leaves
    // unset when HOME is empty).
    const std::string noHome = std::string("failed to get home directory: ") +
                               (e2e::targetIsWindows() ? "%userprofile%" : "$HOME") + " is not defined";
    cli.env = {{"HOME", ""}};
    expectFailure(cli.run({"config", "get"}), noHome);
    expectFailure(cli.run({"config", "set", "endpoint", "x"}), noHome);
}

// The file-size limit (inherited by the child) stops the write half way: the
// old file must survive whole and no temporary file may stay behind.
TEST(ConfigCli, FailedSaveLeavesOldFileIntact) {
    VK_E2E_SKIP_ON_WINDOWS("the POSIX file size limit (RLIMIT_FSIZE, SIGXFSZ) stands in for a full disk; Windows has none");
    e2e::Cli cli;
    const std::string old = fileBytes("https://old", "", "default", "external");
    cli.home.write(kConfig, old);

    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ kills the process that crosses the limit. An ignored signal stays ignored
    // across exec, so the child sees the write fail and can report it.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // 64 bytes is less than any complete record; even the old one takes 106. Just the soft limit
    // is lowered, because an unprivileged process could not raise the hard one again.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto r = cli.run({"config", "set", "endpoint", "https://a-much-longer-endpoint.example.com/api/v1"});
    // Restored before the checks, since the limit also binds the test process and files it writes
    // itself.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    expectFailure(r, "failed to write config file: write " + cli.home.file(kConfig) + ": file too large");
    EXPECT_EQ(cli.home.read(kConfig), old);
    // The lock file is expected to stay after a save; a leftover temporary file would show up as a
    // third name.
    EXPECT_EQ(filesIn(cli.home.file(".velkarion")), (std::vector<std::string>{"config.json", "config.json.lock"}));
}

}  // namespace

namespace {

// Four writers, each setting its own key over and over at the same time:
// every key ends with its writer's last value, and no temporary file stays.
TEST(ConfigCli, ConcurrentSetsLoseNoUpdate) {
    // One home shared by all the threads: 48 runs compete for the same file. A save that loaded
    // the record before another writer's change and stored it afterwards would bring back an old
    // value.
    e2e::Cli cli;
    const std::vector<std::pair<std::string, std::string>> writers = {
        {"endpoint", "https://e"}, {"api-key", "key-"}, {"namespace", "ns-"}, {"assistant-mode", ""}};
    const std::vector<std::string> modes = {"external", "off", "velkarion"};
    constexpr int kRounds = 12;
    std::vector<std::thread> threads;
    std::atomic<int> failures = 0;
    for (const auto& [key, prefix] : writers) {
        // The key and prefix are copied into the lambda, because the loop's bindings end with the
        // iteration while the thread goes on.
        threads.emplace_back([&, key = key, prefix = prefix] {
            for (int i = 0; i < kRounds; ++i) {
                const std::string value = key == "assistant-mode" ? modes[i % 3] : prefix + std::to_string(i);
                // Failures are counted in an atomic and checked after the joins, which keeps the
                // assertions on the main thread.
                if (cli.run({"config", "set", key, value}).status != 0) ++failures;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(cli.home.read(kConfig),
              fileBytes("https://e" + std::to_string(kRounds - 1), "key-" + std::to_string(kRounds - 1),
                        "ns-" + std::to_string(kRounds - 1), modes[(kRounds - 1) % 3]));
    EXPECT_EQ(filesIn(cli.home.file(".velkarion")), (std::vector<std::string>{"config.json", "config.json.lock"}));
}

}  // namespace
