// The project's session files: the state file's format and how it loads,
// the memory file's layout, and what saving and resetting leave on disk.
// Records in the tables name only the fields a case is about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <fstream>
#include <sstream>

#include "commands/copilot/project_state.h"
#include "format/timestamp.h"
#include "support/hostile_files.h"
#include "support/temp_dir.h"

namespace vk::commands::copilot {
namespace {

namespace fs = std::filesystem;

// Pins down the project session files at two levels. The path, JSON and memory layout functions
// are compared with exact text, without touching the disk. The ProjectFiles fixture then gives
// each test a folder of its own, where an entry is planted if the case needs one, a load, save or
// reset runs, and the error message and the folder's contents are compared. Expected times come
// from this helper: text that does not parse as RFC 3339 is recorded as a failure and gives a zero
// time, so the calling test still reaches its own comparisons.
format::Timestamp at(std::string_view text) {
    auto t = format::parseRFC3339(text);
    EXPECT_TRUE(t.has_value()) << text;
    return t.value_or(format::Timestamp{});
}

// The project path is trimmed and normalized before the folder name is added: " /work//app " loses
// its outer blanks and the doubled slash and gives /work/app/.velkarion. A blank project gives the
// relative .velkarion, which means the current directory.
TEST(ProjectStatePaths, DataDirectoryBesideTheProject) {
    struct Case {
        std::string project, dir;
    };
    for (const auto& c : std::vector<Case>{
             {"/work/app", "/work/app/.velkarion"},
             {"/work/app/", "/work/app/.velkarion"},
             {" /work//app ", "/work/app/.velkarion"},
             {"", ".velkarion"},
             {" \t", ".velkarion"},
             {"rel/./x", "rel/x/.velkarion"},
         }) {
        EXPECT_EQ(projectDataDir(c.project), c.dir) << c.project;
        // Both file paths are built from the row's folder, so they have to normalize the project
        // in the same way as projectDataDir.
        EXPECT_EQ(projectStatePath(c.project), c.dir + "/state.json") << c.project;
        EXPECT_EQ(projectMemoryPath(c.project), c.dir + "/memory.md") << c.project;
    }
}

// The text is compared byte for byte, including the two-space indentation, the order of the keys
// and the missing newline at the end. The time is the one field written even when it is zero; the
// others disappear when empty.
TEST(ProjectStateFormat, EncodesIndentedWithEmptyFieldsLeftOut) {
    struct Case {
        std::string name;
        ProjectState state;
        std::string text;
    };
    const std::vector<Case> cases{
        {"nothing but the zero time", {}, "{\n  \"updated_at\": \"0001-01-01T00:00:00Z\"\n}"},
        {"an empty pending list is left out like an absent one",
         {.SessionID = "", .LastPrompt = "", .LastResponse = "", .PendingActionIDs = {},
          .UpdatedAt = at("2026-03-01T10:00:00Z")},
         "{\n  \"updated_at\": \"2026-03-01T10:00:00Z\"\n}"},
        {"every field, fraction digits as needed, HTML characters escaped",
         {.SessionID = "s-1",
          .LastPrompt = "delete <tool> & \"go\"",
          .LastResponse = "line one\nline two é",
          .PendingActionIDs = {"a", "b"},
          .UpdatedAt = at("2026-03-01T10:00:00.250Z")},
         "{\n"
         "  \"session_id\": \"s-1\",\n"
         "  \"last_prompt\": \"delete \\u003ctool\\u003e \\u0026 \\\"go\\\"\",\n"
         "  \"last_response\": \"line one\\nline two é\",\n"
         "  \"pending_action_ids\": [\n"
         "    \"a\",\n"
         "    \"b\"\n"
         "  ],\n"
         "  \"updated_at\": \"2026-03-01T10:00:00.25Z\"\n"
         "}"},
        {"nanoseconds kept", {.UpdatedAt = at("2026-03-01T10:00:00.000000001Z")},
         "{\n  \"updated_at\": \"2026-03-01T10:00:00.000000001Z\"\n}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encodeProjectState(c.state), c.text);
        // What is written reads back the same.
        auto back = decodeProjectState(c.text);
        // The check has to end the test, because the next line dereferences the result, which is
        // not allowed when it holds an error.
        ASSERT_TRUE(back.has_value()) << back.error().message;
        // Encoding the decoded state again compares every written field at once: a field that
        // decoding lost would be missing from this second text.
        EXPECT_EQ(encodeProjectState(*back), c.text);
    }
}

// Decoding ignores unknown keys, takes null as "leave the field empty" and fills in nothing for
// absent keys. Values of the wrong type are errors.
TEST(ProjectStateFormat, DecodesLenientlyAndNamesBadInput) {
    auto only = decodeProjectState(R"({"updated_at":"2026-03-01T12:00:00+02:00","extra":[1],"session_id":null})");
    ASSERT_TRUE(only.has_value());
    EXPECT_EQ(only->SessionID, "");
    EXPECT_TRUE(only->PendingActionIDs.empty());
    // The offset of the time is kept: 12:00 at +02:00 comes back as it was written and is not
    // converted to 10:00 in UTC.
    EXPECT_EQ(format::formatRFC3339(only->UpdatedAt), "2026-03-01T12:00:00+02:00");

    // Keys match without regard to case, so SESSION_ID and Pending_Action_IDs still fill their
    // fields. The absent updated_at leaves the zero time, which a later save would replace with
    // the current one.
    auto keys = decodeProjectState(R"({"SESSION_ID":"s","Pending_Action_IDs":["x"]})");
    ASSERT_TRUE(keys.has_value());
    EXPECT_EQ(keys->SessionID, "s");
    EXPECT_EQ(keys->PendingActionIDs, std::vector<std::string>{"x"});
    EXPECT_TRUE(keys->UpdatedAt.isZero());

    struct Case {
        std::string text, message;
    };
    // The messages follow the wording of Go's JSON and time packages, down to the Go type names.
    // In "not json" the n begins the literal null, so the error names the second character, o,
    // where u was due. Input that stops inside a string gives the same message as no input.
    for (const auto& c : std::vector<Case>{
             {"", "unexpected end of JSON input"},
             {"{\"session_id\": \"s", "unexpected end of JSON input"},
             {"not json", "invalid character 'o' in literal null (expecting 'u')"},
             {"[]", "json: cannot unmarshal array into Go value of type config.ProjectState"},
             {R"({"session_id": 5})",
              "json: cannot unmarshal number into Go struct field ProjectState.session_id of type string"},
             {R"({"pending_action_ids": "a"})",
              "json: cannot unmarshal string into Go struct field ProjectState.pending_action_ids of type []string"},
             {R"({"updated_at": "yesterday"})",
              R"(parsing time "yesterday" as "2006-01-02T15:04:05Z07:00": cannot parse "yesterday" as "2006")"},
         }) {
        auto got = decodeProjectState(c.text);
        ASSERT_FALSE(got.has_value()) << c.text;
        // These messages carry no context of their own; LoadProjectState puts "failed to parse
        // project state: " in front, as the test of the empty state file shows.
        EXPECT_EQ(got.error().message, c.message) << c.text;
    }
}

// The goal is trimmed, and the pending IDs keep the order they were given in, b before a. The time
// is cut to whole seconds, so 10:00:00.75 appears as 10:00:00, unlike in the state file, which
// keeps the fraction.
TEST(ProjectMemoryLayout, SectionsWithFallbacks) {
    const ProjectMemory full{
        .Goal = "  list failing runs \n",
        .SessionID = "s-1",
        .Summary = "two\nlines",
        .PendingActionIDs = {"b", "a"},
        .NextCommand = "velkarion copilot confirm b",
        .UpdatedAt = at("2026-03-01T10:00:00.75Z"),
    };
    EXPECT_EQ(renderProjectMemory(full),
              "# Velkarion CLI Memory\n"
              "\n"
              "Updated: 2026-03-01T10:00:00Z\n"
              "\n"
              "## Current Goal\n"
              "list failing runs\n"
              "\n"
              "## Session\n"
              "s-1\n"
              "\n"
              "## Recent Summary\n"
              "two\nlines\n"
              "\n"
              "## Pending Actions\n"
              "- b\n"
              "- a\n"
              "\n"
              "## Next Command\n"
              "velkarion copilot confirm b\n");
    // A goal of blanks counts as missing and reads "(not set)", while the other empty sections
    // read "(none)". The pending section keeps its list form even then, with "- (none)" as its
    // single item.
    const ProjectMemory blank{.Goal = " \t ", .UpdatedAt = at("2026-03-01T10:00:00Z")};
    EXPECT_EQ(renderProjectMemory(blank),
              "# Velkarion CLI Memory\n\nUpdated: 2026-03-01T10:00:00Z\n\n"
              "## Current Goal\n(not set)\n\n## Session\n(none)\n\n## Recent Summary\n(none)\n\n"
              "## Pending Actions\n- (none)\n\n## Next Command\n(none)\n");
}

// Only the ends are trimmed, so the blank inside "a b" stays. The ideographic space U+3000 counts
// as a blank too, which a trim limited to ASCII would miss. The fallback is returned as given and
// may itself be empty.
TEST(ProjectDefaultText, TrimsOrFallsBack) {
    EXPECT_EQ(defaultText("  a b  ", "x"), "a b");
    EXPECT_EQ(defaultText("\u3000\n", "x"), "x");
    EXPECT_EQ(defaultText("", ""), "");
}

// gtest builds a new fixture object for every test, so no test sees the files of another and the
// order of the tests does not matter.
class ProjectFiles : public ::testing::Test {
protected:
    // The mask drops the file type bits of st_mode and keeps the permission, set-id and sticky
    // bits. When stat fails, the failure is recorded and the zeroed struct gives mode 0.
    static unsigned modeOf(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }
    // Reads the bytes without translating line ends. A file that cannot be opened gives an empty
    // string, so a caller that must tell a missing file from an empty one has to check for
    // existence as well.
    static std::string slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    vk::testing::TempDir tmp{"vk-project"};
    // Members are initialized in the order they are declared, so tmp has to stay above root, which
    // takes its path.
    std::string root = tmp.path();
};

// A missing state file is a normal start and loads as an empty state with a zero time. Loading
// must not create the data folder either, so that merely looking at a project leaves no trace in
// it.
TEST_F(ProjectFiles, LoadingAFreshProjectCreatesNothing) {
    auto state = LoadProjectState(root);
    ASSERT_TRUE(state.has_value()) << state.error().message;
    EXPECT_EQ(state->SessionID, "");
    EXPECT_TRUE(state->UpdatedAt.isZero());
    EXPECT_FALSE(fs::exists(root + "/.velkarion"));
}

TEST_F(ProjectFiles, SaveCreatesPrivateFilesAndRewritesKeepTheirMode) {
    // Taken before the save, so that it is a lower bound for the time the save stamps.
    const auto before = std::chrono::system_clock::now();
    ASSERT_TRUE(SaveProjectState(root, {.SessionID = "s-1"}).has_value());
    EXPECT_EQ(modeOf(root + "/.velkarion"), 0700u);
    EXPECT_EQ(modeOf(projectStatePath(root)), 0600u);
    auto loaded = LoadProjectState(root);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->SessionID, "s-1");
    // A zero time is stamped with the current time.
    EXPECT_FALSE(loaded->UpdatedAt.isZero());
    // Both sides are whole seconds. With before cut down to its second, a save within that same
    // second still passes.
    EXPECT_GE(loaded->UpdatedAt.unixSeconds,
              std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count());

    // 0640 differs from the 0600 of a new file, so finding it again after the next save shows that
    // the mode was carried over from the existing file.
    chmod(projectStatePath(root).c_str(), 0640);
    ASSERT_TRUE(SaveProjectState(root, {.SessionID = "s-2", .UpdatedAt = at("2026-01-01T00:00:00Z")}).has_value());
    EXPECT_EQ(modeOf(projectStatePath(root)), 0640u);
    // A time that is not zero is written as given; only the zero time is replaced by the clock.
    // The session ID of the first save is gone, because a save writes the whole state and merges
    // nothing.
    EXPECT_EQ(slurp(projectStatePath(root)), "{\n  \"session_id\": \"s-2\",\n  \"updated_at\": \"2026-01-01T00:00:00Z\"\n}");

    ASSERT_TRUE(SaveProjectMemory(root, {.Goal = "g"}).has_value());
    // The memory file is new here and gets 0600, even though the state file beside it now has
    // 0640.
    EXPECT_EQ(modeOf(projectMemoryPath(root)), 0600u);
    EXPECT_TRUE(slurp(projectMemoryPath(root)).find("## Current Goal\ng\n") != std::string::npos);
    // Nothing but the two files is left behind.
    size_t entries = 0;
    // A temporary file left by one of the three saves would be a regular file too and raise the
    // count to three.
    for (const auto& e : fs::directory_iterator(root + "/.velkarion")) entries += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(entries, 2u);
}

// Reset can be repeated at any stage: without the folder, with an empty folder, and with both
// files present. It removes the files but leaves the data folder itself.
TEST_F(ProjectFiles, ResetRemovesBothFilesAndMissingOnesAreNoFailure) {
    EXPECT_TRUE(ResetProjectState(root).has_value());  // no data folder
    fs::create_directories(root + "/.velkarion");
    EXPECT_TRUE(ResetProjectState(root).has_value());  // neither file exists
    ASSERT_TRUE(SaveProjectState(root, {}).has_value());
    ASSERT_TRUE(SaveProjectMemory(root, {}).has_value());
    EXPECT_TRUE(ResetProjectState(root).has_value());
    EXPECT_FALSE(fs::exists(projectStatePath(root)));
    EXPECT_FALSE(fs::exists(projectMemoryPath(root)));
    EXPECT_TRUE(fs::is_directory(root + "/.velkarion"));
}

TEST_F(ProjectFiles, WhatStandsInTheWayIsReported) {
    // A plain file takes the name of the data folder, so neither the folder nor anything inside it
    // can be made.
    std::ofstream(root + "/.velkarion") << "a file";
    auto state = SaveProjectState(root, {});
    ASSERT_FALSE(state.has_value());
    EXPECT_EQ(state.error().message, "failed to create project state dir: mkdir " + root + "/.velkarion: not a directory");
    auto memory = SaveProjectMemory(root, {});
    ASSERT_FALSE(memory.has_value());
    EXPECT_EQ(memory.error().message,
              "failed to create project memory dir: mkdir " + root + "/.velkarion: not a directory");
    // Loading makes no folder, so its error comes from opening state.json below the plain file and
    // not from mkdir.
    auto load = LoadProjectState(root);
    ASSERT_FALSE(load.has_value());
    EXPECT_EQ(load.error().message,
              "failed to read project state: open " + root + "/.velkarion/state.json: not a directory");

    fs::remove(root + "/.velkarion");
    // This one call makes .velkarion and, inside it, state.json as a folder. The data folder is
    // now fine and the error moves on to the file itself.
    fs::create_directories(projectStatePath(root));  // a directory named like the state file
    auto write = SaveProjectState(root, {});
    ASSERT_FALSE(write.has_value());
    EXPECT_EQ(write.error().message,
              "failed to write project state: open " + projectStatePath(root) + ": is a directory");
    // The two operations fail at different steps on the same folder, and the messages keep that
    // apart: the save reports the open, the load reports the read.
    auto read = LoadProjectState(root);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message, "failed to read project state: read " + projectStatePath(root) + ": is a directory");
}

// Only a missing file means a fresh project. An empty one is a parse error, so a truncated state
// is reported and not taken for a new start.
TEST_F(ProjectFiles, AnEmptyStateFileIsNotAMissingOne) {
    fs::create_directories(root + "/.velkarion");
    // Opening the stream already creates the file; nothing is written to it.
    std::ofstream(projectStatePath(root)) << "";
    auto state = LoadProjectState(root);
    ASSERT_FALSE(state.has_value());
    EXPECT_EQ(state.error().message, "failed to parse project state: unexpected end of JSON input");
}

// A cloned repository can ship .velkarion with links and other hostile
// entries. The project's files are never read, written, replaced or
// deleted through a link: each operation either refuses, naming the link,
// or (reset, for a link in place of a file) removes the link itself. What
// lies outside the project stays as it was.
TEST_F(ProjectFiles, HostileDataFoldersAreRefusedAndWhatLiesOutsideStaysUntouched) {
    enum class Op { Load, SaveState, SaveMemory, Reset };
    struct Case {
        std::string name;
        // Plants the hostile entry before the operation runs. It gets the project's data folder,
        // which does not exist yet, and the folder outside that must stay unchanged.
        std::function<void(const std::string& data, const std::string& outside)> plant;
        Op op;
        std::string error;  // with DATA for the data folder; empty: the operation succeeds
    };
    // Both names start with a slash and are appended to the folders: linkTo("/victim",
    // "/memory.md") makes DATA/memory.md point to victim in the outside folder. The returned
    // function captures them by value, because it runs long after this call has ended.
    auto linkTo = [](std::string target, std::string entry) {
        return [target, entry](const std::string& data, const std::string& outside) {
            fs::create_directories(data);
            fs::create_symlink(outside + target, data + entry);
        };
    };
    // The link takes the place of the data folder itself, so the folder must not be created first.
    // An empty target links to the outside folder as a whole.
    auto folderLinkTo = [](std::string target) {
        return [target](const std::string& data, const std::string& outside) {
            fs::create_symlink(outside + target, data);
        };
    };
    // Ends with the placeholder, so that a row about a file only appends its name, and a row about
    // the folder uses the text as it is.
    const std::string refused = "refusing to follow symbolic link DATA";
    // Loading checks both files: a linked memory.md stops it although only the state is returned.
    // A link to a missing target is refused like any other, and is not mistaken for a missing file
    // by a load or created through by a save.
    const std::vector<Case> cases{
        {"memory.md linked to a file outside: saving memory", linkTo("/victim", "/memory.md"), Op::SaveMemory,
         "failed to write project memory: " + refused + "/memory.md"},
        {"memory.md linked to a file outside: loading", linkTo("/victim", "/memory.md"), Op::Load,
         "failed to read project state: " + refused + "/memory.md"},
        {"state.json linked to a file outside: loading", linkTo("/victim", "/state.json"), Op::Load,
         "failed to read project state: " + refused + "/state.json"},
        {"state.json linked to a missing path outside: saving", linkTo("/created", "/state.json"), Op::SaveState,
         "failed to write project state: " + refused + "/state.json"},
        {"state.json linked to a missing path outside: loading", linkTo("/created", "/state.json"), Op::Load,
         "failed to read project state: " + refused + "/state.json"},
        {"state.json linked to /dev/zero: loading",
         [](const std::string& data, const std::string&) {
             fs::create_directories(data);
             // Reading /dev/zero never reaches an end, so a load that followed this link would not
             // finish.
             fs::create_symlink("/dev/zero", data + "/state.json");
         },
         Op::Load, "failed to read project state: " + refused + "/state.json"},
        {"the data folder linked to a folder outside: saving state", folderLinkTo(""), Op::SaveState,
         "failed to create project state dir: " + refused},
        {"the data folder linked to a folder outside: saving memory", folderLinkTo(""), Op::SaveMemory,
         "failed to create project memory dir: " + refused},
        {"the data folder linked to a folder outside: loading", folderLinkTo(""), Op::Load,
         "failed to read project state: " + refused},
        {"the data folder linked to a folder outside: reset", folderLinkTo(""), Op::Reset,
         "failed to reset project state: " + refused},
        {"the data folder linked to a missing folder: saving", folderLinkTo("/created"), Op::SaveState,
         "failed to create project state dir: " + refused},
        {"the data folder linked to a missing folder: loading", folderLinkTo("/created"), Op::Load,
         "failed to read project state: " + refused},
        {"state.json linked outside: reset removes the link only", linkTo("/state.json", "/state.json"), Op::Reset, ""},
        {"a folder as state.json: reset says what it could not remove",
         [](const std::string& data, const std::string&) {
             // The folder in place of state.json cannot be removed as a file. The memory.md beside
             // it shows whether reset goes on after that failure, which is checked after the loop.
             fs::create_directories(data + "/state.json/inner");
             std::ofstream(data + "/memory.md") << "m";
         },
         Op::Reset, "failed to reset project state: remove DATA/state.json: is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string project = root + "/project", outside = root + "/outside", data = project + "/.velkarion";
        // Each case starts from rebuilt folders. remove_all deletes a link itself and does not
        // follow it, so a link left by the previous case does no harm here.
        fs::remove_all(project);
        fs::remove_all(outside);
        fs::create_directories(project);
        fs::create_directories(outside);
        std::ofstream(outside + "/victim") << "keep";
        // The outside files have the names the project uses, so that an operation going through a
        // linked folder would find and read, overwrite or delete them.
        std::ofstream(outside + "/state.json") << R"({"session_id":"theirs"})";
        std::ofstream(outside + "/memory.md") << "theirs";
        c.plant(data, outside);

        // All four operations end up in one Status, so a single comparison below serves every
        // case. A load has a result of its own type, and only its error is carried over.
        Status done = ok();
        switch (c.op) {
        case Op::Load: {
            auto loaded = LoadProjectState(project);
            if (!loaded) done = std::unexpected(loaded.error());
            break;
        }
        case Op::SaveState: done = SaveProjectState(project, {.SessionID = "s-1"}); break;
        case Op::SaveMemory: done = SaveProjectMemory(project, {.Goal = "g"}); break;
        case Op::Reset: done = ResetProjectState(project); break;
        }
        std::string want = c.error;
        // The search starts again at the front after each replacement, so the data path must not
        // contain the word DATA itself.
        for (auto at = want.find("DATA"); at != std::string::npos; at = want.find("DATA")) want.replace(at, 4, data);
        // An empty expected text stands for success, which is turned into an empty string on the
        // other side as well.
        EXPECT_EQ(done ? std::string() : done.error().message, want);
        // Outside the project nothing was written, created or removed.
        EXPECT_EQ(slurp(outside + "/victim"), "keep");
        EXPECT_EQ(slurp(outside + "/state.json"), R"({"session_id":"theirs"})");
        EXPECT_EQ(slurp(outside + "/memory.md"), "theirs");
        // Some links point to this missing name. Opening such a link for writing in the usual way
        // would create the file here.
        EXPECT_FALSE(fs::exists(outside + "/created"));
        size_t entries = 0;
        for (const auto& e : fs::directory_iterator(outside)) entries += e.exists() ? 1 : 0;
        // The three are victim, state.json and memory.md. A temporary file written through a
        // linked folder would show up as a fourth.
        EXPECT_EQ(entries, 3u);
    }
    // Reset still removed what it could beside the folder it names.
    EXPECT_FALSE(fs::exists(root + "/project/.velkarion/memory.md"));
    // These last two checks look at what the final case in the table left, so the folder case has
    // to stay last.
    EXPECT_TRUE(fs::is_directory(root + "/project/.velkarion/state.json"));
}

// The state file is absent here, which reset passes over, so the link in place of memory.md is all
// it removes.
TEST_F(ProjectFiles, ResetRemovesALinkInPlaceOfAFileButNotItsTarget) {
    fs::create_directories(root + "/.velkarion");
    std::ofstream(root + "/elsewhere.md") << "keep";
    fs::create_symlink(root + "/elsewhere.md", projectMemoryPath(root));
    ASSERT_TRUE(ResetProjectState(root).has_value());
    EXPECT_FALSE(fs::is_symlink(projectMemoryPath(root)));
    EXPECT_EQ(slurp(root + "/elsewhere.md"), "keep");
}

// A state file that is a named pipe is refused at once instead of waiting
// for a writer (the release below unblocks a reader that waits, so that the
// case fails instead of hanging).
TEST_F(ProjectFiles, AStateFileThatIsAPipeIsRefusedWithoutWaiting) {
    fs::create_directories(root + "/.velkarion");
    ASSERT_TRUE(vk::testing::makePipe(projectStatePath(root)));
    // Has to exist before the load starts, because a load that waits could not return to let the
    // test create it.
    vk::testing::PipeRelease release(projectStatePath(root));
    auto loaded = LoadProjectState(root);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().message,
              "failed to read project state: read " + projectStatePath(root) + ": not a regular file (named pipe)");
    EXPECT_FALSE(release.released()) << "the load waited for a writer";
    // Nor does a save replace it (see below).
    EXPECT_EQ(SaveProjectState(root, {.SessionID = "s-1"}).error().message,
              "failed to write project state: refusing to replace " + projectStatePath(root) +
                  ": not a regular file (named pipe)");
    // Opening a pipe for writing can wait for a reader just as reading waits for a writer, so the
    // save is checked in the same way.
    EXPECT_FALSE(release.released()) << "the save waited for a reader";
    EXPECT_TRUE(fs::is_fifo(projectStatePath(root)));
}

// Only a regular file is replaced: a pipe (held open here, so that a write
// into it would be seen) or a socket in place of either file is named with
// its kind and left as it was, and nothing is made or left beside it. A
// memory file that no save would replace stops the load too, so that no
// exchange is sent that could not be kept.
TEST_F(ProjectFiles, SavesNeverReplaceWhatIsNotARegularFile) {
    struct Case {
        // The kind decides what is planted and is also the word expected in the error message.
        std::string name, file, kind;
        std::function<Status()> save;
        std::string prefix;
    };
    const std::vector<Case> cases{
        {"a pipe as the state file", projectStatePath(root), "named pipe",
         [this] { return SaveProjectState(root, {.SessionID = "s-1"}); }, "failed to write project state: "},
        {"a socket as the state file", projectStatePath(root), "socket",
         [this] { return SaveProjectState(root, {.SessionID = "s-1"}); }, "failed to write project state: "},
        {"a pipe as the memory file", projectMemoryPath(root), "named pipe",
         [this] { return SaveProjectMemory(root, {.Goal = "g"}); }, "failed to write project memory: "},
        {"a socket as the memory file", projectMemoryPath(root), "socket",
         [this] { return SaveProjectMemory(root, {.Goal = "g"}); }, "failed to write project memory: "},
    };
    const std::string data = root + "/.velkarion";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(data);
        fs::create_directories(data);
        // Lives until the end of the loop body, so the pipe stays open while the save runs and is
        // closed before the next case clears the folder.
        std::optional<vk::testing::HeldPipe> pipe;
        if (c.kind == "named pipe") {
            pipe.emplace(c.file);
            ASSERT_TRUE(pipe->held());
        } else {
            ASSERT_TRUE(vk::testing::makeSocket(c.file));
        }
        // Taken before the save and compared after it, which also catches a replacement by a new
        // entry with the same name.
        const std::string before = vk::testing::entryIdentity(c.file);
        const std::string refused = "refusing to replace " + c.file + ": not a regular file (" + c.kind + ")";

        EXPECT_EQ(c.save().error().message, c.prefix + refused);
        EXPECT_EQ(vk::testing::entryIdentity(c.file), before);
        if (pipe) {
            EXPECT_EQ(pipe->take(), "");
        }
        // The planted entry must be the only one, so a temporary file left beside it would make
        // two.
        EXPECT_EQ(std::distance(fs::directory_iterator(data), fs::directory_iterator()), 1) << "a file made or left";
        if (c.file == projectMemoryPath(root)) {
            // No state file exists in these cases, so the state alone would load as a fresh
            // project. The refusal can only come from the check of the memory file, and it has the
            // same text as that of the save.
            auto loaded = LoadProjectState(root);
            EXPECT_EQ(loaded ? std::string() : loaded.error().message, "failed to read project state: " + refused);
        }
    }
}

