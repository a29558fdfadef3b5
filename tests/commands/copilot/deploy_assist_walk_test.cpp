// Collecting a folder's source files: which entries are taken, the walk's
// order and limits, and the system's errors for what cannot be read.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "commands/copilot/deploy_assist.h"
#include "commands/copilot/deploy_assist_fixture.h"

namespace vk::commands::copilot {
namespace {

using testing::TempTree;

// Lets a mismatch print file names alone, as contents can be 256 KiB long. The order is the map's
// own, so two maps with the same keys give equal lists.
std::vector<std::string> keysOf(const files::SourceFileMap& files) {
    std::vector<std::string> keys;
    for (const auto& [key, contents] : files) keys.push_back(key);
    return keys;
}

// "ok N" with the number of files taken, or "error MESSAGE".
std::string outcome(const Result<files::SourceFileMap>& got) {
    // Flattening the result to text lets the child process below send it through a pipe, and lets
    // a case state success or failure in one field.
    return got ? "ok " + std::to_string(got->size()) : "error " + got.error().message;
}

// The walk run in a child process that, when the tests run as root, first
// becomes an unprivileged user, so that permission bits are obeyed.
// With cwd set, the child walks from there (dir may then be relative).
std::string outcomeUnprivileged(const std::string& dir, const std::string& cwd = "") {
    // The child works on its own copy of the memory, so its result has to come back as text
    // through this pipe.
    int fds[2];
    // The texts returned for a broken setup match no expected outcome, so the comparison in the
    // calling test fails and shows them.
    if (pipe(fds) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The order counts: the groups and the group id are dropped while the process is still
        // root, since after setuid it may no longer change them. A failure ends the child, because
        // root could read files whose mode is 0 and the cases would prove nothing.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        // Comes after the change of user, so the working folder must be one that user may enter.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(5);
        const std::string text = outcome(collectLocalSourceFiles(dir));
        // A short write is treated as a failure, so that cut text is not taken for the outcome.
        const bool written = write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        // _exit leaves without running exit handlers or flushing stdio buffers copied from the
        // test process, which could otherwise print the same output twice.
        _exit(written ? 0 : 4);
    }
    // The parent must close its own writing end, or read would not report the end of the data and
    // the loop below would hang.
    close(fds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    // Waiting follows reading, since a child blocked on a full pipe could not exit.
    waitpid(pid, &status, 0);
    // The exit codes 3, 4 and 5 become one text here, as does death by a signal.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
    return text;
}

// The folder is put in front of the name as it stands, so it is empty or ends in a slash. Leading
// zeros keep name order equal to number order: a count of 80 gives f000.py to f079.py.
void numberedFiles(const TempTree& tree, const std::string& dir, int count) {
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d.py", i);
        tree.write(dir + name, "x = " + std::to_string(i) + "\n");
    }
}

TEST(CollectLocalSourceFiles, TakesSourceFilesAndSkipsTheRest) {
    TempTree tree;
    const std::string edge(262144, 'e');
    // Serves twice, as the list of files to create and as the exact result expected.
    const files::SourceFileMap taken = {
        {".hidden/tool.py", "tool"},      // hidden folders are not special
        {"App.PY", "app"},                // extensions in any case
        {"Build/gen.py", "gen"},          // ignored names match exactly
        {"Dockerfile", "FROM scratch"},   // source names whatever the extension
        {"Makefile", "all:"},
        {"README.MD", "# readme"},
        {"a/b.py", "backslash"},          // a backslash in a name reads as a separator
        {"bin.json", std::string("\x00\xff{", 3)},  // bytes as they are
        {"build.gradle", "plugins {}"},
        {"edge.py", edge},                // 256 KiB exactly is not too large
        {"src/lib/util.TS", "util"},
        {"src/main.go", "package main"},
        {"x.PS1", "echo"},
    };
    // One key differs from its name on disk: a/b.py comes from a single entry called a\b.py in the
    // project folder, not from a folder named a.
    for (const auto& [key, contents] : taken) tree.write(key == "a/b.py" ? "a\\b.py" : key, contents);
    // Nothing written from here on may be taken.
    tree.write(".env", "SECRET=1");
    tree.write("notes.txt", "n");
    tree.write("noext", "n");
    tree.write("archive.tar.gz", "gz");
    // A source name has to match in full: Dockerfile is taken, Dockerfile.dev is not.
    tree.write("Dockerfile.dev", "d");
    tree.write("big.py", std::string(300000, 'b'));
    tree.write("build/src/app.py", "ignored");
    tree.write("node_modules/pkg/index.js", "ignored");
    tree.write(".git/hooks/pre-commit.sh", "ignored");
    tree.write("src/__pycache__/m.py", "ignored");
    tree.write(".velkarion/state.json", "{}");
    tree.write("venv/lib/site.py", "ignored");
    // Links inside the folder are left out even when they point at a file that is taken. Following
    // dirloop would lead the walk back into the folder it is already in.
    tree.symlink("App.PY", "link.py");
    tree.symlink("src", "linkdir");
    tree.symlink("loop.py", "loop.py");
    tree.symlink(".", "dirloop");
    tree.symlink("missing.py", "dangling.py");
    ASSERT_EQ(mkfifo(tree.path("pipe.py").c_str(), 0644), 0);  // reading it would block

    auto got = collectLocalSourceFiles(tree.root());
    ASSERT_TRUE(got) << got.error().message;
    // The names are compared first for a readable message; the contents follow in a plain true or
    // false check that does not print them.
    EXPECT_EQ(keysOf(*got), keysOf(taken));
    EXPECT_TRUE(*got == taken);
}

TEST(CollectLocalSourceFiles, Limits) {
    struct Case {
        std::string name;
        std::function<void(const TempTree&)> build;
        std::string want;
    } cases[] = {
        {"80 files", [](const TempTree& t) { numberedFiles(t, "", 80); }, "ok 80"},
        {"81 files", [](const TempTree& t) { numberedFiles(t, "", 81); }, "error too many source files; max 80"},
        {"81 files spread over folders",
         [](const TempTree& t) {
             // 40 and 41 make 81: the count runs over the whole walk, not per folder.
             numberedFiles(t, "a/", 40);
             numberedFiles(t, "b/c/", 41);
         },
         "error too many source files; max 80"},
        {"an oversized file before 80 does not count",
         [](const TempTree& t) {
             // "aa.py" comes before "f000.py", so it is dropped for its size while no file has
             // been counted yet.
             t.write("aa.py", std::string(300000, 'x'));
             numberedFiles(t, "", 80);
         },
         "ok 80"},
        {"an oversized file after 80 ends the walk",
         [](const TempTree& t) {
             numberedFiles(t, "", 80);
             // "zz.py" comes after "f079.py", when 80 files are already taken. The count is judged
             // before the size, so a file that would have been dropped still ends the walk with an
             // error.
             t.write("zz.py", std::string(300000, 'x'));
         },
         "error too many source files; max 80"},
        {"2 MiB in all",
         [](const TempTree& t) {
             // 8 * 262144 = 2097152 bytes: the total may reach the limit but not pass it.
             for (char c = 'a'; c < 'a' + 8; ++c) t.write(std::string(1, c) + ".py", std::string(262144, c));
         },
         "ok 8"},
        {"one byte more",
         [](const TempTree& t) {
             for (char c = 'a'; c < 'a' + 8; ++c) t.write(std::string(1, c) + ".py", std::string(262144, c));
             t.write("z.py", "!");
         },
         "error total selected source size exceeds 2097152 bytes"},
        {"files left out do not add to the total",
         [](const TempTree& t) {
             for (char c = 'a'; c < 'a' + 8; ++c) t.write(std::string(1, c) + ".py", std::string(262144, c));
             t.write("z.txt", "not a source file");
             // One byte over the limit for a single file, so it is skipped; added to the full
             // total, it would have caused an error.
             t.write("zz.py", std::string(262145, 'z'));
         },
         "ok 8"},
        {"only an oversized file", [](const TempTree& t) { t.write("main.py", std::string(300000, 'x')); }, "ok 0"},
        {"nothing", [](const TempTree&) {}, "ok 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        c.build(tree);
        EXPECT_EQ(outcome(collectLocalSourceFiles(tree.root())), c.want);
    }
}

TEST(CollectLocalSourceFiles, TheProjectFolderItself) {
    {
        // Standing in a folder named like an ignored one still collects it.
        TempTree tree("build");
        tree.write("app.py", "a");
        tree.write("build/gen.py", "ignored below");
        tree.write("src/build", "a file named build is no source file either way");
        auto got = collectLocalSourceFiles(tree.root());
        ASSERT_TRUE(got) << got.error().message;
        EXPECT_EQ(keysOf(*got), std::vector<std::string>{"app.py"});
        // The same with a trailing separator.
        EXPECT_EQ(outcome(collectLocalSourceFiles(tree.root() + "/")), "ok 1");
    }
    {
        // Reached through a link, the folder is still walked; links inside it are not followed.
        TempTree tree;
        tree.write("app.py", "a");
        tree.symlink("app.py", "again.py");
        // The link is made beside the project folder, so it is not itself an entry of the walk.
        const std::string link = tree.root() + "-link";
        ASSERT_EQ(symlink(tree.root().c_str(), link.c_str()), 0);
        auto got = collectLocalSourceFiles(link);
        ASSERT_TRUE(got) << got.error().message;
        EXPECT_EQ(keysOf(*got), std::vector<std::string>{"app.py"});

        const std::string loop = tree.root() + "-loop";
        ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
        // A link to itself exists, so lstat accepts it and the error comes from stat, which
        // follows it. The missing name below already fails at lstat, hence the other word in its
        // message.
        EXPECT_EQ(outcome(collectLocalSourceFiles(loop)), "error stat " + loop + ": too many levels of symbolic links");
        EXPECT_EQ(outcome(collectLocalSourceFiles(tree.root() + "-none")),
                  "error lstat " + tree.root() + "-none: no such file or directory");
    }
}

TEST(CollectLocalSourceFiles, UnreadableEntries) {
    struct Case {
        std::string name;
        std::function<void(const TempTree&)> build;
        std::string want;  // "$ROOT" stands for the folder
    } cases[] = {
        {"a file", [](const TempTree& t) {
             // "a.py" comes first and is readable, yet the call must give an error and not the one
             // file it could take.
             t.write("a.py", "a");
             t.write("secret.py", "s");
             ::chmod(t.path("secret.py").c_str(), 0);
         },
         "error open $ROOT/secret.py: permission denied"},
        {"a folder", [](const TempTree& t) {
             // The file goes in before the mode is removed, as an unprivileged user could not
             // write into the folder afterwards.
             t.write("private/x.py", "x");
             ::chmod(t.path("private").c_str(), 0);
         },
         "error open $ROOT/private: permission denied"},
        {"the project folder", [](const TempTree& t) { ::chmod(t.root().c_str(), 0); },
         "error open $ROOT: permission denied"},
        // What the walk never reads cannot stop it.
        {"a file that is not taken", [](const TempTree& t) {
             t.write("a.py", "a");
             t.write("secret.txt", "s");
             ::chmod(t.path("secret.txt").c_str(), 0);
         },
         "ok 1"},
        {"an oversized file", [](const TempTree& t) {
             t.write("a.py", "a");
             // The size is judged without opening the file, so the lack of permission does not
             // matter.
             t.write("big.py", std::string(300000, 'b'));
             ::chmod(t.path("big.py").c_str(), 0);
         },
         "ok 1"},
        {"an ignored folder", [](const TempTree& t) {
             t.write("a.py", "a");
             t.write("node_modules/x.js", "x");
             ::chmod(t.path("node_modules").c_str(), 0);
         },
         "ok 1"},
        // The entries come in name order and a limit ends the walk at once.
        {"a folder after the limit", [](const TempTree& t) {
             // The 81 files in "a" end the walk before "z" is opened.
             numberedFiles(t, "a/", 81);
             t.mkdir("z");
             ::chmod(t.path("z").c_str(), 0);
         },
         "error too many source files; max 80"},
        {"a folder before the limit", [](const TempTree& t) {
             // "0" sorts before "a", so its error comes before the limit is reached.
             numberedFiles(t, "a/", 81);
             t.mkdir("0");
             ::chmod(t.path("0").c_str(), 0);
         },
         "error open $ROOT/0: permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        c.build(tree);
        std::string want = c.want;
        // The temporary path is known only once the folder exists, so it is filled in here; 5 is
        // the length of "$ROOT". An "ok 1" has no such mark and stays as it is.
        if (auto at = want.find("$ROOT"); at != std::string::npos) want.replace(at, 5, tree.root());
        EXPECT_EQ(outcomeUnprivileged(tree.root()), want);
    }
}

TEST(CollectLocalSourceFiles, RelativeFolderNamesEntriesRelatively) {
    TempTree tree;
    tree.write("src/a.py", "a");
    tree.write("src/secret.py", "s");
    // Cutting off the last part of the path gives the folder that holds the project, from which
    // the relative name "project" is valid.
    const std::string parent = tree.root().substr(0, tree.root().rfind('/'));
    // Both files are still readable at this point, so these two runs must come before the mode of
    // secret.py is changed.
    EXPECT_EQ(outcomeUnprivileged("project", parent), "ok 2");
    EXPECT_EQ(outcomeUnprivileged(".", tree.root()), "ok 2");
    ::chmod(tree.path("src/secret.py").c_str(), 0);
    // The error names the path in its shortest form: "./project/" loses its leading "./" and its
    // closing slash, and in the next check "." vanishes altogether.
    EXPECT_EQ(outcomeUnprivileged("./project/", parent), "error open project/src/secret.py: permission denied");
    EXPECT_EQ(outcomeUnprivileged(".", tree.root()), "error open src/secret.py: permission denied");
}

}  // namespace
}  // namespace vk::commands::copilot
