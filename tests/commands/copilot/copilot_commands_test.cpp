// The copilot group driven in-process: the gate, what each exchange sends,
// what it prints, and what it leaves in the project's files; the shell fed
// from a script; the doctor's checks.
// Records in the tables name only the fields a case is about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "client/http.h"
#include "commands/commands.h"
#include "core/line_editor.h"
#include "commands/copilot/copilot_doctor.h"
#include "commands/copilot/copilot_shell.h"
#include "commands/copilot/project_state.h"
#include "support/hostile_files.h"
#include "support/test_context.h"
#include "support/typed_lines.h"

namespace vk::commands::copilot {
namespace {

namespace fs = std::filesystem;
using testing::CannedAnswer;
using testing::ExpectedRequest;
using testing::TestContext;

// Left without its closing brace, which chatBody and sessionBody each add, so neither may be
// changed without the other two pieces in view.
const std::string kCtx = R"("context":{"currentPage":"cli")";
const std::string kGate =
    "copilot commands are disabled when assistant-mode=\"external\"; set 'velkarion config set assistant-mode "
    "velkarion' to enable";
const std::string kNoSession =
    "no active copilot session in this project; start with 'velkarion copilot chat \"...\"'";

// Gives the exact body of a chat request, for example
// {"messages":[...],"context":{"currentPage":"cli"},"session_id":"s-1"}. The prompt is pasted in
// as it is, so a caller must pass it already escaped for JSON: a tab is given as a backslash and a
// t. An empty session leaves the key out.
std::string chatBody(const std::string& prompt, const std::string& session = "") {
    return R"({"messages":[{"role":"user","content":")" + prompt + R"("}],)" + kCtx + "}" +
           (session.empty() ? "" : R"(,"session_id":")" + session + "\"") + "}";
}
// The body of an exchange without a prompt. The session is pasted in untrimmed, which lets a test
// show that stored spaces are sent, and extra must bring its own leading comma.
std::string sessionBody(const std::string& session, const std::string& extra = "") {
    return "{" + kCtx + R"(},"session_id":")" + session + "\"" + extra + "}";
}
ExpectedRequest chatPost(std::string body) { return {"POST", "/api/copilot/chat", "", std::move(body)}; }

// Returns the bytes unchanged. A file that cannot be opened gives an empty string, so a test that
// cares whether the file exists has to ask separately.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A project directory of its own as the working directory, with the
// assistant switched on.
class Copilot : public ::testing::Test {
protected:
    // Creates the project folder but not .velkarion inside it, so a test can tell whether a
    // command created that folder. The directory is handed over through t.cwd; the process's own
    // working directory stays as it is.
    void SetUp() override {
        t.env["VELKARION_ASSISTANT_MODE"] = "velkarion";
        project = t.home() / "project";
        fs::create_directories(project);
        t.cwd = project.string();
    }

    fs::path statePath() const { return project / ".velkarion" / "state.json"; }
    fs::path memoryPath() const { return project / ".velkarion" / "memory.md"; }
    // Replaces the whole file with the raw text, so broken JSON can be planted as well. The
    // temporary stream closes at the end of the statement, and the text is on disk before the next
    // command reads it.
    void writeState(const std::string& text) {
        fs::create_directories(project / ".velkarion");
        std::ofstream(statePath(), std::ios::binary) << text;
    }
    // A failed load is recorded and the test goes on with a default state. error() is read only
    // when the check fails, because gtest evaluates the streamed message on that branch alone.
    ProjectState loadState() {
        auto state = LoadProjectState(project.string());
        EXPECT_TRUE(state.has_value()) << state.error().message;
        return state.value_or(ProjectState{});
    }
    // The memory file with its time line left out.
    std::string memoryWithoutTime() {
        std::string text = slurp(memoryPath());
        // Removes the line with its newline but keeps the blank lines around it. The expected
        // texts therefore show three newlines between the title and the first heading.
        auto at = text.find("Updated: ");
        if (at == std::string::npos) return text;
        return text.erase(at, text.find('\n', at) - at + 1);
    }
    // Compares both outputs in full. err defaults to empty, so a successful run must also be
    // silent there, and the failing cases that pass empty out show that nothing was printed before
    // the error.
    void expectRun(const std::vector<std::string>& words, int status, const std::string& out,
                   const std::string& err = "") {
        auto got = t.run(words);
        EXPECT_EQ(got.status, status);
        EXPECT_EQ(got.out, out);
        EXPECT_EQ(got.err, err);
    }

    // Shared by all runs within one test, so environment, input, queued answers and the list of
    // received requests carry over from one run to the next unless a test changes them.
    TestContext t;
    fs::path project;
};

// The ids arrive unsorted and one is blank, and the risks are in mixed case. This separates what
// is printed, all three actions in this order, from what is stored, the two usable ids sorted.
const std::string kStaged =
    R"({"content":"  Staged two.  ","session_id":"s-1","pending_actions":[)"
    R"({"id":"b","function":"delete_tool","description":"Delete tool \"x\"","risk":"HIGH"},)"
    R"({"id":"a","function":"approve_request","description":"Approve","risk":"Medium"},)"
    R"({"id":" ","function":"f","description":"blank id","risk":"low"}]})";
const std::string kStagedText =
    "Staged two.\n\nPending actions:\n"
    "- b [delete_tool] Delete tool \"x\" (risk: high)\n"
    "- a [approve_request] Approve (risk: medium)\n"
    "-   [f] blank id (risk: low)\n"
    "Use: velkarion copilot confirm <action_id> or velkarion copilot reject <action_id>\n";

