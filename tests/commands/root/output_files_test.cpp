// Every file the program writes (the configuration, the shell's history,
// the project's state and memory, catalog init's working copy) replaces
// only a regular file or makes a new one. A named pipe, a device or a
// socket in its place, also behind a link where the writer follows links,
// is refused, named with its kind, and left as it was: nothing written into
// it, nothing made or left beside it. The pipes are held open by the test,
// so a writer that opened one would neither block nor go unseen; /dev/null
// is looked at before and after.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include <sys/stat.h>

#include "support/hostile_files.h"
#include "support/test_context.h"
#include "support/typed_lines.h"

namespace vk::commands {
namespace {

namespace fs = std::filesystem;
using testing::TestContext;
using testing::TypedLines;

std::set<std::string> entriesOf(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// What stands in the file's place.
enum class Entry { Pipe, LinkToPipe, LinkToDevNull, Socket };

struct Writer {
    std::string name;
    // The file the command writes, below the home (HOME) or the working
    // directory (CWD).
    std::string file;
    std::function<void(TestContext&)> setUp;  // answers, typed lines, files beside the one written
    std::vector<std::string> words;
    int status;
    // The whole standard error, with FILE for the file and KIND for what
    // is there.
    std::string err;
    // Whether the writer follows a link in the file's place (a link is
    // otherwise refused for being one, which other tests show).
    bool followsLinks;
};

TEST(OutputFiles, WhatIsNotARegularFileIsNeverReplaced) {
    const std::string manifest =
        R"({"id":"bot","name":"Bot","deploymentTemplate":{"sourceFiles":{"agent.py":"print(2)\n"}}})";
    auto catalogAnswer = [manifest](TestContext& t) {
        t.http.expect({"GET", "/api/catalog/bot"}, {200, manifest});
        fs::create_directories(t.cwd + "/bot");
    };
    const std::vector<Writer> writers{
        {"config set", "HOME/.velkarion/config.json",
         [](TestContext& t) {
             // The lock an earlier config set left.
             std::ofstream(t.home() / ".velkarion" / "config.json.lock");
         },
         {"config", "set", "namespace", "team-a"}, 1,
         "Error: failed to read config file: read FILE: not a regular file (KIND)\n", true},
        {"the shell's history", "HOME/.velkarion/shell_history",
         [](TestContext& t) {
             t.env["VELKARION_ASSISTANT_MODE"] = "velkarion";
             t.openLineEditor = [] { return std::make_unique<TypedLines>(std::vector<std::string>{"/help", "/exit"}); };
         },
         {"copilot", "shell"}, 0,
         "velkarion: shell history not saved: refusing to replace FILE: not a regular file (KIND)\n", true},
        {"copilot chat's memory file", "CWD/.velkarion/memory.md",
         [](TestContext& t) { t.env["VELKARION_ASSISTANT_MODE"] = "velkarion"; }, {"copilot", "chat", "hello"}, 1,
         "Error: failed to read project state: refusing to replace FILE: not a regular file (KIND)\n", false},
        {"catalog init --force over a working copy's source file", "CWD/bot/agent.py",
         [&](TestContext& t) {
             catalogAnswer(t);
             std::ofstream(t.cwd + "/bot/velkarion.catalog.json") << "{}";
         },
         {"catalog", "init", "bot", "--force"}, 1,
         "Error: write agent.py: refusing to replace FILE: not a regular file (KIND)\n", false},
        {"catalog init --force over a working copy's manifest file", "CWD/bot/velkarion.catalog.json",
         [&](TestContext& t) {
             catalogAnswer(t);
             std::ofstream(t.cwd + "/bot/agent.py") << "print(1)\n";
         },
         {"catalog", "init", "bot", "--force"}, 1,
         "Error: write manifest file: refusing to replace FILE: not a regular file (KIND)\n", false},
    };
    const std::vector<std::pair<Entry, std::string>> entries{
        {Entry::Pipe, "a named pipe"},
        {Entry::LinkToPipe, "a link to a named pipe"},
        {Entry::LinkToDevNull, "a link to /dev/null"},
        {Entry::Socket, "a socket"},
    };
    for (const auto& writer : writers) {
        for (const auto& [entry, entryName] : entries) {
            const bool isLink = entry == Entry::LinkToPipe || entry == Entry::LinkToDevNull;
            if (isLink && !writer.followsLinks) continue;
            SCOPED_TRACE(writer.name + " with " + entryName);
            TestContext t;
            const bool inHome = writer.file.starts_with("HOME/");
            const std::string file = (inHome ? t.home().string() : t.cwd) + writer.file.substr(writer.file.find('/'));
            const fs::path folder = fs::path(file).parent_path();
            fs::create_directories(folder);
            writer.setUp(t);

            std::optional<testing::HeldPipe> pipe;
            std::string target = file, kind = "named pipe";
            switch (entry) {
            case Entry::Pipe: pipe.emplace(file); break;
            case Entry::LinkToPipe:
                target = t.home().string() + "/elsewhere";
                pipe.emplace(target);
                fs::create_symlink(target, file);
                break;
            case Entry::LinkToDevNull:
                target = "/dev/null";
                kind = "character device";
                fs::create_symlink(target, file);
                break;
            case Entry::Socket:
                ASSERT_TRUE(testing::makeSocket(file));
                kind = "socket";
                break;
            }
            if (pipe) {
                ASSERT_TRUE(pipe->held());
            }
            const std::string fileBefore = testing::entryIdentity(file), targetBefore = testing::entryIdentity(target);
            const std::set<std::string> besideBefore = entriesOf(folder);

            const auto run = t.run(writer.words);

            std::string want = writer.err;
            want.replace(want.find("FILE"), 4, file);
            want.replace(want.find("KIND"), 4, kind);
            EXPECT_EQ(run.status, writer.status) << run.err;
            EXPECT_EQ(run.err, want);
            EXPECT_EQ(testing::entryIdentity(file), fileBefore);
            EXPECT_EQ(testing::entryIdentity(target), targetBefore);
            if (pipe) {
                EXPECT_EQ(pipe->take(), "") << "written into the pipe";
            }
            EXPECT_EQ(entriesOf(folder), besideBefore) << "a file made or left beside it";
        }
    }
}

// A pipe (0644) in place of a file of the program's own folders is left as
// it is; once it is gone, the file the same run makes is the owner's alone,
// whatever the umask.
TEST(OutputFiles, FilesMadeWhereAPipeStoodAreStillPrivate) {
    struct Case {
        const char* name;
        const char* file;  // below the home
        std::vector<std::string> words;
    } cases[] = {
        {"config set", ".velkarion/config.json", {"config", "set", "namespace", "team-a"}},
        {"the shell's history", ".velkarion/shell_history", {"copilot", "shell"}},
    };
    struct OpenUmask {
        mode_t before = ::umask(0);
        ~OpenUmask() { ::umask(before); }
    } openUmask;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestContext t;
        const std::string file = (t.home() / c.file).string();
        fs::create_directories(fs::path(file).parent_path());
        ASSERT_TRUE(testing::makePipe(file));
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                  fs::perms::others_read);
        const auto runOnce = [&] {
            t.env["VELKARION_ASSISTANT_MODE"] = "velkarion";
            t.openLineEditor = [] { return std::make_unique<TypedLines>(std::vector<std::string>{"/help", "/exit"}); };
            return t.run(c.words);
        };
        const std::string pipeBefore = testing::entryIdentity(file);
        runOnce();
        EXPECT_EQ(testing::entryIdentity(file), pipeBefore);
        fs::remove(file);
        const auto made = runOnce();
        EXPECT_EQ(made.status, 0) << made.err;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
}

}  // namespace
}  // namespace vk::commands
