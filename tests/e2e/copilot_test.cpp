// Daravor against the simulator: the conversation and its staged actions
// acting on the simulator's state, the project files it leaves, the shell
// (piped and in a real terminal), the doctor, and the faults.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "expect.h"
#include "harness.h"
#include "sim_fixture.h"
#include "terminal.h"

namespace {

namespace fs = std::filesystem;
using e2e::answerOf;
using e2e::expectFailure;
using e2e::expectSuccess;
using e2e::Json;

// Closes each list of pending actions, so it is missing from the expected output once nothing is
// pending.
const std::string kUse = "Use: velkarion copilot confirm <action_id> or velkarion copilot reject <action_id>\n";
// Without a prefix: a command puts "Error: " before it on the error stream, the shell "error: " on
// its normal output.
const std::string kNoSession =
    "no active copilot session in this project; start with 'velkarion copilot chat \"...\"'";
// Shown once when the shell starts, for piped input as well as on a terminal.
const std::string kBanner =
    "Velkarion Daravor shell\n"
    "Type natural language requests, or use /help, /doctor, /status, /pending, /confirm <id>, /reject <id>, "
    "/reset, /exit\n";

// Shared ground for the tests below: the program runs in cli's working folder and talks to sim, so
// a test can check the printed text, the files under .velkarion and the requests that arrived.
class CopilotCli : public e2e::SimulatorTest {
protected:
    // Opens the mode gate for all the tests; the one about the gate takes the variable away again.
    CopilotCli() { cli.env["VELKARION_ASSISTANT_MODE"] = "velkarion"; }

    // The working folder, or a path below it, as the program shows it.
    std::string project(const std::string& below = "") const { return e2e::programPath(cli.cwd.path() + below); }
    // A path for the test's own file access, whereas project() gives the spelling expected in the
    // program's output.
    std::string statePath() const { return cli.cwd.file(".velkarion/state.json"); }
    std::string memoryPath() const { return cli.cwd.file(".velkarion/memory.md"); }
    // Reads the file anew on each call, so a test that wants to compare with an earlier state must
    // keep a copy.
    Json state() const { return Json::parse(cli.cwd.read(".velkarion/state.json")); }

    // The chat requests on the wire, their bodies parsed.
    std::vector<Json> chatBodies() {
        // Bodies come in order of arrival. A request without a body becomes JSON null instead of
        // being dropped, so counts and positions still hold.
        std::vector<Json> out;
        for (const auto& r : sim.requests())
            if (r.path == "/api/copilot/chat") out.push_back(Json::parse(r.body.value_or("null")));
        return out;
    }
    // The input becomes the program's standard input, which is a pipe and not a terminal.
    e2e::RunResult runWithInput(const std::vector<std::string>& words, const std::string& input) {
        return cli.run(sim, words, input);
    }
    // Creates echo-tool through the program itself, then empties the request log so that later
    // counts start from zero.
    void seedTools() {
        auto seeded = run({"starter-kit"});
        ASSERT_EQ(seeded.status, 0) << seeded.err;
        sim.clearRequests();
    }
};

// One session followed from question to execution. Each run is a separate process, so what links
// them is the session id kept in the project's state file; the order matters because action ids
// and the list of request bodies at the end follow from it.
TEST_F(CopilotCli, AConversationStagesConfirmsAndRejectsActionsOnTheSimulator) {
    seedTools();
    // The words arrive as separate arguments and are joined with single spaces, as the first body
    // below confirms.
    expectSuccess(run({"copilot", "chat", "which", "tools", "exist?"}),
                  "Tools in namespace default (1): echo-tool.\n");
    expectSuccess(run({"copilot", "chat", "please delete tool echo-tool"}),
                  "Staged: delete tool echo-tool. Confirm it to go ahead, or reject it.\n\nPending actions:\n"
                  "- act-1 [delete_tool] Delete tool \"echo-tool\" (risk: high)\n" + kUse);
    // The second prompt adds to the session: act-1 is still listed, and the new action gets the
    // next id.
    expectSuccess(run({"copilot", "chat", "approve access request req-1"}),
                  "Staged: approve access request req-1. Confirm it to go ahead, or reject it.\n\nPending actions:\n"
                  "- act-1 [delete_tool] Delete tool \"echo-tool\" (risk: high)\n"
                  "- act-2 [approve_request] Approve access request \"req-1\" (risk: medium)\n" + kUse);

    // What the project keeps between invocations.
    Json kept = state();
    // The service chose the session id; the program stores it and sends it with the exchanges that
    // follow.
    EXPECT_EQ(kept["session_id"], "sess-1");
    EXPECT_EQ(kept["last_prompt"], "approve access request req-1");
    EXPECT_EQ(kept["pending_action_ids"], Json::array({"act-1", "act-2"}));
    if (!e2e::targetIsWindows()) {  // POSIX modes
        EXPECT_EQ(e2e::fileMode(cli.cwd.file(".velkarion")), 0700u);
        EXPECT_EQ(e2e::fileMode(statePath()), 0600u);
        EXPECT_EQ(e2e::fileMode(memoryPath()), 0600u);
    }
    const std::string memory = cli.cwd.read(".velkarion/memory.md");
    // The suggested next command takes the first pending id, act-1, although act-2 was staged
    // last.
    EXPECT_NE(memory.find("## Current Goal\napprove access request req-1\n\n## Session\nsess-1\n\n## Recent Summary\n"
                          "Staged: approve access request req-1. Confirm it to go ahead, or reject it.\n\n"
                          "## Pending Actions\n- act-1\n- act-2\n\n## Next Command\nvelkarion copilot confirm act-1\n"),
              std::string::npos)
        << memory;

    // Asks the service without sending a prompt, so last_prompt stays as it was.
    expectSuccess(run({"copilot", "pending"}),
                  "2 actions are waiting for your decision.\n\nPending actions:\n"
                  "- act-1 [delete_tool] Delete tool \"echo-tool\" (risk: high)\n"
                  "- act-2 [approve_request] Approve access request \"req-1\" (risk: medium)\n" + kUse);
    // Rejecting removes act-2 alone; the answer lists what is still waiting.
    expectSuccess(run({"copilot", "reject", "act-2"}),
                  "Rejected act-2; nothing was changed.\n\nPending actions:\n"
                  "- act-1 [delete_tool] Delete tool \"echo-tool\" (risk: high)\n" + kUse);
    // Nothing is pending after this, so the answer has neither a pending list nor the usage line.
    expectSuccess(run({"copilot", "confirm", "act-1"}),
                  "Done: Delete tool \"echo-tool\".\n\nExecuted actions:\n"
                  "- act-1 [delete_tool] status=succeeded resource=tool/echo-tool\n");
    // The service decides what is pending: a second confirm is refused and
    // changes nothing here.
    const std::string before = cli.cwd.read(".velkarion/state.json");
    expectFailure(run({"copilot", "confirm", "act-1"}),
                  R"(API error (HTTP 404): {"error":"action \"act-1\" is not pending in this session"})");
    EXPECT_EQ(cli.cwd.read(".velkarion/state.json"), before);
    // Pending, reject and confirm are not prompts, so the last chat text is still the one
    // remembered.
    EXPECT_EQ(state()["last_prompt"], "approve access request req-1");
    // With nothing pending the key is left out of the file, not written as an empty array.
    EXPECT_FALSE(state().contains("pending_action_ids"));

