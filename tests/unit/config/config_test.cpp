/*
 * Checks how the configuration record is located, read, merged with variables, validated and
 * saved, and how the shared file reader treats odd files. The fixture gives each test a temporary
 * tree and a map of variables; env() hands that map to the code under test, so HOME points into
 * the tree. Most tests prepare the disk, call Load, Save or readFile, and then compare the
 * returned value, the exact error text and what is left on disk. Cases that might block, or that
 * need another user's rights, run in a child process that reports back by text or exit status.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/config.h"
#include "files/atomic_file.h"
#include "support/hostile_files.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using vk::config::Config;

namespace {

// The framework builds a new object for each test, so neither the variables nor the temporary tree
// carry over from one test to the next.
class ConfigTest : public ::testing::Test {
protected:
    // Only the home folder is made here. The configuration folder is left out on purpose: several
    // tests check that a call did not create it.
    void SetUp() override {
        vars["HOME"] = root + "/home";
        fs::create_directories(root + "/home");
    }

    // The lambda holds this and looks in vars at call time, so it sees later changes to the map
    // and must not outlive the fixture. A name that is not in the map gives an empty string, which
    // means the code under test cannot tell an unset variable from an empty one.
    vk::GetEnv env() const {
        return [this](const std::string& name) {
            auto it = vars.find(name);
            return it == vars.end() ? std::string() : it->second;
        };
    }
    // Built from root and not from the HOME variable, so a test that points HOME elsewhere has to
    // spell out the expected path itself.
    std::string dir() const { return root + "/home/.velkarion"; }
    std::string file() const { return dir() + "/config.json"; }

    // Replaces earlier contents. The unnamed stream is destroyed at the end of the statement,
    // which flushes and closes the file before the caller goes on to load it.
    void writeConfig(const std::string& text) const {
        fs::create_directories(dir());
        std::ofstream(file(), std::ios::binary) << text;
    }
    // A file that cannot be opened reads as an empty string, so comparing with "" would not prove
    // that the file exists.
    static std::string slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Follows links, so for a linked file this is the target's mode. The mask 07777 keeps the
    // set-id and sticky bits, so a stray one makes a comparison with 0600 or 0700 fail. A failed
    // stat is reported and gives 0.
    static unsigned modeOf(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }

    // Must stay above root: members are initialized in the order of declaration, and root takes
    // its value from tmp.
    vk::testing::TempDir tmp{"vk-config"};
    std::string root = tmp.path();
    std::map<std::string, std::string> vars;
};

// The masked text is as long as the key, one star for each hidden byte. Up to 8 bytes everything
// is hidden, since showing 4 + 4 would reveal the whole key; at 9 bytes one star is left in the
// middle, and the 22-byte key shows 8 bytes around 14 stars.
TEST(ConfigMask, ShowsFourBytesAtEachEndOnlyForLongKeys) {
    struct Case {
        std::string key, masked;
    };
    for (const Case& c : std::vector<Case>{
             {"", ""},
             {"k", "*"},
             {"12345678", "********"},
             {"abcd5wxyz", "abcd*wxyz"},
             {"abcd1234wxyz", "abcd****wxyz"},
             {"vk_ws_0123456789abcdef", "vk_w**************cdef"},
         }) {
        EXPECT_EQ(vk::config::maskAPIKey(c.key), c.masked) << c.key;
    }
}

// Blanks and case follow Unicode and not just ASCII: the no-break space U+00A0 and the ideographic
// space U+3000 are trimmed like a tab. A value that is empty after trimming means "external".
TEST(ConfigAssistantMode, NormalizesCaseAndBlanks) {
    struct Case {
        std::string in, out;
    };
    for (const Case& c : std::vector<Case>{
             {"", "external"},
             {" \t\n", "external"},
             {"off", "off"},
             {"OFF", "off"},
             {"\tExternal\n", "external"},
             {"  VelKarion  ", "velkarion"},
             {"\u00a0velkarion\u3000", "velkarion"},
             {"VEL\u212aARION", "velkarion"},  // Kelvin sign lowers to k
         }) {
        auto mode = vk::config::NormalizeAssistantMode(c.in);
        // An ASSERT leaves the test at the first bad row, so *mode below is reached only when
        // there is a value.
        ASSERT_TRUE(mode.has_value()) << c.in << ": " << mode.error().message;
        EXPECT_EQ(*mode, c.out) << c.in;
    }
}

// The message quotes the value before trimming and lowering, with control characters escaped: the
// tab in " On\t" appears as a backslash and a t, because the expected text is a raw string. The
// row "velkarion2" shows that the whole word has to match, not just its start.
TEST(ConfigAssistantMode, RejectsOtherWordsQuotingTheValueAsGiven) {
    struct Case {
        std::string in, message;
    };
    for (const Case& c : std::vector<Case>{
             {"on", R"(invalid assistant-mode "on"; valid values: external, velkarion, off)"},
             {" On\t", R"(invalid assistant-mode " On\t"; valid values: external, velkarion, off)"},
             {"velkarion2", R"(invalid assistant-mode "velkarion2"; valid values: external, velkarion, off)"},
         }) {
        auto mode = vk::config::NormalizeAssistantMode(c.in);
        ASSERT_FALSE(mode.has_value()) << c.in;
        EXPECT_EQ(mode.error().message, c.message);
    }
}

TEST_F(ConfigTest, LocationsFollowHome) {
    // The trailing slash must not show up as a double slash in the results.
    vars["HOME"] = root + "/home/";
    EXPECT_EQ(vk::config::configDir(env()).value(), dir());
    EXPECT_EQ(vk::config::configPath(env()).value(), file());

    // From here the lookup gives an empty string for HOME. Load and Save pass the message on
    // unchanged, while resolvedAssistantMode puts its own prefix before it.
    vars.erase("HOME");
    const std::string noHome = "failed to get home directory: $HOME is not defined";
    EXPECT_EQ(vk::config::configPath(env()).error().message, noHome);
    EXPECT_EQ(vk::config::Load(env()).error().message, noHome);
    EXPECT_EQ(vk::config::resolvedAssistantMode(env()).error().message, "failed to load config: " + noHome);
    // A real record is passed so that the error comes from the missing home and not from the check
    // for a null record.
    Config c;
    EXPECT_EQ(vk::config::Save(env(), &c).error().message, noHome);
}

// A missing file is no error: the caller gets a full record of defaults. Reading must also leave
// the disk alone, which the last check covers by looking for the folder.
TEST_F(ConfigTest, LoadWithoutFileGivesDefaultsAndCreatesNothing) {
    auto c = vk::config::Load(env());
    ASSERT_TRUE(c.has_value()) << c.error().message;
    EXPECT_EQ(c->Endpoint, "http://127.0.0.1:8092");
    EXPECT_EQ(c->APIKey, "");
    EXPECT_EQ(c->Namespace, "default");
    EXPECT_EQ(c->AssistantMode, "external");
    EXPECT_FALSE(fs::exists(dir()));
}

// An absent key, a null and an empty string all lead to the default, and so does a file holding
// just null. Keys match without regard to case, unknown keys are skipped, and the mode is
// normalized, so " Velkarion " loads as "velkarion". The API key has no default and stays empty.
TEST_F(ConfigTest, LoadReadsFileAndFillsEmptyFieldsWithDefaults) {
    struct Case {
        std::string file;
        // Filled by position: endpoint, API key, namespace, assistant mode. Reordering the fields
        // of Config would silently change what these rows mean.
        Config want;
    };
    for (const Case& c : std::vector<Case>{
             {R"({"endpoint":"https://api.example"})", {"https://api.example", "", "default", "external"}},
             {R"({"ENDPOINT":"https://a","Api_Key":"k1","NameSpace":"ns","assistant_MODE":" Velkarion ","extra":[1,{}]})",
              {"https://a", "k1", "ns", "velkarion"}},
             {R"({"endpoint":"","api_key":null,"namespace":null,"assistant_mode":""})",
              {"http://127.0.0.1:8092", "", "default", "external"}},
             {"null", {"http://127.0.0.1:8092", "", "default", "external"}},
             {"{}", {"http://127.0.0.1:8092", "", "default", "external"}},
         }) {
        writeConfig(c.file);
        auto got = vk::config::Load(env());
        ASSERT_TRUE(got.has_value()) << c.file << ": " << got.error().message;
        EXPECT_EQ(got->Endpoint, c.want.Endpoint) << c.file;
        EXPECT_EQ(got->APIKey, c.want.APIKey) << c.file;
        EXPECT_EQ(got->Namespace, c.want.Namespace) << c.file;
        EXPECT_EQ(got->AssistantMode, c.want.AssistantMode) << c.file;
    }
}

// The file sets all four fields to values that differ from both the defaults and the variables, so
// each result shows its source. The API key variable is present but empty and therefore does not
// override "filekey". The mode from the environment is normalized just like one from the file.
TEST_F(ConfigTest, EnvironmentOverridesFileWhenNotEmpty) {
    writeConfig(R"({"endpoint":"https://file","api_key":"filekey","namespace":"filens","assistant_mode":"off"})");
    vars["VELKARION_ENDPOINT"] = "https://env";
    vars["VELKARION_API_KEY"] = "";
    vars["VELKARION_NAMESPACE"] = "team-a";
    vars["VELKARION_ASSISTANT_MODE"] = " VELKARION";
    auto c = vk::config::Load(env());
    ASSERT_TRUE(c.has_value()) << c.error().message;
    EXPECT_EQ(c->Endpoint, "https://env");
    EXPECT_EQ(c->APIKey, "filekey");
    EXPECT_EQ(c->Namespace, "team-a");
    EXPECT_EQ(c->AssistantMode, "velkarion");
    EXPECT_EQ(vk::config::resolvedAssistantMode(env()).value(), "velkarion");

    vk::config::applyEnvOverrides(env(), nullptr);  // an absent record is left alone
}

TEST_F(ConfigTest, LoadFailsOnBadFileOrMode) {
    struct Case {
        std::string file;
        std::map<std::string, std::string> env;
        std::string message;  // exact, or a prefix when it ends in ": "
    };
    const std::string parse = "failed to parse config file: ";
    // The row with the trailing comma gives only the common prefix, so that the parser's wording
    // for this error is not fixed here. The other rows compare the full text, including which
    // field had the wrong JSON type.
    for (const Case& c : std::vector<Case>{
             {"", {}, parse + "unexpected end of JSON input"},
             {"xyz", {}, parse + "invalid character 'x' looking for beginning of value"},
             {R"({"endpoint":"a",})", {}, parse},
             {R"({"endpoint":8092})", {},
              parse + "json: cannot unmarshal number into Go struct field Config.endpoint of type string"},
             {R"({"namespace":["a"]})", {},
              parse + "json: cannot unmarshal array into Go struct field Config.namespace of type string"},
             {R"(["endpoint"])", {}, parse + "json: cannot unmarshal array into Go value of type config.Config"},
             {R"({"assistant_mode":"on"})", {},
              R"(invalid assistant-mode "on"; valid values: external, velkarion, off)"},
             {"{}", {{"VELKARION_ASSISTANT_MODE", "shell"}},
              R"(invalid assistant-mode "shell"; valid values: external, velkarion, off)"},
         }) {
        writeConfig(c.file);
        for (const auto& [k, v] : c.env) vars[k] = v;
        auto got = vk::config::Load(env());
        // Erased right after the call, so that the variable of one row cannot decide the result of
        // the next.
        for (const auto& [k, v] : c.env) vars.erase(k);
        ASSERT_FALSE(got.has_value()) << c.file;
        if (c.message.ends_with(": ")) {
            EXPECT_TRUE(got.error().message.starts_with(c.message)) << got.error().message;
            // Without this check a bare prefix with no cause after it would pass.
            EXPECT_GT(got.error().message.size(), c.message.size()) << "cause missing";
        } else {
            EXPECT_EQ(got.error().message, c.message) << c.file;
        }
    }
    // A document cut short gives the same cause as an empty file. Through resolvedAssistantMode
    // the message carries two prefixes, the outer one for loading and the inner one for parsing.
    writeConfig("{");
    EXPECT_EQ(vk::config::resolvedAssistantMode(env()).error().message,
              "failed to load config: failed to parse config file: unexpected end of JSON input");
}

TEST_F(ConfigTest, LoadReportsUnreadableFile) {
    // A directory stands where the file should be. The message says "read" and not "open", so the
    // failure is reported for the reading step.
    fs::create_directories(file());
    EXPECT_EQ(vk::config::Load(env()).error().message,
              "failed to read config file: read " + file() + ": is a directory");

    // Now a parent of the path is a regular file. This has to be an error: if it counted as a
    // missing file, Load would quietly return defaults.
    fs::remove_all(root + "/home");
    std::ofstream(root + "/home") << "a file, not a directory";
    EXPECT_EQ(vk::config::Load(env()).error().message,
              "failed to read config file: open " + file() + ": not a directory");
}

TEST_F(ConfigTest, SaveWritesIndentedFileWithPrivateModes) {
    // None of deep, er and home exists yet, so Save has to create the whole chain, not just the
    // last folder.
    vars["HOME"] = root + "/deep/er/home";
    Config c{"https://x.example/<a>&b", "key\"1", "", " Off "};
    ASSERT_TRUE(vk::config::Save(env(), &c).has_value());
    // Save takes a pointer because it writes the normalized mode back: the caller's " Off " has
    // become "off".
    EXPECT_EQ(c.AssistantMode, "off");

    const std::string path = root + "/deep/er/home/.velkarion/config.json";
    EXPECT_EQ(slurp(path),
              "{\n"
              "  \"endpoint\": \"https://x.example/\\u003ca\\u003e\\u0026b\",\n"
              "  \"api_key\": \"key\\\"1\",\n"
              "  \"namespace\": \"\",\n"
              "  \"assistant_mode\": \"off\"\n"
              "}");
    EXPECT_EQ(modeOf(root + "/deep/er/home/.velkarion"), 0700u);
    EXPECT_EQ(modeOf(path), 0600u);

    // The escapes read back as the original characters. The namespace does not come back empty: it
    // was saved as "" and Load fills in "default".
    auto back = vk::config::Load(env());
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(back->Endpoint, "https://x.example/<a>&b");
    EXPECT_EQ(back->APIKey, "key\"1");
    EXPECT_EQ(back->Namespace, "default");
    EXPECT_EQ(back->AssistantMode, "off");
}

TEST_F(ConfigTest, SaveReplacesContentsButKeepsExistingModes) {
    writeConfig(R"({"endpoint":"https://old","api_key":"a much longer old key than the new one"})");
    // Set with chmod, which the umask does not affect, to modes that differ from the 0700 and 0600
    // given to new entries. If Save applied those to existing entries, the checks below would
    // fail.
    chmod(dir().c_str(), 0750);
    chmod(file().c_str(), 0640);
    Config c{"https://new", "k", "ns", "velkarion"};
    ASSERT_TRUE(vk::config::Save(env(), &c).has_value());
    EXPECT_EQ(slurp(file()),
              "{\n  \"endpoint\": \"https://new\",\n  \"api_key\": \"k\",\n  \"namespace\": \"ns\",\n"
              "  \"assistant_mode\": \"velkarion\"\n}");
    EXPECT_EQ(modeOf(dir()), 0750u);
    EXPECT_EQ(modeOf(file()), 0640u);
    // Counts the entries of the folder: only config.json may be there once Save has returned.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), 1) << "temporary file left";
}

// Both refusals have to come before any change on disk, so even the configuration folder must not
// exist afterwards.
TEST_F(ConfigTest, SaveRejectsMissingRecordAndBadModeWithoutWriting) {
    EXPECT_EQ(vk::config::Save(env(), nullptr).error().message, "config is required");
    Config c{"e", "k", "n", "auto"};
    EXPECT_EQ(vk::config::Save(env(), &c).error().message,
              R"(invalid assistant-mode "auto"; valid values: external, velkarion, off)");
    EXPECT_FALSE(fs::exists(dir()));
}

TEST_F(ConfigTest, SaveReportsDirectoryAndWriteFailures) {
    Config c{"e", "k", "n", "off"};

    // A regular file stands in the middle of the path. The error names root/file.txt, the first
    // element that cannot serve as a folder, and not the full path that was asked for.
    std::ofstream(root + "/file.txt") << "x";
    vars["HOME"] = root + "/file.txt/home";
    EXPECT_EQ(vk::config::Save(env(), &c).error().message,
              "failed to create config directory: mkdir " + root + "/file.txt: not a directory");

    vars["HOME"] = root + "/home";
    // A dangling link occupies the folder's name: nothing is behind it, yet mkdir finds the name
    // taken and reports "file exists".
    fs::create_symlink(root + "/missing/dir", dir());
    EXPECT_EQ(vk::config::Save(env(), &c).error().message,
              "failed to create config directory: mkdir " + dir() + ": file exists");
    // Removes the link itself, which frees the name for the next step. Each step here has to undo
    // its own obstacle, or the following one would fail for the old reason.
    fs::remove(dir());

    fs::create_directories(file());
    EXPECT_EQ(vk::config::Save(env(), &c).error().message,
              "failed to write config file: open " + file() + ": is a directory");
    fs::remove(file());

    // The link's target lies in a folder that does not exist, so no file can be made there. The
    // error names the link, and the link must survive: replacing it with a regular file would hide
    // the problem and cut the user's link.
    fs::create_symlink(root + "/missing/config.json", file());
    EXPECT_EQ(vk::config::Save(env(), &c).error().message,
              "failed to write config file: open " + file() + ": no such file or directory");
    EXPECT_TRUE(fs::is_symlink(file()));
}

TEST_F(ConfigTest, SaveWritesThroughSymbolicLink) {
    fs::create_directories(dir());
    std::ofstream(root + "/real.json") << "{}";
    // A relative target is resolved from the folder of the link, here root/home/.velkarion, so two
    // steps up lead to root/real.json whatever the current directory is.
    fs::create_symlink("../../real.json", file());
    Config c{"https://linked", "", "ns", "off"};
    ASSERT_TRUE(vk::config::Save(env(), &c).has_value());
    // Both checks are needed: a plain rename onto the configuration's path would leave the new
    // text in place of the link and the target unchanged.
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_NE(slurp(root + "/real.json").find("https://linked"), std::string::npos);
}

// Only a regular file is replaced, also behind the configuration's link: a
// pipe (held open here, so that a write into it would be seen), /dev/null
// or a socket is named with its kind and left as it was, and no temporary
// file is left beside it.
TEST_F(ConfigTest, SaveNeverReplacesWhatIsNotARegularFile) {
    struct Case {
        std::string name, target, kind;  // target: what the link names, or "" for the entry itself
    };
    const std::vector<Case> cases{
        {"a named pipe", "", "named pipe"},
        {"a link to a named pipe", root + "/pipe", "named pipe"},
        {"a link to /dev/null", "/dev/null", "character device"},
        {"a socket", "", "socket"},
    };
    Config c{"https://new", "k", "ns", "off"};
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Every row starts from an empty folder. remove_all deletes a link without following it,
        // so /dev/null is not touched by this; the pipe lies outside the folder and has to be
        // removed separately.
        fs::remove_all(dir());
        fs::remove(root + "/pipe");
        fs::create_directories(dir());
        // Declared inside the loop so that a pipe held for one row is gone before the next row
        // clears the tree. Rows without a pipe leave it empty.
        std::optional<vk::testing::HeldPipe> pipe;
        if (entry.kind == "named pipe") pipe.emplace(entry.target.empty() ? file() : entry.target);
        if (entry.kind == "socket") {
            ASSERT_TRUE(vk::testing::makeSocket(file()));
        }
        if (!entry.target.empty()) fs::create_symlink(entry.target, file());
        if (pipe) {
            ASSERT_TRUE(pipe->held());
        }
        const std::string target = entry.target.empty() ? file() : entry.target;
        // Taken for the link and for its target, since a faulty replacement could hit either one.
        // In rows without a link both are the same entry.
        const std::string fileBefore = vk::testing::entryIdentity(file()), targetBefore = vk::testing::entryIdentity(target);

        auto saved = vk::config::Save(env(), &c);
        ASSERT_FALSE(saved.has_value());
        EXPECT_EQ(saved.error().message,
                  "failed to write config file: refusing to replace " + file() + ": not a regular file (" + entry.kind + ")");
        EXPECT_EQ(vk::testing::entryIdentity(file()), fileBefore);
        EXPECT_EQ(vk::testing::entryIdentity(target), targetBefore);
        if (pipe) {
            // Comparing identities would not show bytes written into the pipe, so its contents are
            // checked too.
            EXPECT_EQ(pipe->take(), "");
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), 1) << "temporary file left";
        // A temporary file might also be made beside the link's target. In this row root holds
        // exactly two entries, home and pipe; the /dev/null row has no target in root and is left
        // out.
        if (!entry.target.empty() && entry.target != "/dev/null") {
            EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 2) << "temporary file left";
        }
    }
}

// A write that fails half way (the file-size limit stops it) leaves the old
// file whole and no temporary file behind.
TEST_F(ConfigTest, FailedWriteLeavesOldFileIntact) {
    // The old text has 26 bytes and fits under the 40-byte limit set below, while the new endpoint
    // alone is longer than that, so the write starts and is then stopped.
    const std::string old = R"({"endpoint":"https://old"})";
    writeConfig(old);
    Config c{"https://a-new-endpoint-long-enough-to-pass-the-limit.example", "key", "ns", "off"};

    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Passing the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with "file too large" instead, which is the error Save has to report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. An unprivileged process may raise it again up to the hard
    // limit, but could not undo a lowered hard limit.
    small.rlim_cur = 40;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto result = vk::config::Save(env(), &c);
    // Restored before any check: a failing ASSERT returns at once, and the limit would then stay
    // in force for the test report and all later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "failed to write config file: write " + file() + ": file too large");
    EXPECT_EQ(slurp(file()), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), 1) << "temporary file left";
}

// Runs body in a child process as the unprivileged user "nobody" (when the
// tests run as root); the child's exit status is the result.
int asNobody(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        // The group has to change first, because after setuid the process no longer has the right
        // to change it. Status 99 means that dropping the rights failed, so body must not return
        // it for a result of its own.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
        // _exit skips the exit handlers and the buffered output copied from the parent, which
        // would otherwise run or be printed twice.
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // 98 stands for a child that did not exit by itself, for example one ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

// The atomic replacement keeps the rules of writing in place: a file the
// caller may not write is refused, and a file of another owner stays theirs.
TEST_F(ConfigTest, SaveKeepsPermissionsAndOwnership) {
    writeConfig(R"({"endpoint":"https://old"})");
    // Mode 0400: even the owner may not write. Replacing a file by rename needs rights on the
    // folder only, so Save has to test the file itself to refuse here.
    fs::permissions(file(), fs::perms::owner_read);
    Config c{"https://new", "", "ns", "off"};
    const std::string readOnlyMessage = "failed to write config file: open " + file() + ": permission denied";
    if (geteuid() != 0) {
        auto refused = vk::config::Save(env(), &c);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().message, readOnlyMessage);
    } else {
        // Root may write anything; the rule is tested as another user.
        ASSERT_EQ(chown(root.c_str(), 65534, 65534), 0);
        // The iterator does not yield root, which is why it is changed on its own above. With the
        // whole tree owned by the other user, the file's mode is the only thing left that can
        // refuse the save. lchown changes a link itself and not its target.
        for (const auto& entry : fs::recursive_directory_iterator(root))
            ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
        // A failed expectation inside the child would not count in this process, so the comparison
        // is reduced to exit status 0 or 1.
        EXPECT_EQ(asNobody([&] {
                      auto refused = vk::config::Save(env(), &c);
                      return !refused && refused.error().message == readOnlyMessage ? 0 : 1;
                  }),
                  0);
        EXPECT_EQ(slurp(file()), R"({"endpoint":"https://old"})");

        // Root saving a user's file leaves it the user's.
        fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write);
        // A file newly made by root belongs to root, so the replacement has to be handed to the
        // old owner and group; otherwise the user could no longer read their own configuration.
        ASSERT_TRUE(vk::config::Save(env(), &c).has_value());
        struct stat st {};
        ASSERT_EQ(stat(file().c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), 1) << "temporary file left";
}

// The update lock clears the temporary files of killed writers, and only
// those.
TEST_F(ConfigTest, LockForUpdateClearsWhatKilledWritersLeft) {
    fs::create_directories(dir());
    // Only the first of these names is a leftover of this configuration. The second belongs to
    // another file, and the third has the right prefix but nothing after it; both have to stay.
    std::ofstream(dir() + "/.config.json.tmp-12ab") << R"({"api_key":"secret"})";
    std::ofstream(dir() + "/.other.json.tmp-12ab") << "keep";
    std::ofstream(dir() + "/.config.json.tmp-") << "keep";
    {
        // The inner block sets the lifetime of the lock: it is held for the checks inside and
        // released at the closing brace.
        auto lock = vk::config::LockForUpdate(env());
        ASSERT_TRUE(lock.has_value()) << lock.error().message;
        EXPECT_FALSE(fs::exists(dir() + "/.config.json.tmp-12ab"));
        EXPECT_TRUE(fs::exists(dir() + "/.other.json.tmp-12ab"));
        EXPECT_TRUE(fs::exists(dir() + "/.config.json.tmp-"));
        struct stat st {};
        ASSERT_EQ(stat((dir() + "/config.json.lock").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // Another writer (another open of the lock file) has to wait.
        const int other = open((dir() + "/config.json.lock").c_str(), O_RDONLY);
        ASSERT_GE(other, 0);
        // flock locks belong to an open file and not to the process, so a second open conflicts
        // even here. LOCK_NB turns the wait into an EWOULDBLOCK error; without it the test would
        // wait for itself forever.
        EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(errno, EWOULDBLOCK);
        close(other);
    }
    // Opened without O_CREAT, so this also shows that the lock file remains on disk after the
    // release.
    const int fd = open((dir() + "/config.json.lock").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << "released when the lock goes away";
    close(fd);
}

TEST_F(ConfigTest, ReadFileReportsMissingAndDirectories) {
    bool notFound = false;
    auto missing = vk::files::readFile(root + "/nope", &notFound);
    EXPECT_TRUE(notFound);
    EXPECT_EQ(missing.error().message, "open " + root + "/nope: no such file or directory");

    // notFound is still true from the call before, so this also checks that readFile clears it for
    // a path that exists.
    auto directory = vk::files::readFile(root, &notFound);
    EXPECT_FALSE(notFound);
    EXPECT_EQ(directory.error().message, "read " + root + ": is a directory");

    // 307,200 equal bytes and a different ending, so that a read cut off after some block, or one
    // that lost the tail, shows in the comparison.
    std::string big(300 * 1024, 'z');
    big += "end";
    std::ofstream(root + "/big", std::ios::binary) << big;
    EXPECT_EQ(vk::files::readFile(root + "/big").value(), big);
}

// Every file read by name goes through readFile: only a regular file is
// read, as the opened handle shows it, and never more than the limit. A
// pipe or a device is refused at once (a reader that blocked or read on
// would be stopped by the child's alarm and fail the case).
TEST_F(ConfigTest, ReadFileRefusesWhatIsNotARegularFile) {
    ASSERT_TRUE(vk::testing::makePipe(root + "/fifo"));
    ASSERT_TRUE(vk::testing::makeSocket(root + "/sock"));
    fs::create_symlink(root + "/fifo", root + "/fifo-link");
    fs::create_symlink("/dev/zero", root + "/zero-link");
    std::ofstream(root + "/ten") << "0123456789";
    std::ofstream(root + "/eleven") << "0123456789A";
    struct Case {
        std::string name, path;
        size_t limit;  // 0: the limit of the process's VELKARION_MAX_BODY_BYTES
        std::string setting, want;
    };
    const std::string limitNote = " bytes (the limit is set by VELKARION_MAX_BODY_BYTES)";
    // Ten bytes against a limit of 10 pass and eleven fail, so the limit itself is allowed. "10k"
    // is not taken as 10, or the eleven bytes would be refused. The last row reads the process
    // name from /proc, so it depends on the test program being called unit_tests.
    const std::vector<Case> cases{
        {"a named pipe nobody writes to", root + "/fifo", 0, "", "error: read " + root + "/fifo: not a regular file (named pipe)"},
        {"a link to it", root + "/fifo-link", 0, "", "error: read " + root + "/fifo-link: not a regular file (named pipe)"},
        {"/dev/zero", "/dev/zero", 0, "", "error: read /dev/zero: not a regular file (character device)"},
        {"a link to /dev/zero", root + "/zero-link", 0, "", "error: read " + root + "/zero-link: not a regular file (character device)"},
        {"/dev/null", "/dev/null", 0, "", "error: read /dev/null: not a regular file (character device)"},
        {"a socket", root + "/sock", 0, "", "error: read " + root + "/sock: not a regular file (socket)"},
        {"a file at the limit", root + "/ten", 10, "", "read 0123456789"},
        {"a file over the limit", root + "/eleven", 10, "", "error: read " + root + "/eleven: file exceeds 10" + limitNote},
        {"the limit from the setting", root + "/eleven", 0, "10", "error: read " + root + "/eleven: file exceeds 10" + limitNote},
        {"a setting that is no count keeps the default", root + "/eleven", 0, "10k", "read 0123456789A"},
        {"a file that reports no size is read whole", "/proc/self/comm", 0, "", "read unit_tests\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = vk::testing::runInChild([&c] {
            // Set in the child only, so the setting does not reach the parent or the following
            // rows.
            if (!c.setting.empty()) setenv("VELKARION_MAX_BODY_BYTES", c.setting.c_str(), 1);
            // Starts as true so that readFile has to clear it: a refused pipe or device exists and
            // must not be reported as missing.
            bool notFound = true;
            // A limit of 0 picks the call without a limit argument, which is how the rows reach
            // the process's setting or the default.
            auto read = c.limit ? vk::files::readFile(c.path, c.limit, &notFound) : vk::files::readFile(c.path, &notFound);
            if (notFound) return std::string("not found");
            return read ? "read " + *read : "error: " + read.error().message;
        });
        EXPECT_TRUE(got.finished) << "the read did not end by itself";
        EXPECT_EQ(got.text, c.want);
    }
    // A pipe's writer may come later: the refusal did not wait for it, nor
    // take what it wrote.
    const int writer = open((root + "/fifo").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, "x", 1), 1);
    EXPECT_EQ(vk::files::readFile(root + "/fifo").error().message,
              "read " + root + "/fifo: not a regular file (named pipe)");
    char back = 0;
    // The byte is still there after the refused read.
    EXPECT_EQ(read(writer, &back, 1), 1);
    close(writer);
}

// A link to nothing counts as a missing file, although the link itself exists. The message names
// the path that was asked for, not the link's target.
TEST_F(ConfigTest, ReadFileThroughADanglingLinkIsAMissingFile) {
    fs::create_symlink(root + "/nowhere", root + "/dangling");
    bool notFound = false;
    auto read = vk::files::readFile(root + "/dangling", &notFound);
    EXPECT_TRUE(notFound);
    EXPECT_EQ(read.error().message, "open " + root + "/dangling: no such file or directory");
}

// The configuration is read by the same reader; a linked configuration is
// still read (and written) through its link.
TEST_F(ConfigTest, LoadRefusesAConfigurationThatIsNotARegularFile) {
    fs::create_directories(dir());
    ASSERT_TRUE(vk::testing::makePipe(file()));
    // Run in a child so that a Load that waited for a writer to the pipe would not hang the whole
    // test run.
    const auto got = vk::testing::runInChild([this] {
        auto loaded = vk::config::Load(env());
        return loaded ? std::string("loaded") : loaded.error().message;
    });
    EXPECT_TRUE(got.finished);
    EXPECT_EQ(got.text, "failed to read config file: read " + file() + ": not a regular file (named pipe)");

    fs::remove(file());
    std::ofstream(root + "/real.json") << R"({"namespace":"linked"})";
    fs::create_symlink(root + "/real.json", file());
    EXPECT_EQ(vk::config::Load(env()).value().Namespace, "linked");
}

}  // namespace