// Saves hold a lock on the data folder, so a temporary file found there
// belongs to a save that was killed: the next save of the same file clears
// it (and only what belongs to that file).
TEST_F(ProjectFiles, ASaveClearsWhatKilledSavesOfTheSameFileLeft) {
    const std::string data = root + "/.velkarion";
    fs::create_directories(data);
    // Two leftovers of the state file, one of the memory file, and two names that must not match:
    // one with nothing after the last hyphen and one that belongs to neither file.
    for (const char* name : {".state.json.tmp-abcdefghij", ".state.json.tmp-0123456789", ".memory.md.tmp-abcdefghij",
                             ".state.json.tmp-", "notes.tmp-1"})
        std::ofstream(data + "/" + name) << "left";
    ASSERT_TRUE(SaveProjectState(root, {.SessionID = "s-1"}).has_value());
    std::set<std::string> left;
    // Directory entries come in no fixed order; the set makes the comparison independent of it.
    for (const auto& e : fs::directory_iterator(data)) left.insert(e.path().filename().string());
    // Only the two state leftovers with a suffix are gone. The memory leftover waits for a save of
    // the memory file, which follows below.
    EXPECT_EQ(left, (std::set<std::string>{".memory.md.tmp-abcdefghij", ".state.json.tmp-", "notes.tmp-1", "state.json"}));
    ASSERT_TRUE(SaveProjectMemory(root, {.Goal = "g"}).has_value());
    EXPECT_FALSE(fs::exists(data + "/.memory.md.tmp-abcdefghij"));
}

}  // namespace
}  // namespace vk::commands::copilot