    // Looks through a different command, to show that the confirmed action really deleted the tool
    // in the service.
    auto tools = run({"tools", "list", "-o", "json"});
    EXPECT_EQ(tools.out.find("echo-tool"), std::string::npos) << tools.out;
    // A request the service cannot stage is an ordinary answer with status 0, not a command
    // failure.
    expectSuccess(run({"copilot", "chat", "delete tool echo-tool"}),
                  "Cannot stage delete tool echo-tool: tool \"echo-tool\" not found.\n");

    // What went over the wire.
    const auto bodies = chatBodies();
    // In order: three chats, pending, reject, two confirms and the last chat. The tools listing
    // went to another path and is not counted.
    ASSERT_EQ(bodies.size(), 8u);
    // The first body has no session_id, since the project had no session yet; the later ones carry
    // the id from the answer.
    EXPECT_EQ(bodies[0].dump(), R"({"context":{"currentPage":"cli"},"messages":[{"content":"which tools exist?","role":"user"}]})");
    EXPECT_EQ(bodies[1]["session_id"], "sess-1");
    // This is the pending command: just context and session, with neither a message nor a
    // decision.
    EXPECT_EQ(bodies[3].dump(), R"({"context":{"currentPage":"cli"},"session_id":"sess-1"})");
    EXPECT_EQ(bodies[4]["reject_action_ids"], Json::array({"act-2"}));
    EXPECT_EQ(bodies[5]["confirm_action_ids"], Json::array({"act-1"}));
    EXPECT_FALSE(bodies[5].contains("messages"));
    // Covers the tools listing too, so the namespace header is checked on both kinds of request.
    for (const auto& r : sim.requests()) {
        EXPECT_EQ(r.header("x-workspace-namespace"), "default");
        if (r.path == "/api/copilot/chat") {
            EXPECT_EQ(r.method, "POST");
            EXPECT_EQ(r.header("content-type"), "application/json");
        }
    }
}

TEST_F(CopilotCli, TheAssistantAnswersFromTheSimulatorsState) {
    // The heading's count is left open, and one known failing run is looked for as a complete
    // line.
    auto runs = run({"copilot", "chat", "list", "failing", "runs"});
    EXPECT_EQ(runs.status, 0) << runs.err;
    EXPECT_TRUE(runs.out.starts_with("Failing runs in namespace default (")) << runs.out;
    EXPECT_NE(runs.out.find("\n- run-1002 (agent billing-agent)\n"), std::string::npos) << runs.out;
    expectSuccess(run({"copilot", "chat", "which agents exist"}), "No agents exist in namespace default yet.\n");
    // An unknown draft is refused when the action is staged, so there is nothing to confirm later.
    expectSuccess(run({"copilot", "chat", "deploy draft missing-1 as bot"}),
                  "Cannot stage deploy draft missing-1 as bot: deploy draft \"missing-1\" not found.\n");
    // A prompt that matches none of the known forms gets this list of them, again with status 0.
    expectSuccess(run({"copilot", "chat", "hello"}),
                  "I can answer \"list failing runs\", \"which tools exist\" and \"which agents exist\", and stage "
                  "\"delete tool NAME\", \"approve request ID\" or \"deploy draft ID as NAME\" for you to confirm.\n");
    // Approving through the assistant uses the same machinery as a plan:
    // once approved, the request is no longer pending.
    ASSERT_EQ(run({"copilot", "chat", "approve request req-1"}).status, 0);
    // The session starts fresh in this test, so numbering begins at act-1 again.
    expectSuccess(run({"copilot", "confirm", "act-1"}),
                  "Done: Approve access request \"req-1\".\n\nExecuted actions:\n"
                  "- act-1 [approve_request] status=succeeded resource=approval/req-1\n");
    expectSuccess(run({"copilot", "chat", "approve request req-1"}),
                  "Cannot stage approve access request req-1: access request \"req-1\" is not pending.\n");
}

// A draft made through the deploy-draft routes, staged and confirmed.
TEST_F(CopilotCli, ADraftStagedAndConfirmedRunsAsAnAgent) {
    // Talks to the simulator directly to prepare what the assistant will act on. The namespace
    // header must match the one the program sends, or the draft would lie in a different
    // namespace.
    httplib::Client api(sim.url());
    httplib::Headers headers{{"X-Workspace-Namespace", "default"}};
    // The artifact comes first because the draft refers to it by id.
    auto artifact = api.Post("/api/workflow-artifacts", headers,
                             R"({"build_mode":"native","source_files":{"app.py":"print(1)\n"},"source_type":"code"})",
                             "application/json");
    // The result is empty when the request itself fails, so it is tested before its status is
    // read.
    ASSERT_TRUE(artifact);
    ASSERT_EQ(artifact->status, 201) << artifact->body;
    const std::string artifactID = Json::parse(artifact->body)["id"];
    auto draft = api.Post("/api/deploy-drafts", headers,
                          Json{{"artifact_id", artifactID}, {"source_type", "code"}, {"step", "deploy"}}.dump(),
                          "application/json");
    ASSERT_TRUE(draft && draft->status == 201);
    const std::string draftID = Json::parse(draft->body)["id"];

    // The draft id is made up by the service, so the prompt and the expected texts are built from
    // it.
    auto staged = run({"copilot", "chat", "deploy draft " + draftID + " as billing-bot"});
    ASSERT_EQ(staged.status, 0) << staged.err;
    EXPECT_NE(staged.out.find("- act-1 [deploy_draft] Deploy draft \"" + draftID + "\" as agent \"billing-bot\" "
                              "(risk: medium)\n"),
              std::string::npos)
        << staged.out;
    expectSuccess(run({"copilot", "confirm", "act-1"}),
                  "Done: Deploy draft \"" + draftID + "\" as agent \"billing-bot\".\n\nExecuted actions:\n"
                  "- act-1 [deploy_draft] status=succeeded resource=agent/billing-bot\n");
    // The agent must appear in the ordinary listing, not just in the assistant's own report.
    auto agents = run({"agents", "list"});
    EXPECT_NE(agents.out.find("billing-bot"), std::string::npos) << agents.out;
}

