/*
 * Checks how paths given by a caller become portable keys with forward slashes, and how files are
 * read into a map under those keys. Path rules are pure text work, so the tables name folders that
 * need not exist, and passing a PathStyle lets the Windows rules run on any system. Calls without
 * a style use the rules of the system they run on and are therefore split by _WIN32. The reading
 * tests build a small tree with two files of the same name, which makes both key collisions and
 * lost bytes visible.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "files/source_files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A path inside the base keeps its part below the base; anything else is reduced to its last
// element. Cleaning comes before that decision: "a/../../b.py" becomes "../b.py", which leaves the
// base and so gives "b.py". The base has to match by whole elements, or "/work/projectx/a.py"
// would count as inside "/work/project".
TEST(SourceFileKey, MapsPathsToPortableKeys) {
    struct Case {
        const char* path;
        const char* key;
    } cases[] = {
        {"agent.py", "agent.py"},
        {"  src/agent.py  ", "src/agent.py"},
        {"./src//lib/../agent.py", "src/agent.py"},
        {"src/agent.py/", "src/agent.py"},
        {"/work/project/app/agent.py", "app/agent.py"},   // absolute, inside the base
        {"/work/project/./app//agent.py", "app/agent.py"},
        {"/work/other/agent.py", "agent.py"},             // absolute, outside the base
        {"/work/project", "project"},                     // the base itself
        {"/work/projectx/a.py", "a.py"},                  // shares a prefix only
        {"../outside/agent.py", "agent.py"},              // climbs out
        {"a/../../b.py", "b.py"},
        {"..", ".."},
        {".", "."},
        {"src\\agent.py", "src/agent.py"},
    };
    // POSIX paths: the rules of the Linux program, checked on every system
    // (the Windows program's own rules are the table below).
    for (const auto& c : cases) {
        EXPECT_EQ(vk::files::sourceFileKeyIn(c.path, "/work/project", vk::files::PathStyle::Posix), c.key)
            << "path " << c.path;
#ifndef _WIN32
        // The call without a style has to agree with the POSIX rules here. It is left out on
        // Windows, where the same call follows other rules.
        EXPECT_EQ(vk::files::sourceFileKey(c.path, "/work/project"), c.key) << "path " << c.path;
#endif
    }
}

// The last element of a folder's path (what the deploy assistant names an
// agent after) as this system writes paths.
TEST(SourceFileKey, BaseNameReadsPathsAsThisSystemWritesThem) {
    using vk::files::baseName;
    // A trailing slash does not count as an empty last element, and an empty path reads as the
    // current folder.
    EXPECT_EQ(baseName("/home/me/my-service-agent"), "my-service-agent");
    EXPECT_EQ(baseName("proj/"), "proj");
    EXPECT_EQ(baseName(""), ".");
#ifdef _WIN32
    // Both slashes separate here, even mixed in one path, and a drive or share is not part of the
    // name: "C:bot" gives "bot".
    EXPECT_EQ(baseName("C:\\Users\\me\\my-service-agent"), "my-service-agent");
    EXPECT_EQ(baseName("C:/Users/me\\proj\\"), "proj");
    EXPECT_EQ(baseName("\\\\server\\share\\team\\bot"), "bot");
    EXPECT_EQ(baseName("C:bot"), "bot");
#else
    // On POSIX a backslash is an ordinary character, so the name is not split at it.
    EXPECT_EQ(baseName("/home/me/odd\\name"), "odd\\name");
    EXPECT_EQ(baseName("/"), "/");
#endif
}

TEST(SourceFileKey, CleanAndRelativeFollowLexicalRules) {
    using vk::files::cleanPath;
    // A ".." directly below the root is dropped, since nothing lies above it, but at the start of
    // a relative path it is kept because its meaning depends on the current folder. A path that
    // cancels out completely becomes ".".
    EXPECT_EQ(cleanPath(""), ".");
    EXPECT_EQ(cleanPath("/../a"), "/a");
    EXPECT_EQ(cleanPath("../../a/./b/"), "../../a/b");
    EXPECT_EQ(cleanPath("a/b/../.."), ".");
    // The base comes first, then the target: from /a/b one step up reaches /a, and c/d leads down
    // from there.
    EXPECT_EQ(*vk::files::relativePath("/a/b", "/a/c/d"), "../c/d");
    EXPECT_EQ(*vk::files::relativePath("/a", "/a"), ".");
    EXPECT_EQ(*vk::files::relativePath("/", "/x"), "x");
    // With one absolute and one relative path there is no answer without knowing the current
    // folder, so the result is empty and not a guess.
    EXPECT_FALSE(vk::files::relativePath("/a", "b"));
}

// The same keys as a Windows program computes them: either slash, drive
// letters and \\server\share volumes, folder names without regard to case.
TEST(SourceFileKeyWindows, KeysAsWindowsPathsRead) {
    using vk::files::PathStyle;
    // Letter case is ignored when matching the base, but the key keeps the case as given:
    // "c:/Work/SRC/agent.py" in "C:\work" gives "SRC/agent.py". A path without a drive takes the
    // volume of the base, so "\proj\lib\a.py" lies inside "\\srv\share\proj". "D:src\agent.py"
    // depends on another drive's working folder, so only its last name is used.
    struct Case {
        const char* path;
        const char* base;
        const char* key;
    } cases[] = {
        {"src\\agent.py", "C:\\work", "src/agent.py"},
        {"src/agent.py", "C:\\work", "src/agent.py"},
        {".\\src\\.\\lib\\..\\agent.py", "C:\\work", "src/agent.py"},
        {"C:\\work\\src\\agent.py", "C:\\work", "src/agent.py"},
        {"c:/Work/SRC/agent.py", "C:\\work", "SRC/agent.py"},
        {"C:\\work\\src\\agent.py", "C:\\work\\", "src/agent.py"},
        {"C:\\other\\agent.py", "C:\\work", "agent.py"},
        {"D:\\work\\agent.py", "C:\\work", "agent.py"},
        {"..\\agent.py", "C:\\work", "agent.py"},
        {"..\\..\\x\\agent.py", "C:\\work", "agent.py"},
        {"\\\\srv\\share\\proj\\a.py", "\\\\srv\\share\\proj", "a.py"},
        {"\\\\srv\\share\\proj\\lib\\a.py", "\\\\SRV\\share\\proj", "lib/a.py"},
        {"\\\\srv\\share\\proj\\a.py", "C:\\work", "a.py"},
        {"  src\\agent.py  ", "C:\\work", "src/agent.py"},
        {"C:\\work", "C:\\work", "work"},
        {".", "C:\\work", "."},
        {"src\\", "C:\\work", "src"},
        // rooted without a drive: the root of the working folder's drive
        {"\\work\\src\\agent.py", "C:\\work", "src/agent.py"},
        {"/work/src/agent.py", "C:\\work", "src/agent.py"},
        {"\\Work\\agent.py", "c:\\work", "agent.py"},
        {"\\other\\agent.py", "C:\\work", "agent.py"},
        {"\\proj\\lib\\a.py", "\\\\srv\\share\\proj", "lib/a.py"},
        // drive-relative: the working folder when it is that drive's
        {"C:src\\agent.py", "C:\\work", "src/agent.py"},
        {"c:lib/a.py", "C:\\work", "lib/a.py"},
        {"C:..\\x\\a.py", "C:\\work", "a.py"},
        {"D:src\\agent.py", "C:\\work", "agent.py"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vk::files::sourceFileKeyIn(c.path, c.base, PathStyle::Windows), c.key) << c.path << " in " << c.base;
    }
    // The same path on POSIX: a backslash is part of a name, and only the
    // key's text turns it into a slash.
    EXPECT_EQ(vk::files::sourceFileKeyIn("src\\agent.py", "/work", PathStyle::Posix), "src/agent.py");
    // On POSIX this is one relative name that happens to contain a colon and backslashes, so it
    // lies inside the base and is kept whole.
    EXPECT_EQ(vk::files::sourceFileKeyIn("C:\\other\\agent.py", "/work", PathStyle::Posix), "C:/other/agent.py");
}

// Holds two files that share the name agent.py in different folders, so their keys differ only as
// long as the folder part is kept.
class ReadSourceFiles : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "app");
        fs::create_directories(dir / "lib");
        write("app/agent.py", "print('app')\r\n");
        // The length is given because the text contains a zero byte, where a plain C string would
        // end. The byte 0xff is not valid UTF-8, and the other file ends in CRLF, so a reader that
        // converted text or line ends would be noticed.
        write("lib/agent.py", std::string("bin\xff\0ary", 7));
    }
    void write(const std::string& rel, const std::string& body) { std::ofstream(dir / rel, std::ios::binary) << body; }

    // Declared before dir, which is initialized from its path.
    vk::testing::TempDir tmp{"vk-src"};
    fs::path dir = tmp.path();
};

// One path is relative and one absolute, and both end up as keys relative to the base. An empty
// list is valid and gives an empty map.
TEST_F(ReadSourceFiles, KeepsBytesAndDistinctKeys) {
    auto files = vk::files::readSourceFiles({"app/agent.py", (dir / "lib/agent.py").string()}, dir.string());
    ASSERT_TRUE(files) << files.error().message;
    ASSERT_EQ(files->size(), 2u);
    EXPECT_EQ(files->at("app/agent.py"), "print('app')\r\n");
    EXPECT_EQ(files->at("lib/agent.py"), std::string("bin\xff\0ary", 7));
    EXPECT_TRUE(vk::files::readSourceFiles({}, dir.string())->empty());
}

// Relative paths are read below the base directory, not below the
// process's own directory, and messages name them as given.
TEST_F(ReadSourceFiles, ReadsRelativePathsBelowTheBase) {
    // A precondition of the test: if the process already ran in dir, reading from the wrong folder
    // would give the same result.
    ASSERT_NE(fs::current_path(), dir);
    auto files = vk::files::readSourceFiles({"./app/agent.py", "lib//agent.py"}, dir.string());
    ASSERT_TRUE(files) << files.error().message;
    EXPECT_EQ(files->at("app/agent.py"), "print('app')\r\n");
    EXPECT_EQ(files->at("lib/agent.py"), std::string("bin\xff\0ary", 7));
    // An empty folder as base. The file exists below dir but not here, so the read has to fail,
    // and the message shows the path without the base put before it.
    vk::testing::TempDir other{"vk-src-other"};
    auto missing = vk::files::readSourceFiles({"app/agent.py"}, other.path());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message,
              "failed to read file \"app/agent.py\": open app/agent.py: no such file or directory");
}

// With a base that contains neither file, both paths shrink to "agent.py". The second file would
// take the first one's place in the map, so the call fails instead.
TEST_F(ReadSourceFiles, SameNameOutsideTheBaseCollides) {
    auto files = vk::files::readSourceFiles({(dir / "app/agent.py").string(), (dir / "lib/agent.py").string()},
                                            "/elsewhere");
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error().message, "duplicate source file key \"agent.py\"; rename one file or pass distinct paths");
}

// Paths are trimmed before use, so "   " is an empty path, " missing.py " is named without its
// blanks, and " app/agent.py " is the same key as "app/agent.py". The last row reaches one file by
// a relative and an absolute path: duplicates are found by key, not by comparing the given text.
// One bad path fails the whole call, even after a good one.
TEST_F(ReadSourceFiles, FailsWithTheFirstError) {
    const std::string base = dir.string();
    struct Case {
        std::vector<std::string> paths;
        std::string message;
    } cases[] = {
        {{"app/agent.py", "   "}, "file path cannot be empty"},
        {{" missing.py "}, "failed to read file \"missing.py\": open missing.py: no such file or directory"},
        {{"app"}, "failed to read file \"app\": read app: is a directory"},
        {{"app/agent.py", " app/agent.py "},
         "duplicate source file key \"app/agent.py\"; rename one file or pass distinct paths"},
        {{"app/agent.py", base + "/app/agent.py"},
         "duplicate source file key \"app/agent.py\"; rename one file or pass distinct paths"},
    };
    for (const auto& c : cases) {
        auto files = vk::files::readSourceFiles(c.paths, base);
        ASSERT_FALSE(files) << c.message;
        EXPECT_EQ(files.error().message, c.message);
    }
}

}  // namespace

// A folder and a name joined as the program shows and opens paths: with the
// system's separator, cleaned, whatever separator the name was written with.
TEST(JoinPath, JoinsWithTheSystemsSeparator) {
    using vk::files::PathStyle;
    // The result is cleaned as well as joined: "/work/x" with "../y" gives "/work/y", and an empty
    // folder gives the relative "a/b", not a path from the root. A backslash in a name stays as it
    // is under POSIX, while under Windows each forward slash turns into a backslash, also those of
    // the folder.
    struct JoinCase {
        PathStyle style;
        std::string dir, name, joined;
    };
    const std::vector<JoinCase> cases = {
        {PathStyle::Posix, "/work/x", ".velkarion", "/work/x/.velkarion"},
        {PathStyle::Posix, "/work/x/.velkarion", "state.json", "/work/x/.velkarion/state.json"},
        {PathStyle::Posix, "/", "bot", "/bot"},
        {PathStyle::Posix, ".", ".velkarion", ".velkarion"},
        {PathStyle::Posix, "/work/x", "../y", "/work/y"},
        {PathStyle::Posix, "/work/x", "a\\b", "/work/x/a\\b"},
        {PathStyle::Posix, "", "a//b/", "a/b"},
        {PathStyle::Windows, "Z:\\tmp\\x", ".velkarion", "Z:\\tmp\\x\\.velkarion"},
        {PathStyle::Windows, "Z:\\tmp\\x", "lib/util.py", "Z:\\tmp\\x\\lib\\util.py"},
        {PathStyle::Windows, "C:\\", "bot", "C:\\bot"},
        {PathStyle::Windows, "C:/work/x/", "..\\y", "C:\\work\\y"},
        {PathStyle::Windows, "\\\\server\\share\\team", "bot", "\\\\server\\share\\team\\bot"},
        {PathStyle::Windows, ".", ".velkarion", ".velkarion"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vk::files::joinPathIn(c.dir, c.name, c.style), c.joined)
            << (c.style == PathStyle::Posix ? "posix " : "windows ") << c.dir << " + " << c.name;
    }
#ifdef _WIN32
    // The name may hold several elements written with forward slashes; the call without a style
    // has to turn them into this system's separator.
    EXPECT_EQ(vk::files::joinPath("Z:\\tmp\\x", ".velkarion/state.json"), "Z:\\tmp\\x\\.velkarion\\state.json");
#else
    EXPECT_EQ(vk::files::joinPath("/tmp/x", ".velkarion/state.json"), "/tmp/x/.velkarion/state.json");
#endif
}
