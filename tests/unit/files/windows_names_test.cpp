#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "files/windows_names.h"

namespace {

using vk::files::windowsAbsolutePath;
using vk::files::windowsNameClash;
using vk::files::windowsNameProblem;

TEST(WindowsNames, RefusesNamesWindowsCannotHold) {
    struct Case {
        const char* path;
        const char* problem;  // nullptr: a name Windows holds as written
    } cases[] = {
        // Reserved devices: any case, any extension, in any folder.
        {"CON", R"("CON" names the reserved device CON)"},
        {"lib/con.txt", R"("con.txt" names the reserved device CON)"},
        {"Prn.tar.gz", R"("Prn.tar.gz" names the reserved device PRN)"},
        {"aux", R"("aux" names the reserved device AUX)"},
        {"nul/x.py", R"("nul" names the reserved device NUL)"},
        {"com1.py", R"("com1.py" names the reserved device COM1)"},
        {"LPT9", R"("LPT9" names the reserved device LPT9)"},
        {"com\u00b9.log", "\"com\u00b9.log\" names the reserved device COM\u00b9"},
        {"CONIN$", R"("CONIN$" names the reserved device CONIN$)"},
        {"conout$.txt", R"("conout$.txt" names the reserved device CONOUT$)"},
        {"con .txt", R"("con .txt" names the reserved device CON)"},  // blanks before the dot
        {"CON.", R"("CON." names the reserved device CON)"},
        // Not devices: another digit, more letters, the name in the middle.
        {"COM0", nullptr},
        {"COM10", nullptr},
        {"LPT", nullptr},
        {"console.py", nullptr},
        {"icon.png", nullptr},
        {"nul_/a.py", nullptr},
        {"x.con", nullptr},
        // Characters Windows refuses, and control characters.
        {"a<b.py", R"("a<b.py" contains "<")"},
        {"d/a>b", R"("a>b" contains ">")"},
        {"notes:v2.md", R"("notes:v2.md" contains ":")"},
        {"say\"hi\".txt", R"("say\"hi\".txt" contains "\"")"},
        {"a|b", R"("a|b" contains "|")"},
        {"why?.md", R"("why?.md" contains "?")"},
        {"*.py", R"("*.py" contains "*")"},
        {"tab\there.py", R"("tab\there.py" contains the control character "\t")"},
        {"bell\x01.py", R"("bell\x01.py" contains the control character "\x01")"},
        {"del\x7f.py", nullptr},  // DEL is a character like any other there
        // A final dot or blank, which Windows drops, in any element.
        {"x.py.", R"("x.py." ends in a dot)"},
        {"y.py ", R"("y.py " ends in a blank)"},
        {"dir./a.py", R"("dir." ends in a dot)"},
        {"d /x.py", R"("d " ends in a blank)"},
        {"...", R"("..." ends in a dot)"},
        // Fine: leading dots and blanks, dots inside, names beyond ASCII,
        // elements that are not names.
        {".gitignore", nullptr},
        {" lead.py", nullptr},
        {"a.b.c/d.e", nullptr},
        {"Grüße/文件.py", nullptr},
        {"a/./b/../c.py", nullptr},
        // A path with a volume and either slash, as a target folder is given.
        {"C:\\work\\sb.", R"("sb." ends in a dot)"},
        {"C:foo", nullptr},
        {"\\\\server\\share\\team/bot", nullptr},
        {"Z:\\tmp\\lpt3", R"("lpt3" names the reserved device LPT3)"},
    };
    for (const auto& c : cases) {
        const auto got = windowsNameProblem(c.path);
        if (!c.problem) {
            EXPECT_EQ(got, std::nullopt) << c.path;
        } else {
            EXPECT_EQ(got.value_or("(accepted)"), c.problem) << c.path;
        }
    }
}

TEST(WindowsNames, FindsPathsThatAreOneFileOnWindows) {
    struct Case {
        std::vector<std::string> paths;
        std::optional<vk::files::NameClash> clash;
    } cases[] = {
        {{"README.md", "agent.py", "readme.md"}, {{0, 2, false}}},
        {{"src/Util.py", "SRC/util.PY"}, {{0, 1, false}}},
        {{"stra\u00dfe.py", "STRASSE.py"}, std::nullopt},        // no full folding: two names there
        {{"\u017f.py", "S.py"}, {{0, 1, false}}},               // long s folds to s
        {{"\u03c3.txt", "\u03c2.txt", "\u03a3.txt"}, {{0, 1, false}}},  // the sigmas
        {{"caf\u00e9.py", "cafe\u0301.py"}, std::nullopt},       // Windows does not normalise
        {{"a\xff.py", "a\xfe.py"}, {{0, 1, false}}},             // both become U+FFFD
        // A file where another path needs the folder, in either order.
        {{"lib", "LIB/x.py"}, {{0, 1, true}}},
        {{"LIB/x.py", "lib"}, {{1, 0, true}}},
        {{"a/b/c.py", "A/B"}, {{1, 0, true}}},
        // Folders shared by many files, and names that only share a prefix.
        {{"lib/a.py", "LIB/b.py", "Lib/c/d.py"}, std::nullopt},
        {{"lib.py", "lib/x.py", "libx/y.py", "li"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = windowsNameClash(c.paths);
        std::string shown;
        for (const auto& p : c.paths) shown += p + " ";
        ASSERT_EQ(got.has_value(), c.clash.has_value()) << shown;
        if (!got) continue;
        EXPECT_EQ(got->first, c.clash->first) << shown;
        EXPECT_EQ(got->second, c.clash->second) << shown;
        EXPECT_EQ(got->asFolder, c.clash->asFolder) << shown;
    }
}

// Elsewhere names are compared byte for byte: only the same path, or a file
// on another path's folder, is one file.
TEST(WindowsNames, PosixPathsClashOnlyWhenTheyAreTheSame) {
    struct Case {
        std::vector<std::string> paths;
        std::optional<vk::files::NameClash> clash;
    } cases[] = {
        {{"a.py", "b.py", "a.py"}, {{0, 2, false}}},
        {{"README.md", "readme.md", "src/Util.py", "SRC/util.py"}, std::nullopt},
        {{"lib/x.py", "lib"}, {{1, 0, true}}},
        {{"LIB/x.py", "lib"}, std::nullopt},
        {{"lib.py", "lib/x.py", "li"}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = vk::files::nameClash(c.paths, vk::files::PathStyle::Posix);
        ASSERT_EQ(got.has_value(), c.clash.has_value()) << c.paths[0];
        if (!got) continue;
        EXPECT_EQ(got->first, c.clash->first) << c.paths[0];
        EXPECT_EQ(got->second, c.clash->second) << c.paths[0];
        EXPECT_EQ(got->asFolder, c.clash->asFolder) << c.paths[0];
    }
}

// Names of 255 and paths of 4,095 bytes fit on POSIX systems; Windows
// counts UTF-16 units, 255 in a name and 32,767 in a path.
TEST(WindowsNames, NamesAndPathsWithinTheSystemsLimits) {
    using vk::files::PathStyle;
    const std::string name255(255, 'n'), name256(256, 'n');
    // 128 two-byte letters are 256 bytes but 128 units; 64 emoji are 256
    // bytes and 128 units; a byte that is not UTF-8 is one unit.
    std::string umlauts, emoji;
    for (int i = 0; i < 128; ++i) umlauts += "\u00fc";
    for (int i = 0; i < 64; ++i) emoji += "\U0001F600";
    const std::string base = "/work";
    struct Case {
        std::string relative;
        PathStyle style;
        const char* problem;
    } cases[] = {
        {name255 + "/x.py", PathStyle::Posix, nullptr},
        {"lib/" + name256, PathStyle::Posix, "has a name of 256 bytes, longer than the 255 this system allows"},
        {umlauts, PathStyle::Posix, "has a name of 256 bytes, longer than the 255 this system allows"},
        {umlauts, PathStyle::Windows, nullptr},
        {emoji + "x", PathStyle::Windows, nullptr},
        {emoji + emoji, PathStyle::Windows, "has a name of 256 characters, longer than the 255 Windows allows"},
        {std::string(256, '\xff'), PathStyle::Windows, "has a name of 256 characters, longer than the 255 Windows allows"},
    };
    for (const auto& c : cases) {
        const auto got = vk::files::pathLengthProblem(base, c.relative, c.style);
        EXPECT_EQ(got.value_or("(fits)"), c.problem ? c.problem : "(fits)") << c.relative.substr(0, 40);
    }
    // The whole path: the folder, one separator and the relative path.
    std::string deep;
    for (int i = 0; i < 2045; ++i) deep += "a/";
    EXPECT_EQ(vk::files::pathLengthProblem("/w", deep + "bc", PathStyle::Posix), std::nullopt);  // 2 + 1 + 4092
    EXPECT_EQ(vk::files::pathLengthProblem("/w", deep + "bcd", PathStyle::Posix).value_or("(fits)"),
              "makes a path of 4096 bytes, longer than the 4095 this system allows");
    for (int i = 0; i < 16500; ++i) deep += "a/";
    EXPECT_EQ(vk::files::pathLengthProblem("C:\\w", deep, PathStyle::Windows).value_or("(fits)"),
              "makes a path of " + std::to_string(4 + 1 + deep.size()) + " characters, longer than the 32767 Windows allows");
}

TEST(WindowsNames, ResolvesPathsAsWindowsDoes) {
    const std::map<std::string, std::string> env = {{"=D:", "D:\\data\\current"}, {"=E:", "not a folder"}};
    const auto getenv = [&](const std::string& name) {
        const auto it = env.find(name);
        return it == env.end() ? std::string() : it->second;
    };
    struct Case {
        const char* path;
        const char* workingDir;
        std::optional<std::string> want;
    } cases[] = {
        {"bot", "C:\\work", "C:\\work\\bot"},
        {"./out/../bot/", "C:\\work", "C:\\work\\bot"},
        {"a/b\\c", "C:\\work", "C:\\work\\a\\b\\c"},
        {"C:\\other\\bot", "Z:\\work", "C:\\other\\bot"},
        {"c:/other/./bot", "Z:\\work", "c:\\other\\bot"},
        {"\\\\server\\share\\bot", "C:\\work", "\\\\server\\share\\bot"},
        // Rooted without a drive: the working directory's drive or share.
        {"\\proj", "C:\\work\\deep", "C:\\proj"},
        {"/proj/x", "\\\\srv\\team\\work", "\\\\srv\\team\\proj\\x"},
        // A drive without a folder: that drive's current folder.
        {"C:foo", "C:\\work", "C:\\work\\foo"},
        {"c:foo\\..\\bar", "C:\\work", "C:\\work\\bar"},
        {"D:foo", "C:\\work", "D:\\data\\current\\foo"},
        {"d:", "C:\\work", "D:\\data\\current"},
        {"E:foo", "C:\\work", "E:\\foo"},  // an unusable folder: the root
        {"F:foo", "C:\\work", "F:\\foo"},
        {"F:foo", "", "F:\\foo"},
        // Nothing to go on.
        {"bot", "", std::nullopt},
        {"\\proj", "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(windowsAbsolutePath(c.path, c.workingDir, getenv), c.want) << c.path << " in " << c.workingDir;
    }
    EXPECT_EQ(windowsAbsolutePath("D:foo", "C:\\work", {}), "D:\\foo");
}

}  // namespace
