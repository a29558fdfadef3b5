// Hostile files and folders around the built program: input files that are
// not regular files, and a project data folder (as a cloned repository may
// ship it) with links in it. Every run is bounded by timeout(1), so a
// program that blocks on a pipe or reads /dev/zero without end fails its
// case (status 137) instead of holding the suite for a minute.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "expect.h"
#include "sim_fixture.h"

namespace {

namespace fs = std::filesystem;
using e2e::expectFailure;

class HostileFiles : public e2e::SimulatorTest {
protected:
    HostileFiles() {
        cli.env["VELKARION_ASSISTANT_MODE"] = "velkarion";
        cli.wrapper = {"/usr/bin/timeout", "-s", "KILL", "10"};
    }
    std::string data() const { return cli.cwd.file(".velkarion"); }
    // The same folder as the program names it in its messages.
    std::string shownData(const std::string& below = "") const {
        return e2e::programPath(cli.cwd.path() + "/.velkarion" + below);
    }
    // The requests the simulator received, as "METHOD path".
    std::vector<std::string> received() {
        std::vector<std::string> out;
        for (const auto& r : sim.requests()) out.push_back(r.method + " " + r.path);
        return out;
    }
};

TEST_F(HostileFiles, InputFilesThatAreNotRegularFilesFailAtOnceAndSendNothing) {
    const std::string pipe = cli.cwd.file("policy.yaml");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string zero = cli.cwd.file("plan.json");
    fs::create_symlink("/dev/zero", zero);
    struct Case {
        std::vector<std::string> words;
        std::string message;
    };
    const std::string pipeReason = ": not a regular file (named pipe)";
    const std::string zeroReason = ": not a regular file (character device)";
    const std::vector<Case> cases{
        {{"policies", "apply", "-f", pipe}, "failed to read file \"" + pipe + "\": read " + pipe + pipeReason},
        {{"analyze", "--file", pipe}, "failed to read file \"" + pipe + "\": read " + pipe + pipeReason},
        {{"action", "validate", "--file", pipe}, "failed to read \"" + pipe + "\": read " + pipe + pipeReason},
        {{"policies", "apply", "-f", zero}, "failed to read file \"" + zero + "\": read " + zero + zeroReason},
        {{"action", "validate", "--file", zero}, "failed to read \"" + zero + "\": read " + zero + zeroReason},
        {{"policies", "apply", "-f", "/dev/zero"},
         "failed to read file \"/dev/zero\": read /dev/zero: not a regular file (character device)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words[0] + " " + c.words.back());
        expectFailure(run(c.words), c.message);
    }
    EXPECT_TRUE(received().empty());
}

// Input files have the limit of answer bodies, set in the same way.
TEST_F(HostileFiles, InputFilesOverTheBodyLimitAreRefused) {
    const std::string policy = cli.cwd.write("policy.yaml", "name: p1\nrules: []\n");
    cli.env["VELKARION_MAX_BODY_BYTES"] = "16";
    expectFailure(run({"policies", "apply", "-f", policy}),
                  "failed to read file \"" + policy + "\": read " + policy +
                      ": file exceeds 16 bytes (the limit is set by VELKARION_MAX_BODY_BYTES)");
    EXPECT_TRUE(received().empty());
}

// A data folder with links, as a cloned repository may ship it: the
// commands fail before sending anything and naming the link, and the files
// the links name, outside the project, keep their contents (or stay absent).
TEST_F(HostileFiles, LinksInTheProjectDataFolderAreNeverFollowed) {
    VK_E2E_SKIP_ON_WINDOWS("symbolic links made by the test: Wine shows Linux links as plain files and folders");
    const std::string bashrc = cli.home.write(".bashrc", "export KEEP=1\n");
    fs::create_directories(data());
    fs::create_symlink(bashrc, data() + "/memory.md");
    const std::string refused = "failed to read project state: refusing to follow symbolic link ";
    expectFailure(run({"copilot", "chat", "hi"}), refused + data() + "/memory.md");
    EXPECT_EQ(cli.home.read(".bashrc"), "export KEEP=1\n");

    fs::remove_all(data());
    fs::create_directories(data());
    fs::create_symlink(cli.home.file("created.json"), data() + "/state.json");
    expectFailure(run({"copilot", "chat", "hi"}), refused + data() + "/state.json");
    EXPECT_FALSE(cli.home.exists("created.json"));

    // The whole folder linked to another project's: neither chat nor reset
    // touch what is there.
    fs::remove_all(data());
    cli.home.write("other/.velkarion/state.json", R"({"session_id":"theirs"})");
    cli.home.write("other/.velkarion/memory.md", "theirs\n");
    fs::create_directory_symlink(cli.home.file("other/.velkarion"), data());
    expectFailure(run({"copilot", "chat", "hi"}), refused + data());
    expectFailure(run({"copilot", "reset-session"}),
                  "failed to reset project state: refusing to follow symbolic link " + data());
    EXPECT_EQ(cli.home.read("other/.velkarion/state.json"), R"({"session_id":"theirs"})");
    EXPECT_EQ(cli.home.read("other/.velkarion/memory.md"), "theirs\n");
    EXPECT_TRUE(received().empty());
}

TEST_F(HostileFiles, AStateFileThatIsAPipeFailsAtOnce) {
    fs::create_directories(data());
    ASSERT_EQ(mkfifo((data() + "/state.json").c_str(), 0600), 0);
    const std::string message =
        "failed to read project state: read " + shownData("/state.json") + ": not a regular file (named pipe)";
    expectFailure(run({"copilot", "status"}), message);
    expectFailure(run({"copilot", "chat", "hi"}), message);
    EXPECT_TRUE(received().empty());
}

TEST_F(HostileFiles, ResetSessionFailsWhenAFileCannotBeRemoved) {
    fs::create_directories(data() + "/state.json");
    cli.cwd.write(".velkarion/memory.md", "m\n");
    expectFailure(run({"copilot", "reset-session"}),
                  "failed to reset project state: remove " + shownData("/state.json") + ": is a directory");
    EXPECT_FALSE(cli.cwd.exists(".velkarion/memory.md"));
}

}  // namespace
