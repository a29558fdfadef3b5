// Completion of names and values through the hidden request command, as
// the shell scripts ask for it: names from the service with descriptions,
// enumerated values, nothing at all when the service fails, and the typed
// command line's settings used for the request.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/command_cases.h"
#include "support/test_context.h"

namespace vk::commands {
namespace {

using testing::CommandCase;
using testing::Exchange;

// Builds one scripted request and its answer. The status is 200 unless a case passes another, as
// the 500 case does. A connection that fails has neither status nor body, so that case writes its
// Exchange out by hand.
Exchange answerGet(std::string path, std::string body, int status = 200) {
    return {{"GET", std::move(path)}, {status, std::move(body)}};
}

// Puts the hidden command in front, so a case lists just what the user typed. The last word is the
// one being completed, and "" stands for a word not yet begun: {"runs", "get", "run-"} is run as
// __complete runs get run-.
CommandCase offers(std::string name, std::vector<std::string> words, std::vector<Exchange> exchanges, std::string out) {
    words.insert(words.begin(), "__complete");
    return {.name = std::move(name), .words = std::move(words), .exchanges = std::move(exchanges), .out = std::move(out)};
}

// With run- typed, two of these four records are offered. run-1 is described by status and agent,
// run-2 has no agent and shows RUNNING alone, x-3 does not match the prefix, and the last record
// has no id to offer.
const std::string kRuns =
    R"([{"id":"run-1","status":"FAILED","agent_id":"bot"},{"id":"run-2","status":"RUNNING"},{"id":"x-3"},{"status":"x"}])";

TEST(CompletionOfNames, NamesFromTheServiceWithDescriptions) {
    // An expected output has one candidate to a line, followed by a tab and its description, or by
    // neither when there is none, as with grep. The closing :4 line is there even when nothing is
    // offered. A connector appears twice, since either its id or its name may be typed, and each
    // line describes itself by the other. In the versions case the blank in the typed id must
    // become %20 in the path, and 1. keeps 1.0.0 but drops 2.0.0.
    testing::runCommandCases({
        offers("runs by id, status and agent described", {"runs", "get", "run-"}, {answerGet("/runs", kRuns)},
               "run-1\tFAILED, bot\nrun-2\tRUNNING\n:4\n"),
        offers("the second argument gets nothing", {"runs", "get", "run-1", ""}, {}, ":4\n"),
        offers("tools", {"tools", "delete", ""},
               {answerGet("/api/tools", R"([{"name":"echo","description":"Echoes"},{"name":"grep"}])")},
               "echo\tEchoes\ngrep\n:4\n"),
        offers("connectors by id and by name", {"approval-connectors", "test", ""},
               {answerGet("/api/settings/approval-connectors", R"([{"id":"c1","name":"ops","type":"slack"}])")},
               "c1\tops, slack\nops\tc1, slack\n:4\n"),
        offers("only pending access requests", {"approvals", "approve", ""},
               {answerGet("/governance/requests",
                          R"([{"id":"r1","status":"PENDING","agent":"bot","tool":"echo"},{"id":"r2","status":"approved"}])")},
               "r1\tbot, echo\n:4\n"),
        offers("catalog entries from the answer's items", {"catalog", "versions", ""},
               {answerGet("/api/catalog", R"({"items":[{"id":"bot","name":"Bot"}]})")}, "bot\tBot\n:4\n"),
        offers("versions of the typed catalog entry", {"catalog", "deploy", "my bot", "--version", "1."},
               {answerGet("/api/catalog/my%20bot/versions",
                          R"({"versions":[{"version":"1.0.0","published_at":"2026-01-01"},{"version":"2.0.0"}]})")},
               "1.0.0\t2026-01-01\n:4\n"),
        offers("agents: namespaces, then the names in the one typed", {"agents", "get", "team-a", ""},
               {answerGet("/api/agents", R"([{"name":"a1","namespace":"team-a","status":"ready"},{"name":"b1","namespace":"team-b"}])")},
               "a1\tready\n:4\n"),
        offers("deploy's --policy offers policies", {"deploy", "--policy", ""},
               {answerGet("/api/policies", R"([{"name":"pii"}])")}, "pii\n:4\n"),
    });
}

// A name is offered only when the user could type it: one with an escape
// sequence, a line feed, another control character or a blank would reach
// the shell's command line as something else, and is left out; a
// description shows its controls.
TEST(CompletionOfNames, NamesThatAreNoTypableWordAreLeftOut) {
    testing::runCommandCases({
        offers("runs", {"runs", "get", ""},
               {answerGet("/runs", R"([{"id":"r\u001b]0;x\u0007"},{"id":"r\nrm -rf ~"},{"id":"r 2"},{"id":"r\t3"},)"
                                   R"({"id":"r\u007f"},{"id":"r\u009b2J"},{"id":""},{"id":"ok-é","status":"RUN\u001b[2J"}])")},
               "ok-é\tRUN^[[2J\n:4\n"),
    });
}

// The shell asks while the user is still typing, so an error message would land in the middle of
// the command line. Whatever goes wrong, the answer is the same as for no candidates.
TEST(CompletionOfNames, AFailingServiceOffersNothingAndSaysNothing) {
    // The last case is spelled out because offers has no parameter for the configuration text. A
    // lone { is JSON cut short, so loading the settings fails.
    testing::runCommandCases({
        offers("an error status", {"tools", "get", ""}, {answerGet("/api/tools", "{\"error\":\"boom\"}", 500)}, ":4\n"),
        offers("no answer", {"tools", "get", ""}, {{{"GET", "/api/tools"}, {.transportError = "connection refused"}}},
               ":4\n"),
        offers("an answer of another shape", {"policies", "get", ""}, {answerGet("/api/policies", "{\"x\":1}")}, ":4\n"),
        offers("not JSON", {"runs", "wait", ""}, {answerGet("/runs", "<html>")}, ":4\n"),
        {.name = "a broken configuration",
         .words = {"__complete", "tools", "get", ""},
         .exchanges = {},
         .out = ":4\n",
         .config = "{"},
    });
}

TEST(CompletionOfNames, LocalValues) {
    // These candidates come from the program itself, so no case lists an exchange. What is typed
    // filters them as it does names: TOOL_RE leaves both TOOL_REQUEST and TOOL_RESPONSE. After
    // --output=j the candidate is json alone, without the flag in front.
    testing::runCommandCases({
        offers("config keys", {"config", "set", "a"}, {}, "api-key\tAPI key\nassistant-mode\texternal, velkarion or off\n:4\n"),
        offers("assistant modes", {"config", "set", "assistant-mode", ""}, {},
               "external\tan outside assistant\nvelkarion\tDaravor, the platform's assistant\noff\tno assistant\n:4\n"),
        offers("no values for other keys", {"config", "set", "endpoint", ""}, {}, ":4\n"),
        offers("output formats", {"-o", ""}, {}, "table\ttables and text\njson\tJSON for scripts\n:4\n"),
        offers("output formats after =", {"tools", "list", "--output=j"}, {}, "json\tJSON for scripts\n:4\n"),
        offers("approval scopes", {"approvals", "approve", "r1", "--scope", "w"}, {}, "window\ta time window\n:4\n"),
        offers("delivery modes", {"approval-connectors", "defaults", "set", "--delivery-mode", ""}, {},
               "first_success\tstop at the first connector that delivers\nall\tevery connector\n:4\n"),
        offers("event types", {"runs", "events", "r1", "--type", "TOOL_RE"}, {},
               "TOOL_REQUEST\tTool request\nTOOL_RESPONSE\tTool response\n:4\n"),
        offers("a prompt is free text", {"copilot", "chat", ""}, {}, ":4\n"),
        offers("without descriptions", {"-o", "t"}, {}, "table\ttables and text\n:4\n"),
    });
    // Run directly, because offers would put __complete in front. The candidates are those of -o
    // above, with neither tab nor description.
    testing::TestContext t;
    EXPECT_EQ(t.run({"__completeNoDesc", "-o", ""}).out, "table\njson\n:4\n");
}

TEST(CompletionOfNames, TheTypedSettingsAreUsedAndTheWaitIsShort) {
    testing::TestContext t;
    t.http.expect({"GET", "/api/tools"}, {200, R"([{"name":"echo"}])"});
    // The settings stand before the command and use both spellings, a separate value and =value,
    // so completion has to parse them as a real run would.
    auto got = t.run({"__complete", "--endpoint", "http://typed:1", "--namespace", "team", "--api-key=k-typed", "tools",
                      "get", ""});
    EXPECT_EQ(got.out, "echo\n:4\n");
    EXPECT_EQ(got.err, "");
    // Stops the test here when no request was made, since the next line would index an empty list.
    ASSERT_EQ(t.http.received().size(), 1u);
    const auto& request = t.http.received()[0];
    EXPECT_TRUE(request.url.starts_with("http://typed:1/api/tools")) << request.url;
    // A slow service must not hold up the user's prompt, so the request's own timeout is capped;
    // exactly 1000 still passes.
    EXPECT_LE(request.timeout.count(), 1000);
    // Names are compared exactly, case included. A missing header gives an empty string, so the
    // check fails with a readable difference. Both returns must have the same type, or the
    // lambda's return type could not be deduced.
    auto header = [&](std::string_view name) {
        for (const auto& [k, v] : request.headers)
            if (k == name) return v;
        return std::string();
    };
    EXPECT_EQ(header("X-Workspace-Namespace"), "team");
    EXPECT_EQ(header("Authorization"), "Bearer k-typed");
    // Completion writes nothing: no configuration folder appears.
    EXPECT_FALSE(std::filesystem::exists(t.home() / ".velkarion"));
}

TEST(CompletionOfNames, StagedActionIdsComeFromTheProjectsState) {
    testing::TestContext t;
    std::filesystem::create_directories(t.cwd + "/.velkarion");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the command reads it.
    std::ofstream(t.cwd + "/.velkarion/state.json") << R"({"pending_action_ids":["act-1","act-2"]})";
    EXPECT_EQ(t.run({"__complete", "copilot", "confirm", ""}).out,
              "act-1\tstaged action\nact-2\tstaged action\n:4\n");
    // An id typed in full is still offered, and act-1 is filtered out.
    EXPECT_EQ(t.run({"__complete", "copilot", "reject", "act-2"}).out, "act-2\tstaged action\n:4\n");
    // Without a state file, or from a directory that cannot be read, nothing.
    testing::TestContext elsewhere;
    EXPECT_EQ(elsewhere.run({"__complete", "copilot", "confirm", ""}).out, ":4\n");
    // An empty directory together with a failure text stands for a working directory that cannot
    // be determined. The failure must not show up among the candidates.
    elsewhere.cwd.clear();
    elsewhere.cwdFailure = "no such file or directory";
    EXPECT_EQ(elsewhere.run({"__complete", "copilot", "confirm", ""}).out, ":4\n");
}

}  // namespace
}  // namespace vk::commands