// Every command in the list has valid arguments, so nothing but the gate can stop it.
TEST_F(Copilot, TheGateRunsAfterTheArgumentCheckAndNotForTheGroup) {
    // With the variable gone the mode falls back to "external", as the message in kGate shows.
    t.env.erase("VELKARION_ASSISTANT_MODE");
    for (const auto& words : std::vector<std::vector<std::string>>{{"copilot", "chat", "hi"},
                                                                   {"copilot", "pending"},
                                                                   {"copilot", "confirm", "a"},
                                                                   {"copilot", "reject", "a"},
                                                                   {"copilot", "doctor"},
                                                                   {"copilot", "status"},
                                                                   {"copilot", "shell"},
                                                                   {"copilot", "reset-session"}}) {
        SCOPED_TRACE(words[1]);
        expectRun(words, 1, "", "Error: " + kGate + "\n");
    }
    // The gate is still closed here, yet the argument error is what appears, so the arguments are
    // checked first.
    expectRun({"copilot", "confirm"}, 1, "", "Error: accepts 1 arg(s), received 0\n");
    expectRun({"copilot", "chat"}, 1, "", "Error: requires at least 1 arg(s), only received 0\n");
    expectRun({"copilot", "status", "x"}, 1, "", "Error: unknown command \"x\" for \"velkarion copilot status\"\n");
    // The bare group prints its help while the gate is closed, so a user can still find the
    // commands.
    auto help = t.run({"copilot"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Interact with Velkarion Daravor in natural language\n")) << help.out;
    EXPECT_NE(help.out.find("  reset-session "), std::string::npos) << help.out;

    // The mode is lowercased before it is reported: "OFF" appears as "off".
    t.env["VELKARION_ASSISTANT_MODE"] = "OFF";
    expectRun({"copilot", "status"}, 1, "",
              "Error: copilot commands are disabled when assistant-mode=\"off\"; set 'velkarion config set "
              "assistant-mode velkarion' to enable\n");
    // An unknown mode never reaches the gate; loading the configuration already fails.
    t.env["VELKARION_ASSISTANT_MODE"] = "sometimes";
    auto bad = t.run({"copilot", "status"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(bad.err.starts_with("Error: failed to load config: ")) << bad.err;
    // None of the refused runs may leave a project folder behind.
    EXPECT_FALSE(fs::exists(project / ".velkarion"));
}

TEST_F(Copilot, AFirstPromptStartsTheSessionFiles) {
    // No session is stored yet, so the body has no session_id. The words are joined with single
    // spaces and then trimmed: " list", "failing" and "runs " become "list failing runs".
    t.http.expect(chatPost(chatBody("list failing runs")), {200, kStaged});
    expectRun({"copilot", "chat", " list", "failing", "runs "}, 0, kStagedText);
    ProjectState state = loadState();
    EXPECT_EQ(state.SessionID, "s-1");
    EXPECT_EQ(state.LastPrompt, "list failing runs");
    EXPECT_EQ(state.LastResponse, "Staged two.");
    // The answer listed b, a and a blank id. The state holds them sorted without the blank, so the
    // memory file suggests confirming a although b was printed first.
    EXPECT_EQ(state.PendingActionIDs, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(state.UpdatedAt.isZero());
    EXPECT_EQ(memoryWithoutTime(),
              "# Velkarion CLI Memory\n\n\n## Current Goal\nlist failing runs\n\n## Session\ns-1\n\n"
              "## Recent Summary\nStaged two.\n\n## Pending Actions\n- a\n- b\n\n"
              "## Next Command\nvelkarion copilot confirm a\n");
    // The memory's time is the state's, to the second.
    EXPECT_NE(slurp(memoryPath()).find("Updated: " + format::formatRFC3339(state.UpdatedAt) + "\n"),
              std::string::npos);
}

TEST_F(Copilot, LaterPromptsCarryTheSessionAndFollowTheAnswer) {
    // The old prompt and the id z must both be gone after the next answer: the pending ids are
    // replaced by what the answer lists, not added to. An answer without a list leaves none.
    writeState(R"({"session_id":"  s-1 ","last_prompt":"old","pending_action_ids":["z"]})");
    // An answer without a session keeps the stored one (trimmed).
    t.http.expect(chatPost(chatBody("next", "s-1")), {200, R"({"content":""})"});
    // Empty content prints nothing at all, not even a newline.
    expectRun({"copilot", "chat", "next"}, 0, "");
    ProjectState state = loadState();
    EXPECT_EQ(state.SessionID, "s-1");
    EXPECT_EQ(state.LastResponse, "");
    EXPECT_TRUE(state.PendingActionIDs.empty());
    // The state keeps the empty response, while the memory file shows the fallback summary and
    // "(none)" for the missing ids and command.
    EXPECT_EQ(memoryWithoutTime(),
              "# Velkarion CLI Memory\n\n\n## Current Goal\nnext\n\n## Session\ns-1\n\n"
              "## Recent Summary\nno updates\n\n## Pending Actions\n- (none)\n\n## Next Command\n(none)\n");
    // One with a session replaces it, trimmed; JSON output is the body as
    // received.
    const std::string body = "{ \"session_id\": \" s-2\\t\", \"executed_actions\": [{}] }";
    // The request still carries s-1, because the new session is known only once this answer has
    // been read.
    t.http.expect(chatPost(chatBody("again", "s-1")), {200, body});
    // The body goes out with its own spacing plus one newline. It is decoded all the same, since
    // the state and memory below must have changed.
    expectRun({"copilot", "chat", "again", "-o", "json"}, 0, body + "\n");
    EXPECT_EQ(loadState().SessionID, "s-2");
    // One default record in executed_actions is enough to be counted, and the wording stays
    // "actions" for a count of one.
    EXPECT_NE(slurp(memoryPath()).find("## Recent Summary\n1 actions processed\n"), std::string::npos);
}

// Each answer is given to a chat and to a confirm, since both must fail with the same message and
// before anything is written.
TEST_F(Copilot, AFailedExchangeLeavesTheFilesAsTheyWere) {
    const std::string before = R"({"session_id":"s-1","updated_at":"2026-01-01T00:00:00Z"})";
    struct Case {
        std::string name;
        CannedAnswer answer;
        std::string message;
    };
    // The rows cover the stages an exchange can fail at: an error status, a body that is not JSON,
    // JSON of the wrong shape, and no answer at all, which is given as status 0 with a transport
    // error.
    const std::vector<Case> cases{
        {"500", {500, R"({"error":"boom"})"}, R"(API error (HTTP 500): {"error":"boom"})"},
        {"not JSON", {200, "<html>"},
         "failed to decode copilot response: invalid character '<' looking for beginning of value"},
        {"wrong shape", {200, R"({"pending_actions":[{"id":7}]})"},
         "failed to decode copilot response: json: cannot unmarshal number into Go struct field "
         "copilotPendingActionPayload.pending_actions.id of type string"},
        {"closed connection", {.status = 0, .body = "", .transportError = "Post \"x\": EOF"},
         "request failed: Post \"x\": EOF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // State and memory are put back for every row so that a file changed by one case cannot
        // hide or cause a failure in the next.
        writeState(before);
        fs::remove(memoryPath());
        t.http.expect(chatPost(chatBody("hi", "s-1")), c.answer);
        expectRun({"copilot", "chat", "hi"}, 1, "", "Error: " + c.message + "\n");
        t.http.expect(chatPost(sessionBody("s-1", R"(,"confirm_action_ids":["a"])")), c.answer);
        expectRun({"copilot", "confirm", "a"}, 1, "", "Error: " + c.message + "\n");
        // Comparing raw bytes also covers updated_at: a rewrite with the same session but a new
        // time would show up here.
        EXPECT_EQ(slurp(statePath()), before);
        EXPECT_FALSE(fs::exists(memoryPath()));
    }
}

TEST_F(Copilot, ChatRefusesBlankPromptsAndBrokenState) {
    // The check works on the joined prompt, so several blank words are refused like a single one.
    expectRun({"copilot", "chat", " ", "\t"}, 1, "", "Error: prompt cannot be empty\n");
    // The JSON stops after the colon. Chat has to load the state before it can send, so it fails
    // without an answer being queued.
    writeState("{\"session_id\":");
    expectRun({"copilot", "chat", "hi"}, 1, "", "Error: failed to parse project state: unexpected end of JSON input\n");
    expectRun({"copilot", "status"}, 1, "", "Error: failed to parse project state: unexpected end of JSON input\n");
    // The memory file is written after the state; when it cannot be, the new
    // state stays and nothing is printed.
    writeState(R"({"session_id":"s-1"})");
    // A folder at the memory path makes just that write fail. The state has been saved by then,
    // which is why s-9 is found below although the command reports an error.
    fs::create_directories(memoryPath());
    t.http.expect(chatPost(chatBody("hi", "s-1")), {200, R"({"content":"ok","session_id":"s-9"})"});
    expectRun({"copilot", "chat", "hi"}, 1, "",
              "Error: failed to write project memory: open " + memoryPath().string() + ": is a directory\n");
    EXPECT_EQ(loadState().SessionID, "s-9");
}

// A blank id is reported even though there is no session either, so the id is checked before the
// session is looked up. No answers are queued, since no case gets as far as sending.
TEST_F(Copilot, PendingConfirmAndRejectNeedASession) {
    expectRun({"copilot", "pending"}, 1, "", "Error: " + kNoSession + "\n");
    expectRun({"copilot", "confirm", "a1"}, 1, "", "Error: " + kNoSession + "\n");
    expectRun({"copilot", "reject", "a1"}, 1, "", "Error: " + kNoSession + "\n");
    expectRun({"copilot", "confirm", " \t"}, 1, "", "Error: action_id is required\n");
    expectRun({"copilot", "reject", ""}, 1, "", "Error: action_id is required\n");
    // A session made only of spaces counts as none.
    writeState(R"({"session_id":" "})");
    expectRun({"copilot", "pending"}, 1, "", "Error: " + kNoSession + "\n");
    EXPECT_FALSE(fs::exists(memoryPath()));
}

// These commands send the stored session with its spaces, unlike chat, which trims it first. The
// action id from the command line is trimmed: " a1 " is sent as "a1".
TEST_F(Copilot, PendingConfirmAndRejectSendTheStoredSession) {
    struct Case {
        std::vector<std::string> words;
        std::string body;
    };
    const std::vector<Case> cases{
        {{"copilot", "pending"}, sessionBody(" s-1 ")},
        {{"copilot", "confirm", " a1 "}, sessionBody(" s-1 ", R"(,"confirm_action_ids":["a1"])")},
        {{"copilot", "reject", "a1"}, sessionBody(" s-1 ", R"(,"reject_action_ids":["a1"])")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words[1]);
        // Written anew for each row, because every successful exchange changes the stored session,
        // response and ids.
        writeState(R"({"session_id":" s-1 ","last_prompt":"kept","last_response":"old","pending_action_ids":["a1"]})");
        t.http.expect(chatPost(c.body),
                      {200, R"({"content":" Done. ","executed_actions":[{"id":"a1","function":"delete_tool",)"
                            R"("status":"succeeded","resource_ref":"tool/x"}],"pending_actions":[{"id":"c"}]})"});
        expectRun(c.words, 0,
                  "Done.\n\nPending actions:\n- c []  (risk: )\n"
                  "Use: velkarion copilot confirm <action_id> or velkarion copilot reject <action_id>\n"
                  "\nExecuted actions:\n- a1 [delete_tool] status=succeeded resource=tool/x\n");
        ProjectState state = loadState();
        // The answer names no session, so the stored one is kept, now trimmed.
        EXPECT_EQ(state.SessionID, "s-1");
        // There is no prompt in these exchanges, so the last one stays. The memory file is not
        // written by them either, as the last check of the loop shows.
        EXPECT_EQ(state.LastPrompt, "kept");
        EXPECT_EQ(state.LastResponse, "Done.");
        // a1 was executed and c is newly pending; the stored list follows the answer and does not
        // keep a1.
        EXPECT_EQ(state.PendingActionIDs, std::vector<std::string>{"c"});
        EXPECT_FALSE(fs::exists(memoryPath()));
    }
}

TEST_F(Copilot, StatusReadsTheFilesAndRefreshesOnlyWithASession) {
    const std::string dir = project.string();
    const std::string files = "State File:        " + dir + "/.velkarion/state.json\n" +
                              "Memory File:       " + dir + "/.velkarion/memory.md\n";
    // A project without files is no error: the text form shows placeholders and leaves out the
    // suggestion line.
    expectRun({"copilot", "status"}, 0,
              "Project:           " + dir + "\nSession:           (none)\nLast Updated:      (unknown)\n"
                                           "Pending Actions:   0\n" + files);
    const std::string paths = R"("memory_file":")" + dir + R"(/.velkarion/memory.md",)";
    // No answer is queued, since without a session a refresh has nothing to send. The keys come
    // out in alphabetical order, missing ids are null rather than an empty list, and the unset
    // time is written as year 1.
    expectRun({"copilot", "status", "--refresh", "-o", "json"}, 0,
              R"({"has_active_session":false,"has_pending_actions":false,"last_prompt":"","last_response":"",)" +
                  paths + R"("next_suggested_cmd":"","pending_action_ids":null,"pending_count":0,"project_path":")" +
                  dir + R"(","refreshed_from_api":true,"session_id":"","state_file":")" + dir +
                  R"(/.velkarion/state.json","updated_at":"0001-01-01T00:00:00Z"})" + "\n");
    // Asking for the status must not create the folder.
    EXPECT_FALSE(fs::exists(project / ".velkarion"));

    // The ids are stored as b, a on purpose: status keeps that order and suggests b, so sorting
    // happens when an answer is saved, not when the file is read.
    writeState(R"({"session_id":" s-1 ","last_prompt":"p <x>","last_response":"r","pending_action_ids":["b","a"],)"
               R"("updated_at":"2026-03-01T12:00:00.5+02:00"})");
    // The text form shows the session with its spaces and the time without its fraction, 12:00:00.
    expectRun({"copilot", "status"}, 0,
              "Project:           " + dir + "\nSession:            s-1 \nLast Updated:      2026-03-01T12:00:00+02:00\n"
                                           "Pending Actions:   2\nNext Suggestion:   velkarion copilot confirm b\n" +
                  files);
    // The JSON form trims the session, keeps the .5 in the time and escapes the angle brackets of
    // the prompt.
    expectRun({"copilot", "status", "-o", "json"}, 0,
              R"({"has_active_session":true,"has_pending_actions":true,"last_prompt":"p \u003cx\u003e",)"
              R"("last_response":"r",)" + paths +
                  R"("next_suggested_cmd":"velkarion copilot confirm b","pending_action_ids":["b","a"],)"
                  R"("pending_count":2,"project_path":")" + dir + R"(","refreshed_from_api":false,"session_id":"s-1",)"
                  R"("state_file":")" + dir + R"(/.velkarion/state.json","updated_at":"2026-03-01T12:00:00.5+02:00"})" +
                  "\n");
    t.http.expect(chatPost(sessionBody(" s-1 ")), {200, R"({"content":"none left","session_id":"s-2"})"});
    // Run without expectRun because the refreshed time is the current one and cannot be written
    // down in advance.
    auto refreshed = t.run({"copilot", "status", "--refresh"});
    EXPECT_EQ(refreshed.status, 0) << refreshed.err;
    EXPECT_NE(refreshed.out.find("Session:           s-2\nLast Updated:      "), std::string::npos) << refreshed.out;
    // With no ids left the suggestion line is missing, so the file lines follow the count
    // directly.
    EXPECT_NE(refreshed.out.find("Pending Actions:   0\nState File:"), std::string::npos) << refreshed.out;
    ProjectState state = loadState();
    EXPECT_EQ(state.LastResponse, "none left");
    EXPECT_EQ(state.LastPrompt, "p <x>");
}

TEST_F(Copilot, ResetSessionRemovesBothFilesInEveryMode) {
    // Nothing exists yet, and that still counts as a successful reset. JSON mode changes nothing
    // about the message.
    expectRun({"copilot", "reset-session"}, 0, "Local Daravor session reset for current project.\n");
    writeState("{}");
    std::ofstream(memoryPath()) << "# memory";
    expectRun({"copilot", "reset-session", "-o", "json"}, 0, "Local Daravor session reset for current project.\n");
    EXPECT_FALSE(fs::exists(statePath()));
    EXPECT_FALSE(fs::exists(memoryPath()));
    // The two files go, the folder stays.
    EXPECT_TRUE(fs::is_directory(project / ".velkarion"));
}

// The project is the working directory the program read as it started:
// the process's own directory is never asked, and when the start could not
// read it, every command that needs the project says so and touches nothing.
TEST_F(Copilot, AnUnreadableWorkingDirectoryIsReportedByEveryProjectCommand) {
    // An empty directory with a failure text stands for a start that could not read it. The text
    // is shown with a small first letter, "no such file or directory".
    t.cwd = "";
    t.cwdFailure = "No such file or directory";
    const std::string error = "Error: failed to resolve current directory: getwd: no such file or directory\n";
    expectRun({"copilot", "reset-session"}, 1, "", error);
    expectRun({"copilot", "status"}, 1, "", error);
    expectRun({"copilot", "chat", "hi"}, 1, "", error);
    EXPECT_FALSE(fs::exists(project / ".velkarion"));
    // Looks in the directory the test process itself runs in, where a command would have written
    // had it asked for the current directory again.
    EXPECT_FALSE(fs::exists(fs::current_path() / ".velkarion" / "state.json"));
}

// Output with the time of "Last Updated:" lines replaced by TIME.
std::string withoutTimes(std::string text) {
    const std::string label = "Last Updated:      ";
    // The label survives the replacement, so the search has to go on one character past it;
    // starting at the same place would find it forever.
    for (size_t at = text.find(label); at != std::string::npos; at = text.find(label, at + 1)) {
        const size_t start = at + label.size();
        text.replace(start, text.find('\n', start) - start, "TIME");
    }
    return text;
}

// Printed when the shell opens, in JSON mode too.
const std::string kBanner =
    "Velkarion Daravor shell\n"
    "Type natural language requests, or use /help, /doctor, /status, /pending, /confirm <id>, /reject <id>, "
    "/reset, /exit\n";

// Ctrl+C at the prompt drops the line and the shell reads on; a command
// that fails while Ctrl+C is pending shows "error: interrupted" instead of
// its own message, and the next prompt starts afresh.
TEST_F(Copilot, CtrlCInTheShellDropsTheLineOrFailsTheCommandAsInterrupted) {
    // Ctrl+C comes while the first request is in flight.
    class DuringFirstRequest final : public CaughtInterrupts {
    public:
        // Holds a reference to the fixture's fake transport, which outlives every command run in
        // the test.
        explicit DuringFirstRequest(testing::FakeHttp& http) : http_(http) {}
        // True once exactly one request has been received and nothing has cleared it since, so the
        // interrupt falls on the first exchange and not on the second.
        bool pending() override { return http_.received().size() == 1 && !cleared_; }
        // Clearing before any request has been received has no effect. Otherwise a shell that
        // clears at a prompt would use up the interrupt before the first request was made.
        void clear() override { cleared_ = !http_.received().empty(); }

    private:
        testing::FakeHttp& http_;
        bool cleared_ = false;
    };
    t.catchInterrupts = [this] { return std::make_unique<DuringFirstRequest>(t.http); };
    std::vector<std::string> remembered;
    // The editor's typed lines begin with a Ctrl+C at the prompt, and the lines the shell asks it
    // to remember are collected in remembered.
    t.openLineEditor = [&remembered] {
        return std::make_unique<testing::TypedLines>(
            std::vector<std::string>{std::string(testing::TypedLines::kCtrlC), "first", "second", "/exit"},
            &remembered);
    };
    // Neither exchange succeeds, so no session is stored and both bodies go without one.
    t.http.expect(chatPost(chatBody("first")), {.transportError = "Post \"x\": interrupted"});
    t.http.expect(chatPost(chatBody("second")), {404, R"({"error":"gone"})"});
    auto got = t.run({"copilot", "shell"});
    EXPECT_EQ(got.status, 0) << got.err;
    // The transport's own text is replaced for the interrupted request, while the second failure
    // keeps its message. Prompts are missing here because this input comes from the line editor
    // and not from plain input.
    EXPECT_EQ(got.out, kBanner + "error: interrupted\nerror: API error (HTTP 404): {\"error\":\"gone\"}\n");
    // The dropped line is not remembered; a line is kept whether or not its command succeeded, and
    // /exit is kept too.
    EXPECT_EQ(remembered, (std::vector<std::string>{"first", "second", "/exit"}));
}

// What reset-session could not remove is reported, after it removed what it
// could; a linked data folder is refused and the folder it names keeps its
// files.
TEST_F(Copilot, ResetSessionSaysWhatItCouldNotRemove) {
    // A folder with something in it at the state path cannot be removed as a file, while the
    // memory file beside it can.
    fs::create_directories(statePath() / "inner");
    std::ofstream(memoryPath()) << "# memory";
    expectRun({"copilot", "reset-session"}, 1, "",
              "Error: failed to reset project state: remove " + statePath().string() + ": is a directory\n");
    EXPECT_FALSE(fs::exists(memoryPath()));
    EXPECT_TRUE(fs::is_directory(statePath()));

    // In the shell the same failure is printed with the normal output, and the shell goes on to
    // the end of input and exits with 0.
    t.stdinText = "/reset\n";
    expectRun({"copilot", "shell"}, 0,
              kBanner + "velkarion> error: failed to reset project state: remove " + statePath().string() +
                  ": is a directory\nvelkarion> \n");

    const fs::path other = t.home() / "other";
    fs::create_directories(other);
    std::ofstream(other / "state.json") << "{}";
    std::ofstream(other / "memory.md") << "theirs";
    // The real folder has to go first so that a link can take its name.
    fs::remove_all(project / ".velkarion");
    fs::create_directory_symlink(other, project / ".velkarion");
    expectRun({"copilot", "reset-session"}, 1, "",
              "Error: failed to reset project state: refusing to follow symbolic link " +
                  (project / ".velkarion").string() + "\n");
    // Neither file behind the link may be touched: the reset stops at the link and does not follow
    // it.
    EXPECT_TRUE(fs::exists(other / "state.json"));
    EXPECT_EQ(slurp(other / "memory.md"), "theirs");
}

// A project's files linked elsewhere stop every exchange before anything is
// sent, and the file the link names keeps its contents.
TEST_F(Copilot, LinkedProjectFilesStopExchangesBeforeTheyAreSent) {
    const fs::path victim = t.home() / "bashrc";
    std::ofstream(victim) << "export KEEP=1\n";
    fs::create_directories(project / ".velkarion");
    // Only the memory file is a link, and there is no state file at all. It is still refused when
    // the state is read, before a request could be made and long before the memory would be
    // written.
    fs::create_symlink(victim, memoryPath());
    const std::string refused =
        "failed to read project state: refusing to follow symbolic link " + memoryPath().string();
    expectRun({"copilot", "chat", "hi"}, 1, "", "Error: " + refused + "\n");
    expectRun({"copilot", "status"}, 1, "", "Error: " + refused + "\n");
    t.stdinText = "hi\n";
    // The shell reports the refusal for that prompt and reads on, so it ends normally at the end
    // of input.
    expectRun({"copilot", "shell"}, 0, kBanner + "velkarion> error: " + refused + "\nvelkarion> \n");
    EXPECT_EQ(slurp(victim), "export KEEP=1\n");
    EXPECT_TRUE(t.http.received().empty());
}

// A state file that is a named pipe fails status, chat and the shell's
// prompts at once instead of waiting for a writer.
TEST_F(Copilot, AStateFileThatIsAPipeFailsAtOnce) {
    fs::create_directories(project / ".velkarion");
    // Opening a named pipe to read normally blocks until someone opens it to write, so a plain
    // read of the state would hang here.
    ASSERT_TRUE(testing::makePipe(statePath().string()));
    testing::PipeRelease release(statePath().string());
    const std::string refused = "failed to read project state: read " + statePath().string() +
                                ": not a regular file (named pipe)";
    expectRun({"copilot", "status"}, 1, "", "Error: " + refused + "\n");
    expectRun({"copilot", "chat", "hi"}, 1, "", "Error: " + refused + "\n");
    // The commands must have returned on their own, without the pipe being opened from the other
    // side.
    EXPECT_FALSE(release.released()) << "a command waited for a writer";
    EXPECT_TRUE(t.http.received().empty());
}

TEST_F(Copilot, TheShellDispatchesLinesAndGoesOnAfterErrors) {
    // Two blank lines and a padded /help come first, then commands without a session or an id. A
    // tab does not separate a command from its id and commands must match in case, so
    // "/confirm\ta1" and "/Help" are sent as prompts. "/confirm  a1 " works, since spaces around
    // the id are trimmed.
    t.stdinText =
        "\n   \n  /help  \n/pending\n/confirm\n/reject   \n/confirm\ta1\n/Help\nhello there\r\n"
        "/confirm  a1 \n/reject b2\n/pending\n/status\n/reset\n";
    // Answers are queued in the order the requests must come. The first one sets the session, and
    // each request after it carries s-1, including those after answers that name no session.
    t.http.expect(chatPost(chatBody("/confirm\\ta1")), {200, R"({"content":"Hm?","session_id":"s-1"})"});
    t.http.expect(chatPost(chatBody("/Help", "s-1")), {200, R"({"content":"Try list tools."})"});
    t.http.expect(chatPost(chatBody("hello there", "s-1")),
                  {200, R"({"pending_actions":[{"id":"a1","function":"f","description":"d","risk":"low"}]})"});
    t.http.expect(chatPost(sessionBody("s-1", R"(,"confirm_action_ids":["a1"])")), {200, R"({"content":"Done."})"});
    // This failure is printed and the shell carries on; the next /pending still has its session.
    t.http.expect(chatPost(sessionBody("s-1", R"(,"reject_action_ids":["b2"])")), {404, R"({"error":"no b2"})"});
    t.http.expect(chatPost(sessionBody("s-1")), {200, R"({"content":"No pending actions."})"});
    const std::string dir = project.string();
    const std::string p = "velkarion> ";
    auto got = t.run({"copilot", "shell"});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.err, "");
    // Answers to prompts are followed by an extra blank line, those to /confirm and /pending are
    // not. The final newline closes the prompt that was open when the input ended.
    EXPECT_EQ(withoutTimes(got.out),
              kBanner + p + p + p + "/doctor, /status, /pending, /confirm <id>, /reject <id>, /reset, /exit\n" + p +
                  "error: " + kNoSession + "\n" + p + "usage: /confirm <action_id>\n" + p +
                  "usage: /reject <action_id>\n" + p + "Hm?\n\n" + p + "Try list tools.\n\n" + p +
                  "\nPending actions:\n- a1 [f] d (risk: low)\n"
                  "Use: velkarion copilot confirm <action_id> or velkarion copilot reject <action_id>\n\n" +
                  p + "Done.\n" + p + "error: API error (HTTP 404): {\"error\":\"no b2\"}\n" + p +
                  "No pending actions.\n" + p + "Project:           " + dir +
                  "\nSession:           s-1\nLast Updated:      TIME\nPending Actions:   0\nState File:        " +
                  dir + "/.velkarion/state.json\nMemory File:       " + dir + "/.velkarion/memory.md\n" + p +
                  "Session reset.\n" + p + "\n");
    EXPECT_FALSE(fs::exists(statePath()));
    // Three prompts, one confirm, one reject and one pending. Blank lines, /help, the usage
    // messages, the first /pending, /status and /reset send nothing.
    EXPECT_EQ(t.http.received().size(), 6u);
}

TEST_F(Copilot, TheShellEndsAtExitAtTheEndOfInputAndAtAnOverlongLine) {
    const std::string p = "velkarion> ";
    struct Case {
        std::string name, input, out;
    };
    // Leaving by command ends the output right after the prompt, while the end of input adds a
    // newline. /exit may have spaces around it, and exit and quit work without the slash, the
    // latter even without a line end.
    const std::vector<Case> cases{
        {"/exit ends at once, later lines unread", "/help\n /exit \nhello\n",
         kBanner + p + "/doctor, /status, /pending, /confirm <id>, /reject <id>, /reset, /exit\n" + p},
        {"exit", "exit\n/help\n", kBanner + p},
        {"quit", "quit", kBanner + p},
        {"capitals are a prompt, not a command: the end of input follows", "", kBanner + p + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        t.stdinText = c.input;
        expectRun({"copilot", "shell"}, 0, c.out);
    }
    // A line over 64 KiB fails the shell, as the confirmation reader fails,
    // and the lines after it are not run: no prompt, no request.
    const std::string overlong(kMaxShellLine, 'x');
    // The third variant ends the input with the overlong line itself: that is a failure too, not a
    // normal end.
    for (const std::string& after : {std::string("\n/help\n"), std::string("\nhello\n"), std::string()}) {
        SCOPED_TRACE("an overlong line followed by " + after);
        t.stdinText = "/help\n" + overlong + after;
        // The /help before the long line is still carried out. The newline after the second prompt
        // closes its line before the error goes to the other output.
        expectRun({"copilot", "shell"}, 1,
                  kBanner + p + "/doctor, /status, /pending, /confirm <id>, /reject <id>, /reset, /exit\n" + p + "\n",
                  "Error: bufio.Scanner: token too long\n");
    }
    // The longest line that fits is a prompt like any other.
    const std::string longest(kMaxShellLine - 1, 'y');
    // One byte less plus its line end just fits, and the whole line must arrive in the request
    // body uncut.
    t.stdinText = longest + "\n";
    t.http.expect(chatPost(chatBody(longest)), {200, R"({"content":"long"})"});
    expectRun({"copilot", "shell"}, 0, kBanner + p + "long\n\n" + p + "\n");
}

// Banner and prompts are printed as usual and only the answers change: each is the body as
// received plus one newline, without the blank line that follows a prompt's answer in text mode.
// The session is still taken from the first answer, since /pending sends it.
TEST_F(Copilot, TheShellPrintsRawAnswersInJSONMode) {
    t.stdinText = "hi\n/pending\n";
    t.http.expect(chatPost(chatBody("hi")), {200, R"({"content":"x","session_id":"s-1"})"});
    t.http.expect(chatPost(sessionBody("s-1")), {200, R"({"pending_actions":[]})"});
    const std::string p = "velkarion> ";
    expectRun({"copilot", "shell", "-o", "json"}, 0,
              kBanner + p + R"({"content":"x","session_id":"s-1"})" + "\n" + p + R"({"pending_actions":[]})" + "\n" +
                  p + "\n");
}

// Runs without any words, where the program has to choose between the shell and its help.
TEST(CopilotRoot, TheBareProgramInAConsoleOpensTheShellOnlyInVelkarionMode) {
    TestContext t;
    t.env["VELKARION_ASSISTANT_MODE"] = "velkarion";
    t.stdinText = "/help\n";
    // Says that the program is attached to a console; together with the mode this opens the shell.
    t.interactive = true;
    auto shell = t.run({});
    EXPECT_EQ(shell.status, 0);
    EXPECT_EQ(shell.out, kBanner + "velkarion> /doctor, /status, /pending, /confirm <id>, /reject <id>, /reset, "
                                   "/exit\nvelkarion> \n");
    EXPECT_EQ(shell.err, "");
    // The failure of the shell must come through as the program's own exit status and message,
    // also when no command was named.
    t.stdinText = std::string(kMaxShellLine, 'x') + "\n/help\n";
    auto overlong = t.run({});
    EXPECT_EQ(overlong.status, 1);
    EXPECT_EQ(overlong.out, kBanner + "velkarion> \n");
    EXPECT_EQ(overlong.err, "Error: bufio.Scanner: token too long\n");
    // The mode is unchanged, so being piped is enough to get the help instead of the shell.
    t.interactive = false;
    auto piped = t.run({});
    EXPECT_EQ(piped.status, 0);
    EXPECT_TRUE(piped.out.starts_with("\n  ")) << piped.out;  // the help
    EXPECT_EQ(piped.out.find("Velkarion Daravor shell"), std::string::npos);
}

// The text form. The JSON report writes the angle brackets as escapes, so that test spells the
// message out itself.
const std::string kNoKeyWarning =
    "API key is empty. Authenticated API operations may fail. Set via 'velkarion config set api-key <key>' or "
    "--api-key.";

TEST_F(Copilot, DoctorWithTheDefaultsProbesWithoutHeadersAndSkipsTheAuthProbe) {
    // Any answer shows that the endpoint can be reached, so a 404 passes this check. Without an
    // API key no second request follows, and the report has no api.auth_probe line.
    t.http.expect({"GET", "/"}, {404, "not here"});
    // Warnings do not count as failures: two of them still give OK and status 0.
    expectRun({"copilot", "doctor"}, 0,
              "Velkarion Daravor doctor\n"
              "- [PASS] config.endpoint: http://127.0.0.1:8092\n"
              "- [PASS] config.namespace: default\n"
              "- [WARN] config.api_key: " + kNoKeyWarning + "\n"
              "- [PASS] network.endpoint_reachability: HTTP 404 from http://127.0.0.1:8092/\n"
              "- [WARN] project.session_state: No active local Daravor session in this project yet.\n"
              "Doctor result: OK\n");
    ASSERT_EQ(t.http.received().size(), 1u);
    const http::Request& probe = t.http.received()[0];
    // The probe asks for the endpoint with a slash added, while the configuration line above shows
    // it as it was set.
    EXPECT_EQ(probe.url, "http://127.0.0.1:8092/");
    // Nothing about the workspace is sent with this probe, in contrast to the authenticated one.
    EXPECT_TRUE(probe.headers.empty());
    EXPECT_FALSE(probe.body.has_value());
    EXPECT_EQ(probe.timeout, std::chrono::milliseconds(5000));
}

TEST_F(Copilot, DoctorClassifiesTheAuthenticatedProbe) {
    t.env["VELKARION_API_KEY"] = "vk_ws_0123456789abcdef";
    // The three slashes are shown as configured but reduced to one for the probe, which asks for
    // /base/.
    t.env["VELKARION_ENDPOINT"] = "http://api.test/base///";
    writeState(R"({"session_id":" s-7 "})");
    // The key is masked except for its first and last four characters: 22 characters give vk_w, 14
    // stars and cdef.
    const std::string head =
        "Velkarion Daravor doctor\n"
        "- [PASS] config.endpoint: http://api.test/base///\n"
        "- [PASS] config.namespace: default\n"
        "- [PASS] config.api_key: vk_w**************cdef\n"
        "- [PASS] network.endpoint_reachability: HTTP 200 from http://api.test/base/\n";
    // The stored " s-7 " is shown trimmed.
    const std::string session = "- [PASS] project.session_state: session_id=s-7\n";
    struct Case {
        std::string name;
        CannedAnswer answer;
        std::string line;  // the auth probe's
        bool failing;
    };
    // 401 and 403 share one message, 404 has its own, and 429 is merely a warning, because being
    // told to slow down says nothing against the settings. Other errors fail with the client's
    // message attached.
    const std::vector<Case> cases{
        {"success", {200, "[]"}, "[PASS] api.auth_probe: GET /api/tools succeeded with current credentials and namespace.",
         false},
        {"401", {401, "no"}, "[FAIL] api.auth_probe: Authentication/authorization failed for GET /api/tools. Check api key "
                             "and namespace.", true},
        {"403", {403, "no"}, "[FAIL] api.auth_probe: Authentication/authorization failed for GET /api/tools. Check api key "
                             "and namespace.", true},
        {"404", {404, "no"}, "[FAIL] api.auth_probe: GET /api/tools returned 404. Verify endpoint points to Velkarion "
                             "governance API.", true},
        {"429 warns", {429, "slow down"}, "[WARN] api.auth_probe: GET /api/tools failed: API error (HTTP 429): slow down",
         false},
        {"500", {500, "x"}, "[FAIL] api.auth_probe: GET /api/tools failed: API error (HTTP 500): x", true},
        {"no answer", {.status = 0, .body = "", .transportError = "Get \"u\": connection refused"},
         "[FAIL] api.auth_probe: GET /api/tools failed: request failed: Get \"u\": connection refused", true},
        // Only the answer's own status counts, never a status named in a text.
        {"no answer, naming HTTP 401", {.status = 0, .body = "", .transportError = "proxy: HTTP 401"},
         "[FAIL] api.auth_probe: GET /api/tools failed: request failed: proxy: HTTP 401", true},
        {"a 429 whose body names HTTP 404", {429, "HTTP 404"},
         "[WARN] api.auth_probe: GET /api/tools failed: API error (HTTP 429): HTTP 404", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs two answers in this order: the reachability probe first, which succeeds
        // throughout, then the request the row is about.
        t.http.expect({"GET", "/base/"}, {200, ""});
        t.http.expect({"GET", "/api/tools"}, c.answer);
        auto got = t.run({"copilot", "doctor"});
        EXPECT_EQ(got.out, head + "- " + c.line + "\n" + session +
                               (c.failing ? "Doctor result: 1 failing checks\n" : "Doctor result: OK\n"));
        // One failing check shows in three places that must agree: the last line of the report,
        // the exit status and the error text.
        EXPECT_EQ(got.status, c.failing ? 1 : 0);
        EXPECT_EQ(got.err, c.failing ? "Error: doctor found 1 failing checks\n" : "");
        // The probe carries the workspace headers.
        ASSERT_GE(t.http.received().size(), 2u);
        // Requests pile up over the rows, so the last one received is the current row's
        // authenticated probe.
        EXPECT_FALSE(t.http.received().back().headers.empty());
    }
}

TEST_F(Copilot, DoctorReportsEveryProblemAndAnswersInJSON) {
    // An endpoint that cannot be parsed fails two checks, the setting and the reachability, and
    // nothing is sent.
    t.env["VELKARION_ENDPOINT"] = "not a url";
    // An array where an object belongs makes the state unreadable. This is a warning, so the count
    // stays at two.
    writeState("[]");
    auto got = t.run({"copilot", "doctor", "-o", "json"});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, "Error: doctor found 2 failing checks\n");
    // The full report goes to the normal output even when checks fail; the exit status and the
    // error text come on top of it.
    EXPECT_EQ(got.out,
              std::string(R"({"checks":[{"name":"config.endpoint","status":"fail","details":"Endpoint is not a valid URL: parse )"
              R"(\"not a url\": invalid URI for request"},{"name":"config.namespace","status":"pass","details":)"
              R"("default"},{"name":"config.api_key","status":"warn","details":"API key is empty. Authenticated API )"
              R"(operations may fail. Set via 'velkarion config set api-key \u003ckey\u003e' or --api-key."},{"name":"network.endpoint_reachability","status":"fail","details":"invalid endpoint URL: )"
                  R"(parse \"not a url\": invalid URI for request"},{"name":"project.session_state","status":"warn",)"
                  R"("details":"failed to parse project state: json: cannot unmarshal array into Go value of type )"
                  R"(config.ProjectState"}],"failures":2,"ok":false})") + "\n");

    t.env["VELKARION_ENDPOINT"] = "http://down.test";
    // The empty variable and the two spaces in the configuration file leave no usable namespace,
    // and that fails the check.
    t.env["VELKARION_NAMESPACE"] = "";
    t.writeConfig(R"({"namespace":"  ","endpoint":"http://down.test"})");
    writeState(R"({"session_id":"s"})");
    // A transport error, unlike a 404, means the endpoint was not reached. With the missing
    // namespace this makes two failures.
    t.http.expect({"GET", "/"}, {.status = 0, .body = "", .transportError = "Get \"http://down.test/\": timeout"});
    got = t.run({"copilot", "doctor"});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out,
              "Velkarion Daravor doctor\n"
              "- [PASS] config.endpoint: http://down.test\n"
              "- [FAIL] config.namespace: Namespace is not configured. Set via 'velkarion config set namespace <name>' "
              "or --namespace.\n"
              "- [WARN] config.api_key: " + kNoKeyWarning + "\n"
              "- [FAIL] network.endpoint_reachability: failed to reach endpoint http://down.test/: Get "
              "\"http://down.test/\": timeout\n"
              "- [PASS] project.session_state: session_id=s\n"
              "Doctor result: 2 failing checks\n");

    // Settings that cannot be read end it before anything is printed.
    t.writeConfig("{");
    got = t.run({"copilot", "doctor"});
    EXPECT_EQ(got.out, "");
    EXPECT_TRUE(got.err.starts_with("Error: failed to load config: ")) << got.err;
}