TEST_F(CopilotCli, StatusAndResetSession) {
    const std::string dir = project();
    const std::string files = "State File:        " + project("/.velkarion/state.json") +
                              "\nMemory File:       " + project("/.velkarion/memory.md") + "\n";
    // Without a session the status comes from local information alone and has no suggestion line.
    expectSuccess(run({"copilot", "status"}), "Project:           " + dir +
                                                 "\nSession:           (none)\nLast Updated:      (unknown)\n"
                                                 "Pending Actions:   0\n" + files);
    // With no session there is nothing to ask about, so even a refresh sends no request.
    ASSERT_EQ(run({"copilot", "status", "--refresh"}).status, 0);
    EXPECT_TRUE(sim.requests().empty());

    seedTools();
    ASSERT_EQ(run({"copilot", "chat", "delete tool echo-tool"}).status, 0);
    auto status = run({"copilot", "status"});
    EXPECT_EQ(status.status, 0);
    // Just the start of the year is matched, as the rest of the time depends on the clock.
    EXPECT_NE(status.out.find("Session:           sess-1\nLast Updated:      20"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("Pending Actions:   1\nNext Suggestion:   velkarion copilot confirm act-1\n"),
              std::string::npos)
        << status.out;

    // Another client settles the action; a refresh brings the news home.
    sim.clearRequests();
    // The refresh makes one exchange with no message in it. Here act-1 is still pending;
    // last_response takes the new answer while last_prompt keeps the text that was typed.
    const Json json = Json::parse(run({"copilot", "status", "--refresh", "-o", "json"}).out);
    EXPECT_EQ(json["pending_action_ids"], Json::array({"act-1"}));
    EXPECT_EQ(json["refreshed_from_api"], true);
    EXPECT_EQ(json["has_active_session"], true);
    EXPECT_EQ(json["last_prompt"], "delete tool echo-tool");
    EXPECT_EQ(json["last_response"], "1 action is waiting for your decision.");
    EXPECT_EQ(json["project_path"], dir);
    ASSERT_EQ(sim.requests().size(), 1u);
    EXPECT_EQ(sim.requests()[0].body, R"({"context":{"currentPage":"cli"},"session_id":"sess-1"})");

    // Removes both project files. The service is not cleared by it, which is why the next session
    // is sess-2 and not sess-1.
    expectSuccess(run({"copilot", "reset-session"}), "Local Daravor session reset for current project.\n");
    EXPECT_FALSE(cli.cwd.exists(".velkarion/state.json"));
    EXPECT_FALSE(cli.cwd.exists(".velkarion/memory.md"));
    expectFailure(run({"copilot", "pending"}), kNoSession);
    // The next prompt starts a new session.
    ASSERT_EQ(run({"copilot", "chat", "hello"}).status, 0);
    EXPECT_EQ(state()["session_id"], "sess-2");
}

TEST_F(CopilotCli, TheGateAndArgumentErrors) {
    // With the variable gone the mode falls back to the default, "external".
    cli.env.erase("VELKARION_ASSISTANT_MODE");
    const std::string gate =
        "copilot commands are disabled when assistant-mode=\"external\"; set 'velkarion config set "
        "assistant-mode velkarion' to enable";
    expectFailure(run({"copilot", "chat", "hi"}), gate);
    expectFailure(run({"copilot", "shell"}), gate);
    expectFailure(run({"copilot", "doctor"}), gate);
    // The argument count is checked before the gate: with the mode still external, the missing id
    // is what gets reported.
    expectFailure(run({"copilot", "reject"}), "accepts 1 arg(s), received 0");
    // The bare command prints its help even while its subcommands are disabled.
    auto help = run({"copilot"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Available Commands:\n  chat          Send a natural-language prompt to Daravor\n"),
              std::string::npos)
        << help.out;
    EXPECT_TRUE(sim.requests().empty());
    // A refused command must not leave a data folder behind in the user's project.
    EXPECT_FALSE(cli.cwd.exists(".velkarion"));

    // The gate does not hide the command either: it is still suggested for a misspelling and
    // offered by completion.
    auto suggestion = run({"copilt"});
    EXPECT_NE(suggestion.err.find("Did you mean this?\n\tcopilot\n"), std::string::npos) << suggestion.err;
    auto completion = run({"__complete", "cop"});
    EXPECT_NE(completion.out.find("copilot\tInteract with Velkarion Daravor in natural language"), std::string::npos)
        << completion.out;
}

TEST_F(CopilotCli, ChatRefusesEmptyPrompts) {
    // Two blank words join into nothing but spaces, which counts as empty; the check comes before
    // any request.
    expectFailure(run({"copilot", "chat", " ", ""}), "prompt cannot be empty");
    expectFailure(run({"copilot", "confirm", " "}), "action_id is required");
    EXPECT_TRUE(sim.requests().empty());
}

TEST_F(CopilotCli, JSONOutputPrintsTheAnswerAsReceivedAndStillKeepsTheFiles) {
    auto chat = run({"copilot", "chat", "which tools exist", "-o", "json"});
    EXPECT_EQ(chat.status, 0) << chat.err;
    // The output must parse as a single JSON value, so no pending list or usage line may follow
    // it.
    const Json body = Json::parse(chat.out);
    EXPECT_EQ(body["session_id"], "sess-1");
    EXPECT_EQ(body["content"], "No tools exist in namespace default yet.");
    EXPECT_TRUE(cli.cwd.exists(".velkarion/memory.md"));
    // JSON output changes what is printed, not what is kept: the answer's text is stored as in the
    // plain form.
    EXPECT_EQ(state()["last_response"], "No tools exist in namespace default yet.");
}

// ---- the shell ----

TEST_F(CopilotCli, TheShellRunsAPipedScriptLikeTypedLines) {
    seedTools();
    const std::string p = "velkarion> ";
    // Covers the line handling in one go: an empty line just prompts again, the CR before a
    // newline is dropped, "/Confirm" with a capital is no command and goes out as a prompt, and
    // /exit ends the shell so that /help is never answered.
    auto r = runWithInput({"copilot", "shell"}, "\n/pending\nwhich tools exist\r\ndelete tool echo-tool\n"
                                       "/confirm act-1\n/Confirm act-1\n/status\n/reset\n/exit\n/help\n");
    EXPECT_EQ(r.status, 0);
    // Errors inside the shell are printed among the normal output, and they do not change the exit
    // status.
    EXPECT_EQ(r.err, "");
    const std::string dir = project();
    std::string out = r.out;
    // The time in the status block is whatever the clock said.
    const auto at = out.find("Last Updated:      ");
    ASSERT_NE(at, std::string::npos) << out;
    // The label with its padding is 19 characters long, so this replaces exactly the text from
    // there to the end of the line.
    out.replace(at + 19, out.find('\n', at) - at - 19, "T");
    // Piped input is not echoed, so an empty line shows up as two prompts side by side. Chat
    // answers are followed by a blank line; confirm and the slash commands are not.
    EXPECT_EQ(out, kBanner + p + p + "error: " + kNoSession + "\n" + p +
                       "Tools in namespace default (1): echo-tool.\n\n" + p +
                       "Staged: delete tool echo-tool. Confirm it to go ahead, or reject it.\n\nPending actions:\n"
                       "- act-1 [delete_tool] Delete tool \"echo-tool\" (risk: high)\n" + kUse + "\n" + p +
                       "Done: Delete tool \"echo-tool\".\n\nExecuted actions:\n"
                       "- act-1 [delete_tool] status=succeeded resource=tool/echo-tool\n" + p +
                       "I can answer \"list failing runs\", \"which tools exist\" and \"which agents exist\", and "
                       "stage \"delete tool NAME\", \"approve request ID\" or \"deploy draft ID as NAME\" for you to "
                       "confirm.\n\n" + p + "Project:           " + dir + "\nSession:           sess-1\n"
                       "Last Updated:      T\nPending Actions:   0\nState File:        " +
                       project("/.velkarion/state.json") + "\nMemory File:       " + project("/.velkarion/memory.md") +
                       "\n" + p +
                       "Session reset.\n" + p);
    EXPECT_FALSE(cli.cwd.exists(".velkarion/state.json"));
}

// An overlong line fails the shell with status 1, as the confirmation reader
// fails; the lines after it are never sent as prompts.
TEST_F(CopilotCli, AnOverlongShellLineFailsTheShell) {
    const std::string p = "velkarion> ";
    // 70,000 characters exceed the 64 KiB line limit of Go's bufio.Scanner, whose wording the
    // error has. The /help before it shows that the shell was working until then.
    auto r = runWithInput({"copilot", "shell"}, "/help\n" + std::string(70000, 'x') + "\nwhich tools exist\n");
    EXPECT_EQ(r.status, 1);
    // The second prompt appears before the long line is read; a newline then closes it, and the
    // error goes to the error stream.
    EXPECT_EQ(r.out, kBanner + p + "/doctor, /status, /pending, /confirm <id>, /reject <id>, /reset, /exit\n" + p + "\n");
    EXPECT_EQ(r.err, "Error: bufio.Scanner: token too long\n");
    EXPECT_TRUE(sim.requests().empty());
}

// Runs the program on a new pseudo-terminal with the given environment,
// types the lines one at a time and collects everything the terminal shows.
struct TerminalRun {
    // Stays at -1 when the terminal could not be created, which no exit status can equal.
    int status = -1;
    std::string screen;
};

// Whether the program on the terminal reads keys one by one (an editor).
bool editorHoldsTerminal(int master) {
    // Canonical mode is the terminal's own line editing, and an editor has to switch it off. A
    // terminal that cannot be queried counts as not held.
    termios modes{};
    return tcgetattr(master, &modes) == 0 && (modes.c_lflag & ICANON) == 0;
}

// The child gets just the environment built here. Variables from cli.env are appended, so a name
// already in the base list would appear twice.
TerminalRun runInTerminal(const e2e::Cli& cli, const std::string& endpoint, const std::vector<std::string>& lines) {
    std::vector<std::string> envWords{"PATH=/usr/bin:/bin", "HOME=" + cli.home.path(), "LANG=C.UTF-8",
                                      "VELKARION_ENDPOINT=" + endpoint};
    // The environment does not pass through from the test process, so sanitizer settings have to
    // be copied by hand.
    for (const char* passed : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* v = getenv(passed)) envWords.push_back(std::string(passed) + "=" + v);
    for (const auto& [k, v] : cli.env) envWords.push_back(k + "=" + v);
    std::vector<char*> envp;
    // These pointers lead into envWords, which must not change from here until the child has
    // started.
    for (auto& w : envWords) envp.push_back(w.data());
    // execve expects the list to end with a null pointer.
    envp.push_back(nullptr);
    std::string binary = e2e::binaryPath();
    // No arguments at all: the bare program is what opens the shell.
    char* argv[] = {binary.data(), nullptr};

    TerminalRun result;
    int master = -1;
    // The child has the new terminal as its standard streams, the parent holds the master end.
    // Everything the child needs was prepared before this, so it makes just a few system calls.
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return result;
    if (pid == 0) {
        // _exit leaves without running the test process's exit handlers in the child; 126 and 127
        // tell a bad folder from a program that would not start.
        if (chdir(cli.cwd.path().c_str()) != 0) _exit(126);
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
    bool exited = false;
    int status = 0;
    auto reap = [&] {
        // The flag keeps waitpid from being called again once the child is collected, as its pid
        // no longer belongs to it by then.
        if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
        return exited;
    };
    // Reads what the terminal shows for a moment; false once the program
    // has closed the terminal.
    auto readFor = [&](int ms) {
        pollfd p{master, POLLIN, 0};
        // Silence is not the end: a timeout returns true, and just a failed or empty read means
        // that the terminal is closed.
        if (poll(&p, 1, ms) <= 0) return true;
        char buf[4096];
        const ssize_t n = read(master, buf, sizeof buf);
        // On Linux, reading the master after the other side has closed gives an error instead of
        // zero bytes; both count as closed.
        if (n <= 0) return false;
        result.screen.append(buf, static_cast<size_t>(n));
        return true;
    };
    // Counts the prompts in all the output so far; line i is typed once i + 1 of them have been
    // seen.
    auto prompts = [&] {
        size_t n = 0;
        for (size_t at = result.screen.find("velkarion> "); at != std::string::npos;
             at = result.screen.find("velkarion> ", at + 1))
            ++n;
        return n;
    };
    // Types each line once the program asks for it, as a person would.
    size_t want = 1;
    // Goes one pass beyond the last line, to wait for the outcome of that line. With three lines
    // ending in /exit, the fourth pass waits for a fourth prompt and stops when the terminal
    // closes. With no lines, the single pass waits for a first prompt or the program's end.
    for (size_t i = 0; i <= lines.size(); ++i) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool open = true;
        while (open && prompts() < want && std::chrono::steady_clock::now() < deadline) open = readFor(100);
        // Stops typing when the terminal closed, the lines ran out or the prompt never came; the
        // screen collected so far is still returned.
        if (!open || i == lines.size() || prompts() < want) break;
        // The line editor takes the terminal over (no canonical mode) just
        // after showing its prompt; keys typed before that would be echoed
        // by the terminal as well. Piped-style reading never takes it over.
        const auto ready = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (open && !editorHoldsTerminal(master) && std::chrono::steady_clock::now() < ready) open = readFor(10);
        const std::string typed = lines[i] + "\n";
        if (write(master, typed.data(), typed.size()) < 0) break;
        ++want;
    }
    // Keeps reading while it waits, because a program blocked on a full terminal buffer would
    // never exit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!reap() && std::chrono::steady_clock::now() < deadline) readFor(100);
    // Collects what was printed just before the exit and is still in the buffer. It ends when
    // nothing more is ready, or past 1 MiB in case the output never stops.
    while (readFor(50)) {
        if (result.screen.size() > (1u << 20)) break;
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) break;
    }
    // A program still running after the deadline is killed and then collected, so no process
    // outlives the test.
    if (!reap()) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(master);
    // A killed program is reported the way a shell does it: SIGKILL gives 128 + 9 = 137, which no
    // test takes for success.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

TEST_F(CopilotCli, TheBareProgramInATerminalOpensTheShell) {
    VK_E2E_SKIP_ON_WINDOWS("pseudo-terminals: a Windows program's console is not a Linux terminal");
    seedTools();
    auto r = runInTerminal(cli, sim.url(), {"/help", "which tools exist", "/exit"});
    EXPECT_EQ(r.status, 0) << r.screen;
    // The terminal echoes what is typed and ends lines with CR LF.
    EXPECT_TRUE(r.screen.starts_with("Velkarion Daravor shell\r\nType natural language requests")) << r.screen;
    // Unlike piped input, the typed command appears after the prompt, since the terminal shows the
    // keys.
    EXPECT_NE(r.screen.find("velkarion> /help\r\n/doctor, /status, /pending, /confirm <id>, /reject <id>, /reset, "
                            "/exit\r\nvelkarion> "),
              std::string::npos)
        << r.screen;
    EXPECT_NE(r.screen.find("which tools exist\r\nTools in namespace default (1): echo-tool.\r\n\r\nvelkarion> "
                            "/exit\r\n"),
              std::string::npos)
        << r.screen;
    EXPECT_EQ(state()["last_prompt"], "which tools exist");

    // Any other mode: the notice and the help, and no shell.
    cli.env["VELKARION_ASSISTANT_MODE"] = "off";
    // No lines to type: the program is expected to print the help and leave by itself.
    auto help = runInTerminal(cli, sim.url(), {});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.screen.find("Assistant mode is \"off\"; interactive copilot shell is disabled.\r\n"),
              std::string::npos)
        << help.screen;
    EXPECT_EQ(help.screen.find("velkarion> "), std::string::npos) << help.screen;
}

TEST_F(CopilotCli, TheShellOnATerminalEditsLinesAndKeepsTheirHistory) {
    VK_E2E_SKIP_ON_WINDOWS("pseudo-terminals: a Windows program's console is not a Linux terminal");
    seedTools();
    // The escape sequences a terminal sends for the Left and Up arrow keys.
    const std::string left = "\x1b[D", up = "\x1b[A";
    std::string eightLeft;
    // "which tols exist" has 16 characters; eight steps back put the cursor after "which to",
    // where the added "o" makes it "tools".
    for (int i = 0; i < 8; ++i) eightLeft += left;
    // A typo mended in the middle of the line; then Up recalls that line,
    // which is sent again with more typed after it.
    auto r = runInTerminal(cli, sim.url(), {"which tols exist" + eightLeft + "o", up + " now", "/exit"});
    EXPECT_EQ(r.status, 0) << r.screen;
    // The line was submitted with the cursor still in the middle, so this also shows that the
    // whole line is sent and not just the part before the cursor.
    EXPECT_NE(r.screen.find("Tools in namespace default (1): echo-tool."), std::string::npos) << r.screen;
    EXPECT_EQ(state()["last_prompt"], "which tools exist now");
    const std::string history = cli.home.path() + "/.velkarion/shell_history";
    // History holds the finished lines, not the keystrokes: the typo is gone, the recalled line is
    // a new entry, and commands such as /exit are kept too.
    EXPECT_EQ(cli.home.read(".velkarion/shell_history"), "which tools exist\nwhich tools exist now\n/exit\n");
    EXPECT_EQ(e2e::fileMode(history), 0600u);
    EXPECT_EQ(e2e::fileMode(cli.home.path() + "/.velkarion"), 0700u);

    // The next session recalls the earlier one's lines (Ctrl+E: to the end).
    auto again = runInTerminal(cli, sim.url(), {up + up + up + "\x05 please", "/exit"});
    EXPECT_EQ(again.status, 0) << again.screen;
    // From the newest entry back, three Ups pass "/exit" and "which tools exist now" and reach
    // "which tools exist", to which " please" was added.
    EXPECT_EQ(state()["last_prompt"], "which tools exist please");

    // Ctrl+A goes to the start of the line, Ctrl+U deletes what is before
    // the cursor.
    auto keys = runInTerminal(cli, sim.url(), {"tools exist\x01which ", "junk\x15/exit"});
    EXPECT_EQ(keys.status, 0) << keys.screen;
    // Had Ctrl+U not worked, "junk/exit" would have gone out as a prompt and replaced this value.
    EXPECT_EQ(state()["last_prompt"], "which tools exist");
}

// Ctrl+C as in bash or psql: while typing, the line is dropped and a fresh
// prompt shows; while a chat request waits, the request is given up and the
// shell goes on; Ctrl+D on an empty line leaves.
TEST_F(CopilotCli, CtrlCInTheShellDropsTheLineOrCancelsTheRequest) {
    VK_E2E_SKIP_ON_WINDOWS("pseudo-terminals: a Windows program's console is not a Linux terminal");
    seedTools();
    std::map<std::string, std::string> env = cli.env;
    env["PATH"] = "/usr/bin:/bin";
    env["HOME"] = cli.home.path();
    env["LANG"] = "C.UTF-8";
    env["VELKARION_ENDPOINT"] = sim.url();
    for (const char* passed : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* v = getenv(passed)) env[passed] = v;
    // Uses the Terminal class instead of runInTerminal, because the test must press keys at chosen
    // moments and not once per prompt.
    e2e::Terminal terminal({e2e::binaryPath()}, env, cli.cwd.path());
    ASSERT_TRUE(terminal.waitFor("velkarion> ")) << terminal.screen();
    // Needed before pressing control keys: until the editor has the terminal, Ctrl+C would be
    // turned into a signal by the terminal instead of reaching the editor as a key.
    ASSERT_TRUE(terminal.waitForEditor()) << terminal.screen();

    // Searches start from this position, so that the prompt already on the screen is not mistaken
    // for a new one.
    size_t from = terminal.screen().size();
    terminal.type("which agents exist");
    // Waits until the text is visible, so that Ctrl+C meets a line being edited and not an empty
    // one.
    ASSERT_TRUE(terminal.waitFor("exist", std::chrono::seconds(5), from)) << terminal.screen();
    terminal.type("\x03");
    EXPECT_TRUE(terminal.waitFor("^C\r\nvelkarion> ", std::chrono::seconds(5), from)) << terminal.screen();
    ASSERT_TRUE(terminal.waitForEditor()) << terminal.screen();
    EXPECT_TRUE(chatBodies().empty());

    // The answer is held far longer than the test waits for the cancel.
    e2e::QueuedAnswer held = answerOf("POST", "/api/copilot/chat", R"({"content":"too late"})");
    // 15 seconds is beyond the five-second wait below, so a new prompt in that time can come from
    // the cancel alone.
    held.delayMs = 15000;
    sim.enqueue(held);
    from = terminal.screen().size();
    terminal.type("which agents exist\r");
    // Waits up to five seconds for the request to reach the simulator. A key pressed earlier might
    // just drop the line, which the first half has already covered.
    for (int i = 0; i < 500 && chatBodies().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(chatBodies().size(), 1u) << terminal.screen();
    const auto pressed = std::chrono::steady_clock::now();
    terminal.type("\x03");
    EXPECT_TRUE(terminal.waitFor("error: interrupted\r\nvelkarion> ", std::chrono::seconds(5), from))
        << terminal.screen();
    // Measured from the key press: the cancel must cut the wait short and not merely ignore a late
    // answer.
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::seconds(3));
    EXPECT_EQ(terminal.screen().find("too late", from), std::string::npos) << terminal.screen();
    ASSERT_TRUE(terminal.waitForEditor()) << terminal.screen();

    // The shell and the assistant go on; the cancelled prompt left no state.
    from = terminal.screen().size();
    terminal.type("which tools exist\r");
    // A complete exchange after the cancel, showing that the connection and the shell are still
    // usable.
    EXPECT_TRUE(terminal.waitFor("Tools in namespace default (1): echo-tool.\r\n\r\nvelkarion> ",
                                 std::chrono::seconds(10), from))
        << terminal.screen();
    EXPECT_EQ(state()["last_prompt"], "which tools exist");
    EXPECT_EQ(cli.cwd.read(".velkarion/memory.md").find("which agents exist"), std::string::npos);
    ASSERT_TRUE(terminal.waitForEditor()) << terminal.screen();
    terminal.type("\x04");
    // Leaving with Ctrl+D is a normal end, so the status is 0.
    EXPECT_EQ(terminal.waitForExit(), 0) << terminal.screen();
}

// ---- the doctor ----

TEST_F(CopilotCli, DoctorAgainstTheSimulator) {
    const std::string url = sim.url();
    // Warnings do not count as failures. Without an API key the authenticated probe is left out,
    // which is why the report has no api.auth_probe line and a single request arrives.
    expectSuccess(run({"copilot", "doctor"}),
                  "Velkarion Daravor doctor\n"
                  "- [PASS] config.endpoint: " + url + "\n"
                  "- [PASS] config.namespace: default\n"
                  "- [WARN] config.api_key: API key is empty. Authenticated API operations may fail. Set via "
                  "'velkarion config set api-key <key>' or --api-key.\n"
                  "- [PASS] network.endpoint_reachability: HTTP 200 from " + url + "/\n"
                  "- [WARN] project.session_state: No active local Daravor session in this project yet.\n"
                  "Doctor result: OK\n");
    auto requests = sim.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/");
    // The reachability check is a bare request: it carries neither the namespace nor credentials.
    EXPECT_FALSE(requests[0].hasHeader("x-workspace-namespace"));
    EXPECT_FALSE(requests[0].hasHeader("authorization"));

    // Gives the project a session, which turns the last check from a warning into a pass.
    ASSERT_EQ(run({"copilot", "chat", "hello"}).status, 0);
    sim.clearRequests();
    auto json = run({"copilot", "doctor", "--api-key", "secret-key-123", "-o", "json"});
    EXPECT_EQ(json.status, 0) << json.err;
    // Compared as text to pin the field order and the compact form. The 14-character key shows
    // four characters, six stars and four characters.
    EXPECT_EQ(json.out,
              R"({"checks":[{"name":"config.endpoint","status":"pass","details":")" + url +
                  R"("},{"name":"config.namespace","status":"pass","details":"default"},{"name":"config.api_key",)"
                  R"("status":"pass","details":"secr******-123"},{"name":"network.endpoint_reachability",)"
                  R"("status":"pass","details":"HTTP 200 from )" + url +
                  R"(/"},{"name":"api.auth_probe","status":"pass","details":"GET /api/tools succeeded with current )"
                  R"(credentials and namespace."},{"name":"project.session_state","status":"pass","details":)"
                  R"("session_id=sess-1"}],"failures":0,"ok":true})" + "\n");
    EXPECT_EQ(json.out.find("secret-key-123"), std::string::npos);
    requests = sim.requests();
    // A key adds the second probe, and that one does send it, in full, as a bearer token.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, "/api/tools");
    EXPECT_EQ(requests[1].header("authorization"), "Bearer secret-key-123");
}

