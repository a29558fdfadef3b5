// What only the Windows program does, checked on velkarion.exe under Wine
// (a native program, run by the Windows build's ctest: see
// cmake/windows-tests.cmake). The program is started through wine-run-home,
// which sets its USERPROFILE to the test's home folder; paths handed to it
// are in their Windows form (Z: is Wine's drive for /).
#include <gtest/gtest.h>

#include <stdio.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "expect.h"
#include "harness.h"
#include "sim_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string windowsEnv(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) throw std::runtime_error(std::string(name) + " is not set (run through ctest)");
    return value;
}
std::string wineRun() { return windowsEnv("VK_WINE_RUN"); }
std::string launcher() { return windowsEnv("VK_WINDOWS_LAUNCHER"); }

const std::string kWinConfig = ".velkarion/config.json";

void expectNoCarriageReturn(const std::string& what, const std::string& bytes) {
    EXPECT_EQ(bytes.find('\r'), std::string::npos) << what << " holds a carriage return: " << bytes;
}

class WindowsProgram : public e2e::SimulatorTest {};

// Started from the desktop shell (its parent is explorer.exe, in any case),
// the program explains itself on standard error, waits five seconds and
// fails; nothing else runs.
TEST_F(WindowsProgram, FromTheDesktopShellItExplainsWaitsAndFails) {
    const std::string shell = cli.home.file("shell/explorer.exe");
    fs::create_directories(fs::path(shell).parent_path());
    fs::copy_file(launcher(), shell);
    cli.throughRunner = false;
    cli.wrapper = {wineRun(), shell};
    const auto start = std::chrono::steady_clock::now();
    auto r = cli.run(sim, {"config", "set", "endpoint", "https://shell.example.com"});
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n");
    EXPECT_GE(waited, std::chrono::seconds(5));
    EXPECT_LT(waited, std::chrono::seconds(30));
    EXPECT_FALSE(cli.home.exists(".velkarion"));
    EXPECT_TRUE(sim.requests().empty());

    // Windows compares file names without regard to case: EXPLORER.EXE is
    // the same program.
    const std::string upper = cli.home.file("shell-upper/EXPLORER.EXE");
    fs::create_directories(fs::path(upper).parent_path());
    fs::copy_file(launcher(), upper);
    cli.wrapper = {wineRun(), upper};
    r = cli.run(sim, {"version"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n");

    // A parent of any other name is not the desktop shell.
    const std::string other = cli.home.file("shell/explorer2.exe");
    fs::copy_file(launcher(), other);
    cli.wrapper = {wineRun(), other};
    r = cli.run(sim, {"version"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

// The home folder is USERPROFILE: the configuration goes below it.
TEST_F(WindowsProgram, TheConfigurationLivesInTheUserProfile) {
    auto r = cli.run({"config", "set", "endpoint", "https://profile.example.com"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Config \"endpoint\" set successfully.\n");
    ASSERT_TRUE(cli.home.exists(kWinConfig));
    EXPECT_NE(cli.home.read(kWinConfig).find("\"endpoint\": \"https://profile.example.com\""), std::string::npos);
    r = cli.run({"config", "get"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "Endpoint: https://profile.example.com");
}

// Arguments, environment values, folder and file names beyond ASCII arrive
// whole (the wide command line, environment and file API), and come out as
// UTF-8.
TEST_F(WindowsProgram, NonASCIITextSurvivesArgumentsEnvironmentAndFileNames) {
    const std::string ns = "équipe-名前-😀";
    auto r = cli.run({"config", "set", "namespace", ns});
    EXPECT_EQ(r.status, 0) << r.err;
    r = cli.run({"config", "get"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Namespace: " + ns + "\n"), std::string::npos) << r.out;

    cli.env["VELKARION_NAMESPACE"] = "über-ñ";
    r = cli.run({"config", "get"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Namespace: über-ñ\n"), std::string::npos) << r.out;
    cli.env.erase("VELKARION_NAMESPACE");

    // A source file in a folder and under a name beyond ASCII, named by its
    // full Windows path and relative to the working folder.
    cli.cwd.write("Grüße 文件/agént.py", "print('ok')\n");
    sim.enqueue(e2e::answerOf("POST", "/api/deploy", R"({"agent":{"name":"a"},"build_id":"b1"})", 200));
    r = run({"deploy", "--name", "a", "--file", "Grüße 文件\\agént.py", "--entry-point", "agént.py"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto requests = sim.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].body.value_or("").find(R"("source_files":{"Grüße 文件/agént.py":"print('ok')\n"})"),
              std::string::npos)
        << requests[0].body.value_or("");

    // A missing file is named in the message as given.
    r = run({"policies", "apply", "-f", e2e::programPath(cli.cwd.file("Grüße 文件/nïx.yaml"))});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(e2e::programPath(cli.cwd.file("Grüße 文件/nïx.yaml"))), std::string::npos) << r.err;
}

// A profile folder and a working folder named beyond ASCII (a letter with
// an accent, CJK, a character outside the BMP) are used as they are named:
// the configuration lands in the profile's own folder, a profile that names
// a file fails instead of making a folder elsewhere, and files, keys,
// catalog folders and completion below the working folder keep their names.
TEST_F(WindowsProgram, ProfileAndWorkingFoldersBeyondASCII) {
    const std::string name = "José-漢-😀";
    const std::string profile = cli.home.file(name);
    fs::create_directories(fs::u8path(profile));
    cli.env["HOME"] = profile;
    auto r = cli.run({"config", "set", "namespace", "x"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Config \"namespace\" set successfully.\n");
    EXPECT_TRUE(cli.home.exists(name + "/" + kWinConfig));
    // Nothing beside the profile: no garbled twin.
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(cli.home.path())) entries += entry.path().filename() != ".velkarion";
    EXPECT_EQ(entries, 1u);
    r = cli.run({"config", "get"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Namespace: x\n"), std::string::npos) << r.out;

    // A profile that names a file: the folder cannot be made, and nothing is.
    const std::string notAFolder = cli.home.write("f-é漢", "");
    cli.env["HOME"] = notAFolder;
    r = cli.run({"config", "set", "namespace", "y"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: failed to create config directory: mkdir " + e2e::programPath(notAFolder) +
                         ": not a directory\n");
    EXPECT_FALSE(cli.home.exists("f-é漢.velkarion"));
    cli.env.erase("HOME");

    // The program started in a working folder named beyond ASCII.
    const std::string work = cli.cwd.file("wörk-文-𝒜");
    cli.cwd.write("wörk-文-𝒜/src/agént.py", "print(1)\n");
    cli.wrapper = {"/usr/bin/env", "-C", work};
    sim.enqueue(e2e::answerOf("POST", "/api/deploy", R"({"agent":{"name":"a"},"build_id":"b1"})", 200));
    // Rooted without a drive: the working folder's drive (Z: under Wine).
    std::string rooted = e2e::programPath(work + "/src/agént.py").substr(2);
    r = cli.run(sim, {"deploy", "--name", "a", "--file", "src\\agént.py", "--file", rooted, "--entry-point", "x.py"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: duplicate source file key \"src/agént.py\"; rename one file or pass distinct paths\n");
    r = cli.run(sim, {"deploy", "--name", "a", "--file", rooted, "--entry-point", "src/agént.py"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto requests = sim.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].body.value_or("").find(R"("source_files":{"src/agént.py":"print(1)\n"})"), std::string::npos)
        << requests[0].body.value_or("");

    r = cli.run(sim, {"catalog", "init", "support-bot", "bót-😀"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
              "Initialized Support Bot in " + e2e::programPath(work) + "\\bót-😀");
    EXPECT_TRUE(cli.cwd.exists("wörk-文-𝒜/bót-😀/velkarion.catalog.json"));

    r = cli.run({"__complete", "deploy", "--file", "s"});
    EXPECT_EQ(r.out, "src/\n:6\n");
    r = cli.run({"__complete", "deploy", "--file", "src\\"});
    EXPECT_EQ(r.out, "src\\agént.py\n:4\n");
    r = cli.run({"__complete", "catalog", "init", "support-bot", "b"});
    EXPECT_EQ(r.out, "bót-😀/\n:6\n");
}

// A source file named with backslashes is keyed with forward slashes.
TEST_F(WindowsProgram, BackslashSourcePathsGetSlashKeys) {
    cli.cwd.write("src/agent.py", "print(1)\n");
    cli.cwd.write("src/lib/util.py", "x = 1\n");
    sim.enqueue(e2e::answerOf("POST", "/api/deploy", R"({"agent":{"name":"a"},"build_id":"b1"})", 200));
    auto r = run({"deploy", "--name", "a", "--file", "src\\agent.py", "--file",
                  e2e::programPath(cli.cwd.file("src/lib/util.py")), "--entry-point", "src/agent.py"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto requests = sim.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].body.value_or("").find(
                  R"("source_files":{"src/agent.py":"print(1)\n","src/lib/util.py":"x = 1\n"})"),
              std::string::npos)
        << requests[0].body.value_or("");
}

// The working folder as the program names it (Z:\tmp\...), or a path below
// it given with "/".
std::string shownCwd(const e2e::Cli& cli, const std::string& below = "") {
    return e2e::programPath(fs::weakly_canonical(cli.cwd.path()).string() + below);
}

// catalog init refuses, before it creates anything, source files that
// Windows cannot hold under their names or takes for one another, which
// would otherwise leave a half-written folder or, with --force, one file
// holding the other's content.
TEST_F(WindowsProgram, CatalogInitRefusesNamesWindowsCannotHold) {
    struct Case {
        const char* sourceFiles;  // the template's sourceFiles object
        std::string error;
    } cases[] = {
        {R"({"agent.py": "a", "lib/CON.txt": "b"})",
         R"(catalog source file key "lib/CON.txt" is not a valid file name on Windows: "CON.txt" names the reserved device CON)"},
        {R"({"agent.py": "a", "com1": "b"})",
         R"(catalog source file key "com1" is not a valid file name on Windows: "com1" names the reserved device COM1)"},
        {R"({"README.md": "a", "readme.md": "b"})",
         R"(catalog source file keys "README.md" and "readme.md" name the same file on Windows)"},
        {R"({"x.py": "a", "x.py.": "b"})",
         R"(catalog source file key "x.py." is not a valid file name on Windows: "x.py." ends in a dot)"},
        {R"({"a.py": "a", "why?.md": "b"})",
         R"(catalog source file key "why?.md" is not a valid file name on Windows: "why?.md" contains "?")"},
    };
    for (const auto& c : cases) {
        for (const bool force : {false, true}) {
            sim.enqueue(e2e::answerOf("GET", "/api/catalog/odd",
                                      std::string(R"({"id": "odd", "deploymentTemplate": {"sourceFiles": )") +
                                          c.sourceFiles + "}}"));
            std::vector<std::string> words = {"catalog", "init", "odd", "box"};
            if (force) words.push_back("--force");
            auto r = run(words);
            EXPECT_EQ(r.status, 1) << c.sourceFiles;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "Error: " + c.error + "\n");
            EXPECT_FALSE(cli.cwd.exists("box")) << c.sourceFiles;
        }
    }
}

// The target folder is read as Windows reads paths: a drive without a
// folder is that drive's current folder (the working folder's drive here),
// a path rooted without a drive lies on the working folder's drive, and a
// final dot, which Windows would drop, is refused rather than shown where
// the files do not land.
TEST_F(WindowsProgram, CatalogInitTargetsAsWindowsReadsThem) {
    const std::string wrote = "Wrote 3 source files and velkarion.catalog.json\n";
    auto r = run({"catalog", "init", "support-bot", "Z:drive-relative"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Initialized Support Bot in " + shownCwd(cli, "/drive-relative") + "\n" + wrote);
    EXPECT_TRUE(cli.cwd.exists("drive-relative/agent.py"));

    const std::string rooted = shownCwd(cli, "/rooted").substr(2);  // \tmp\...\rooted
    r = run({"catalog", "init", "support-bot", rooted});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Initialized Support Bot in " + shownCwd(cli, "/rooted") + "\n" + wrote);
    EXPECT_TRUE(cli.cwd.exists("rooted/agent.py"));

    for (const char* target : {"sb.", "sb ", "deep./sb"}) {
        r = run({"catalog", "init", "support-bot", target});
        const std::string element = std::string(target) == "deep./sb" ? "deep." : target;
        EXPECT_EQ(r.status, 1) << target;
        EXPECT_EQ(r.err, "Error: resolve target directory: \"" + std::string(target) +
                             "\" is not a valid folder name on Windows: \"" + element + "\" ends in " +
                             (element.back() == '.' ? "a dot" : "a blank") + "\n");
    }
    EXPECT_FALSE(cli.cwd.exists("sb"));
    EXPECT_FALSE(cli.cwd.exists("deep"));
}

// A name longer than Windows takes: catalog init refuses it before writing
// anything, and a file named so is reported in Linux's words.
TEST_F(WindowsProgram, OverlongNamesAreReportedAsLinuxReportsThem) {
    const std::string key(34174, 'n');
    auto shortened = [&key](std::string err) {  // the name shown short
        for (size_t at = err.find(key); at != std::string::npos; at = err.find(key)) err.replace(at, key.size(), "N");
        return err;
    };
    sim.enqueue(e2e::answerOf("GET", "/api/catalog/long",
                              R"({"id": "long", "deploymentTemplate": {"sourceFiles": {")" + key + R"(": "x"}}})"));
    auto r = run({"catalog", "init", "long", "box"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(shortened(r.err),
              "Error: catalog source file key \"N\" has a name of 34174 characters, longer than the 255 Windows allows\n");
    EXPECT_FALSE(cli.cwd.exists("box"));

    // (A command line holds at most 32,767 characters: a name of 300 here.)
    const std::string name(300, 'n');
    r = run({"policies", "apply", "-f", name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: failed to read file \"" + name + "\": open " + name + ": file name too long\n");
}

// Every line break the program writes is a line feed alone: on standard
// output, standard error and in its files.
TEST_F(WindowsProgram, NoCarriageReturnIsEverWritten) {
    std::vector<std::vector<std::string>> commands = {
        {"--help"}, {"version"}, {"tools", "list"}, {"agents", "list", "-o", "json"}, {"config", "get"},
        {"config", "set", "api-key", "vk_ws_secret"}, {"completion", "powershell"}, {"no-such-command"},
        {"tools", "get"}};
    for (const auto& words : commands) {
        auto r = run(words);
        std::string shown;
        for (const auto& w : words) shown += w + " ";
        expectNoCarriageReturn("standard output of " + shown, r.out);
        expectNoCarriageReturn("standard error of " + shown, r.err);
        EXPECT_FALSE(r.out.empty() && r.err.empty()) << shown;
    }
    expectNoCarriageReturn("the configuration file", cli.home.read(kWinConfig));
}

// Starts the launcher holding the file open (as an editor or a virus
// scanner does) for that long; returns once it has the file open.
FILE* holdFile(const std::string& path, int milliseconds) {
    const std::string command = "'" + wineRun() + "' '" + launcher() + "' --hold '" + e2e::programPath(path) + "' " +
                                std::to_string(milliseconds);
    FILE* holder = popen(command.c_str(), "r");
    if (!holder) return nullptr;
    char line[64] = {0};
    if (!fgets(line, sizeof line, holder) || std::string(line) != "holding\n") {
        pclose(holder);
        return nullptr;
    }
    return holder;
}

// The configuration is replaced even while another program holds it open
// for a moment: the replace is retried for about 0.8 s. A hold of 0.5 s,
// counted from before the program starts, ends inside that window; one of
// 3 s outlasts it, and the old file is then kept whole.
TEST_F(WindowsProgram, AHeldFileIsReplacedOnceItIsLetGo) {
    auto r = cli.run({"config", "set", "endpoint", "https://before.example.com"});
    ASSERT_EQ(r.status, 0) << r.err;
    FILE* holder = holdFile(cli.home.file(kWinConfig), 500);
    ASSERT_NE(holder, nullptr);
    r = cli.run({"config", "set", "endpoint", "https://after.example.com"});
    EXPECT_EQ(pclose(holder), 0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(cli.home.read(kWinConfig).find("https://after.example.com"), std::string::npos);

    const std::string before = cli.home.read(kWinConfig);
    holder = holdFile(cli.home.file(kWinConfig), 3000);
    ASSERT_NE(holder, nullptr);
    r = cli.run({"config", "set", "endpoint", "https://never.example.com"});
    EXPECT_EQ(pclose(holder), 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: failed to write config file: rename " + e2e::programPath(cli.home.file(kWinConfig)) +
                         ": permission denied\n");
    EXPECT_EQ(cli.home.read(kWinConfig), before);
    // No temporary file is left beside it.
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(cli.home.file(".velkarion")))
        if (entry.path().filename() != "config.json" && entry.path().filename() != "config.json.lock") ++entries;
    EXPECT_EQ(entries, 0u);
}

}  // namespace
