// The shell's history file: read back in order, bounded to the newest lines,
// repeated lines kept once, written 0600 in a 0700 folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "commands/copilot/shell_history.h"
#include "os/process.h"
#include "support/temp_dir.h"
#include "support/test_context.h"
#include "support/typed_lines.h"

namespace vk::commands::copilot {
namespace {

// Runs ShellHistory on a throwaway home folder: load finds the file through an environment lookup,
// add extends the lines in memory and the file, and another load plays the next session. One test
// drives the copilot shell command itself, to cover what it lets into the history. The lookup
// returned by getenv captures this object, so the object must outlive its use.
struct HistoryHome {
    testing::TempDir home{"vk-history"};
    std::map<std::string, std::string> env{{std::string(os::homeVariable().name), home.path()}};
    GetEnv getenv() const {
        return [this](const std::string& name) {
            auto it = env.find(name);
            return it == env.end() ? std::string() : it->second;
        };
    }
    std::string file() const { return home.path() + "/.velkarion/shell_history"; }
    std::string read() const {
        std::ifstream in(file());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

#ifndef _WIN32  // POSIX modes
unsigned historyModeOf(const std::string& path) {
    struct stat st {};
    // Mode 0 for a path that cannot be examined makes the comparison with 0600 or 0700 fail.
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}
#endif

TEST(ShellHistory, KeepsLinesAcrossSessionsNewestLast) {
    HistoryHome h;
    auto first = ShellHistory::load(h.getenv());
    EXPECT_TRUE(first.lines().empty());
    // The second "two" and the empty line are not stored, yet add still reports success for them:
    // five calls leave three lines.
    for (const char* line : {"one", "two", "two", "", "three"}) ASSERT_TRUE(first.add(line));
    EXPECT_EQ(h.read(), "one\ntwo\nthree\n");
#ifndef _WIN32  // POSIX modes; on Windows the profile folder's access list keeps it private
    EXPECT_EQ(historyModeOf(h.file()), 0600u);
    EXPECT_EQ(historyModeOf(h.home.path() + "/.velkarion"), 0700u);
#endif

    auto second = ShellHistory::load(h.getenv());
    EXPECT_EQ(second.lines(), (std::vector<std::string>{"one", "two", "three"}));
}

// As in the shells people know, a line typed with a blank first is kept
// neither in the session nor in the file, and neither is a line that holds
// the configured API key.
TEST(ShellHistory, LinesWithABlankFirstOrTheKeyAreNotKept) {
    testing::TestContext t;
    t.env["VELKARION_ASSISTANT_MODE"] = "velkarion";
    t.env["VELKARION_API_KEY"] = "vk_ws_0123456789abcdef";
    std::vector<std::string> remembered;
    // Replaces the terminal with scripted lines, and remembered collects what the editor was given
    // to remember.
    t.openLineEditor = [&remembered] {
        return std::make_unique<testing::TypedLines>(
            std::vector<std::string>{" /status", "\t/pending", "/confirm vk_ws_0123456789abcdef", "/help", "/exit"},
            &remembered);
    };
    const auto got = t.run({"copilot", "shell"});
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(remembered, (std::vector<std::string>{"/help", "/exit"}));
    std::ifstream in(t.home() / ".velkarion" / "shell_history");
    std::stringstream kept;
    kept << in.rdbuf();
    EXPECT_EQ(kept.str(), "/help\n/exit\n");
}

TEST(ShellHistory, KeepsOnlyTheNewestLines) {
    HistoryHome h;
    std::filesystem::create_directories(h.home.path() + "/.velkarion");
    std::string many;
    for (size_t i = 0; i < kShellHistoryLines + 5; ++i) many += "line " + std::to_string(i) + "\n\n";
    std::ofstream(h.file()) << many;
    auto history = ShellHistory::load(h.getenv());
    ASSERT_EQ(history.lines().size(), kShellHistoryLines);
    EXPECT_EQ(history.lines().front(), "line 5");
    ASSERT_TRUE(history.add("newest"));
    auto back = ShellHistory::load(h.getenv());
    ASSERT_EQ(back.lines().size(), kShellHistoryLines);
    EXPECT_EQ(back.lines().front(), "line 6");
    EXPECT_EQ(back.lines().back(), "newest");
}

// Loading does not report the blocked folder; the first add does, and it keeps the line for the
// running session.
TEST(ShellHistory, AnUnwritableFolderIsReportedAndTheLineStillKept) {
    HistoryHome h;
    std::ofstream(h.home.path() + "/.velkarion") << "a file where the folder belongs";
    auto history = ShellHistory::load(h.getenv());
    auto saved = history.add("kept in memory");
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().message.find(".velkarion"), std::string::npos) << saved.error().message;
    EXPECT_EQ(history.lines(), std::vector<std::string>{"kept in memory"});
}

}  // namespace
}  // namespace vk::commands::copilot