TEST_F(CopilotCli, DoctorFailsOnAWrongKeyAndOnA404Service) {
    // A second simulator that demands a key; the program is pointed at it by passing it to
    // cli.run, as run goes to the fixture's own.
    e2e::Simulator guarded({"--api-key", "right-key-0000"});
    cli.env["VELKARION_API_KEY"] = "wrong-key-0000";
    auto r = cli.run(guarded, {"copilot", "doctor"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("- [FAIL] api.auth_probe: Authentication/authorization failed for GET /api/tools. Check api "
                         "key and namespace.\n"),
              std::string::npos)
        << r.out;
    // Just the authenticated probe fails; the endpoint itself is reachable.
    EXPECT_NE(r.out.find("\nDoctor result: 1 failing checks\n"), std::string::npos) << r.out;
    // The report goes to the normal output and the summary to the error stream, along with status
    // 1.
    EXPECT_EQ(r.err, "Error: doctor found 1 failing checks\n");

    // The wrong key is still set, so the probe is made; the queued 404 stands in for a service
    // that lacks this route.
    sim.enqueue(answerOf("GET", "/api/tools", R"({"error":"no such route"})", 404));
    r = run({"copilot", "doctor"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("- [FAIL] api.auth_probe: GET /api/tools returned 404. Verify endpoint points to Velkarion "
                         "governance API.\n"),
              std::string::npos)
        << r.out;
}

// A listening socket that accepts connections and never answers.
class SilentEndpoint {
public:
    // Port 0 lets the system choose a free one, and getsockname reads it back for the URL. Nothing
    // calls accept: the kernel completes connections for a listening socket by itself, so a client
    // connects and then waits for an answer.
    SilentEndpoint() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(fd_, 8);
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        url_ = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    }
    // Closing the socket ends the waiting connections, so the object must outlive the runs that
    // use its URL.
    ~SilentEndpoint() { close(fd_); }
    const std::string& url() const { return url_; }

private:
    int fd_ = -1;
    std::string url_;
};

TEST_F(CopilotCli, DoctorProbeGivesUpOnAnEndpointThatNeverAnswers) {
    SilentEndpoint silent;
    cli.env["VELKARION_ENDPOINT"] = silent.url();
    // Shortens the probe's wait to 300 ms, which leaves the four-second limit below ample room for
    // starting the program.
    cli.env["VELKARION_TEST_PROBE_TIMEOUT_MS"] = "300";
    const auto start = std::chrono::steady_clock::now();
    auto r = cli.run({"copilot", "doctor"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(r.status, 1);
    // Stops before the cause of the failure, whose wording is left open.
    const std::string line = "- [FAIL] network.endpoint_reachability: failed to reach endpoint " + silent.url() +
                             "/: Get \"" + silent.url() + "/\": ";
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Doctor result: 1 failing checks\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "Error: doctor found 1 failing checks\n");

    // Inside the shell the failure is one more error line.
    auto shell = cli.run({"copilot", "shell"}, "/doctor\n");
    // The failed check does not end the shell. The end of the input does, with status 0 and a
    // newline after the last prompt.
    EXPECT_EQ(shell.status, 0);
    EXPECT_NE(shell.out.find("Doctor result: 1 failing checks\nerror: doctor found 1 failing checks\nvelkarion> \n"),
              std::string::npos)
        << shell.out;
}

// ---- faults ----

TEST_F(CopilotCli, BrokenStateFilesStopEveryExchangeBeforeItIsSent) {
    struct Case {
        std::string name, contents, message;
    };
    // The expected messages differ by kind: cut-off input, text that is not JSON, and valid JSON
    // of the wrong type, where the offending field is named.
    const std::vector<Case> cases{
        {"empty", "", "failed to parse project state: unexpected end of JSON input"},
        {"truncated", "{\n  \"session_id\": \"sess-1\",\n  \"updat",
         "failed to parse project state: unexpected end of JSON input"},
        {"not JSON", "session_id=sess-1\n",
         "failed to parse project state: invalid character 's' looking for beginning of value"},
        {"wrong shape", R"({"pending_action_ids": {"a": 1}})",
         "failed to parse project state: json: cannot unmarshal object into Go struct field "
         "ProjectState.pending_action_ids of type []string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cli.cwd.write(".velkarion/state.json", c.contents);
        // The state is read before anything is sent, so a chat fails without its prompt reaching
        // the service.
        expectFailure(run({"copilot", "chat", "hello"}), c.message);
        expectFailure(run({"copilot", "pending"}), c.message);
        expectFailure(run({"copilot", "status"}), c.message);
        // The broken file stays as it is, for the user to look at or reset.
        EXPECT_EQ(cli.cwd.read(".velkarion/state.json"), c.contents);
        EXPECT_FALSE(cli.cwd.exists(".velkarion/memory.md"));
    }
    EXPECT_TRUE(sim.requests().empty());
    // Starting over clears it.
    expectSuccess(run({"copilot", "reset-session"}), "Local Daravor session reset for current project.\n");
    EXPECT_EQ(run({"copilot", "chat", "hello"}).status, 0);
}

TEST_F(CopilotCli, AFileNamedLikeTheDataFolderStandsInTheWay) {
    cli.cwd.write(".velkarion", "not a folder");
    const std::string message =
        "failed to read project state: open " + project("/.velkarion/state.json") + ": not a directory";
    expectFailure(run({"copilot", "chat", "hello"}), message);
    expectFailure(run({"copilot", "status"}), message);
    // The reset has no state file to remove here, so it succeeds, and it leaves the file in the
    // folder's place alone.
    expectSuccess(run({"copilot", "reset-session"}), "Local Daravor session reset for current project.\n");
    EXPECT_EQ(cli.cwd.read(".velkarion"), "not a folder");
    EXPECT_TRUE(sim.requests().empty());
    // Inside the shell the same failure costs just that line: both commands report it and the
    // shell goes on to the end of the input.
    auto shell = runWithInput({"copilot", "shell"}, "hello\n/status\n");
    EXPECT_EQ(shell.status, 0);
    EXPECT_EQ(shell.out, kBanner + "velkarion> error: " + message + "\nvelkarion> error: " + message +
                             "\nvelkarion> \n");
}

// Folders the program may not write or read. Permission bits do not bind
// the superuser, so as root the program runs as nobody.
class CopilotPermissions : public CopilotCli {
protected:
    void SetUp() override {
        VK_E2E_SKIP_ON_WINDOWS("POSIX modes and owners: Windows has access lists instead");
        // An ordinary user is bound by the modes already, so no wrapper is needed.
        if (geteuid() != 0) return;
        if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "running as root without setpriv";
        // The wrapper's words stand before the program on the command line; 65534 is the usual id
        // of nobody.
        cli.wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        // The other user must be able to enter the home folder, and to create files in the working
        // folder.
        chmod(cli.home.path().c_str(), 0755);
        chmod(cli.cwd.path().c_str(), 0777);
    }
    // The project folder, owned by whoever runs the program.
    std::string projectAs(const std::string& name) {
        // The name must match the "cd" in the wrapper that the test adds.
        const std::string dir = cli.cwd.file(name);
        fs::create_directories(dir);
        // Makes the folder belong to the user the program runs as, so that a refusal comes from
        // the mode and not from a foreign owner.
        if (geteuid() == 0) chown(dir.c_str(), 65534, 65534);
        return dir;
    }
};

TEST_F(CopilotPermissions, AReadOnlyFolderKeepsNoStateAndShowsNoAnswer) {
    const std::string dir = projectAs("readonly");
    chmod(dir.c_str(), 0555);
    // Added after setpriv, so the shell already runs as the other user. The program and its
    // arguments follow the script and become $0 and $@; exec puts the program in the shell's
    // place, so its exit status comes back directly.
    cli.wrapper.insert(cli.wrapper.end(), {"/bin/sh", "-c", "cd readonly && exec \"$0\" \"$@\""});
    expectFailure(cli.run(sim, {"copilot", "chat", "which tools exist"}),
                  "failed to create project state dir: mkdir " + dir + "/.velkarion: permission denied");
    // The exchange happened; its answer was not shown and nothing was kept.
    EXPECT_EQ(sim.requests().size(), 1u);
    EXPECT_FALSE(fs::exists(dir + "/.velkarion"));
    // With nothing to remove, the reset does not need write access.
    expectSuccess(cli.run(sim, {"copilot", "reset-session"}), "Local Daravor session reset for current project.\n");
}

TEST_F(CopilotPermissions, AnUnreadableStateFileIsReported) {
    const std::string dir = projectAs("locked");
    cli.cwd.write("locked/.velkarion/state.json", R"({"session_id":"sess-1"})");
    // Mode 0000 denies reading even to the owner. The folder can still be entered, so the error
    // names the file.
    chmod((dir + "/.velkarion/state.json").c_str(), 0000);
    cli.wrapper.insert(cli.wrapper.end(), {"/bin/sh", "-c", "cd locked && exec \"$0\" \"$@\""});
    const std::string message =
        "failed to read project state: open " + dir + "/.velkarion/state.json: permission denied";
    expectFailure(cli.run(sim, {"copilot", "pending"}), message);
    expectFailure(cli.run(sim, {"copilot", "status"}), message);
    // Reading the state comes first, so here nothing is sent, unlike in the read-only folder,
    // where saving fails after the exchange.
    EXPECT_TRUE(sim.requests().empty());
}

TEST_F(CopilotCli, AVanishedWorkingDirectoryIsReported) {
    VK_E2E_SKIP_ON_WINDOWS("a Windows process's working folder cannot be removed while it is in use, "
                           "and Wine starts a program whose folder is gone in C:\\windows");
    fs::create_directories(cli.cwd.file("gone"));
    // The shell removes its own working folder and then becomes the program, which thus starts in
    // a place that no longer has a path.
    cli.wrapper = {"/bin/sh", "-c", "cd gone && rmdir \"$PWD\" && exec \"$0\" \"$@\""};
    const std::string message = "failed to resolve current directory: getwd: no such file or directory";
    expectFailure(run({"copilot", "chat", "hello"}), message);
    // Each run deletes the folder, so it has to be made again before the next one.
    fs::create_directories(cli.cwd.file("gone"));
    expectFailure(run({"copilot", "status"}), message);
    fs::create_directories(cli.cwd.file("gone"));
    expectFailure(run({"copilot", "reset-session"}), message);
    EXPECT_TRUE(sim.requests().empty());
}

TEST_F(CopilotCli, AMegabytePromptGoesOutWhole) {
    VK_E2E_SKIP_ON_WINDOWS("a Windows command line holds at most 32,767 characters");
    std::vector<std::string> words{"copilot", "chat"};
    // Linux limits a single argument to 128 KiB, so the megabyte is split into 16 words of 65,535
    // characters. Each word has its own letter, from "a" to "p".
    for (int i = 0; i < 16; ++i) words.push_back(std::string(64 * 1024 - 1, static_cast<char>('a' + i)));
    auto r = run(words);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("I can answer")) << r.out.substr(0, 200);
    const auto bodies = chatBodies();
    ASSERT_EQ(bodies.size(), 1u);
    const std::string sent = bodies[0]["messages"][0]["content"];
    // 16 words of 65,535 characters and the 15 spaces between them make 1,048,575, one less than a
    // mebibyte.
    EXPECT_EQ(sent.size(), 16u * 64 * 1024 - 1);
    EXPECT_EQ(state()["last_prompt"], sent);
    // The prompt is stored whole in both files, with no shortening in the memory file either.
    EXPECT_NE(cli.cwd.read(".velkarion/memory.md").find(sent), std::string::npos);
}

TEST_F(CopilotCli, BadAnswersLeaveTheStateAsItWas) {
    // Makes a valid state first, so there is something a bad answer could damage.
    ASSERT_EQ(run({"copilot", "chat", "hello"}).status, 0);
    const std::string before = cli.cwd.read(".velkarion/state.json");
    const std::string memory = cli.cwd.read(".velkarion/memory.md");
    struct Case {
        std::string name;
        e2e::QueuedAnswer answer;
        std::string message;
        // Set where the message depends on how the connection broke; then just its beginning is
        // compared.
        bool prefixOnly = false;
    };
    e2e::QueuedAnswer closed = answerOf("POST", "/api/copilot/chat", R"({"content":"cut)");
    // The answer is cut inside a JSON string and the connection closes, so the body never
    // completes.
    closed.closeConnection = true;
    const std::vector<Case> cases{
        {"500", answerOf("POST", "/api/copilot/chat", R"({"error":"assistant down"})", 500),
         R"(API error (HTTP 500): {"error":"assistant down"})"},
        {"wrong shape", answerOf("POST", "/api/copilot/chat", R"({"content":["a"]})"),
         "failed to decode copilot response: json: cannot unmarshal array into Go struct field "
         "copilotChatResponsePayload.content of type string"},
        {"not JSON", answerOf("POST", "/api/copilot/chat", "<html>busy</html>"),
         "failed to decode copilot response: invalid character '<' looking for beginning of value"},
        {"closed connection", closed, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& words : std::vector<std::vector<std::string>>{
                 {"copilot", "chat", "again"}, {"copilot", "pending"}, {"copilot", "reject", "act-9"}}) {
            // An answer is queued anew before each of the 12 runs: four kinds of bad answer for
            // three commands.
            sim.enqueue(c.answer);
            auto r = run(words);
            EXPECT_EQ(r.status, 1);
            // Nothing of a bad answer may be shown, not even the readable part of its body.
            EXPECT_EQ(r.out, "");
            if (c.prefixOnly) {
                // The break may be noticed while sending or while reading the answer, so either
                // beginning is accepted.
                EXPECT_TRUE(r.err.starts_with("Error: failed to read response: Post \"" + sim.url() +
                                              "/api/copilot/chat\": ") ||
                            r.err.starts_with("Error: request failed: Post \"" + sim.url() + "/api/copilot/chat\": "))
                    << r.err;
            } else {
                EXPECT_EQ(r.err, "Error: " + c.message + "\n");
            }
            // The files are updated after the answer has been decoded, so a failed exchange leaves
            // both byte for byte as they were, the session id included.
            EXPECT_EQ(cli.cwd.read(".velkarion/state.json"), before);
            EXPECT_EQ(cli.cwd.read(".velkarion/memory.md"), memory);
        }
    }
}

}  // namespace