// A listening socket that accepts and never answers.
class SilentEndpoint {
public:
    // Binds to port 0 on the loopback address, since the zeroed address leaves the port unset, and
    // the system then picks a free one. Tests running side by side do not collide over a fixed
    // port.
    SilentEndpoint() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        // The system completes connections to a listening socket by itself, so a client connects
        // and sends its request without accept being called, then waits for an answer that does
        // not come.
        listen(fd_, 4);
        socklen_t len = sizeof addr;
        // Reads back the port that was chosen, which is needed to build the url.
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    // Closing the socket ends the waiting connections, so the object has to live until the probe
    // has returned.
    ~SilentEndpoint() { close(fd_); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST_F(Copilot, TheProbeGivesUpAtItsOwnLimitWithTheRealTransport) {
    // Declared first so that it is still listening while the probe below runs.
    SilentEndpoint silent;
    Context ctx = t.context();
    // Replaces the fake transport with the real one, since only a real connection can show that
    // the time limit takes effect.
    ctx.makeTransport = [] { return http::newCurlTransport(); };
    ctx.probeTimeout = std::chrono::milliseconds(200);
    const auto start = std::chrono::steady_clock::now();
    // Spaces and a trailing slash around the endpoint are removed and one slash is added, so the
    // message names the url with a single slash at its end.
    auto status = probeEndpointReachability(ctx, " " + silent.url() + "/ ");
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(status.has_value());
    // Just the beginning is compared, because the rest is the transport's own wording of the
    // timeout.
    EXPECT_TRUE(status.error().message.starts_with("failed to reach endpoint " + silent.url() + "/: Get \"" +
                                                   silent.url() + "/\": "))
        << status.error().message;
    // Far above the 200 ms asked for, to allow for a slow machine, but below the 5 seconds the
    // doctor normally uses, so falling back to that limit would be noticed.
    EXPECT_LT(took, std::chrono::seconds(4));

    struct Case {
        std::string endpoint, message;
    };
    // These fail without a connection, each at a different stage: the empty check, parsing the
    // endpoint, preparing the request, and the transport. "localhost:8092" gets furthest, because
    // it parses with "localhost" as its scheme and is refused only when it is to be sent.
    for (const auto& c : std::vector<Case>{
             {" ", "endpoint is empty"},
             {"::", R"(invalid endpoint URL: parse "::": missing protocol scheme)"},
             {"http://[::1", R"(invalid endpoint URL: parse "http://[::1": missing ']' in host)"},
             // A path that reads as a host once the probe's slash is added.
             {"//5}", R"(failed to prepare request: parse "//5}/": invalid character "}" in host name)"},
             {"localhost:8092", R"(failed to reach endpoint localhost:8092/: Get "localhost:8092/": unsupported protocol scheme "localhost")"},
         }) {
        auto got = probeEndpointReachability(ctx, c.endpoint);
        ASSERT_FALSE(got.has_value()) << c.endpoint;
        EXPECT_EQ(got.error().message, c.message);
    }
}

}  // namespace
}  // namespace vk::commands::copilot
