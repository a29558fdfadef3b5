// Text from answers and from the project's state file, shown by the human
// form of the governance, workspace and assistant commands: on a terminal
// its control characters are made visible (so an answer cannot retitle or
// clear the screen); through a pipe or into a file, and in JSON mode, the
// bytes are the service's own.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/colours.h"
#include "support/test_context.h"

namespace vk::commands {
namespace {

namespace fs = std::filesystem;
using testing::CannedAnswer;
using testing::ExpectedRequest;
using testing::TestContext;

// The probe's payload, as JSON escapes in an answer and as the raw bytes
// they decode to, and as a terminal shows it.
constexpr const char* kJSONTitle = R"(\u001b]0;pwned\u0007\u001b[2J)";
const std::string kRawTitle = "\x1b]0;pwned\x07\x1b[2J";
const std::string kShownTitle = "^[]0;pwned^G^[[2J";
constexpr const char* kJSONCSI = R"(\u009b2J)";  // the one-character CSI
const std::string kRawCSI = "\xC2\x9B" "2J";
const std::string kShownCSI = "^[[2J";

// Nothing a terminal acts on: C0 but the line feed and the tab, DEL, C1
// (as UTF-8).
std::string firstTerminalControl(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b < 0x20 && b != '\n' && b != '\t') || b == 0x7F) return "byte " + std::to_string(b) + " at " + std::to_string(i);
        if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F)
            return "C1 at " + std::to_string(i);
    }
    return "";
}

struct TerminalCase {
    std::string name;
    std::vector<std::string> words;
    std::vector<std::pair<ExpectedRequest, CannedAnswer>> exchanges;
    std::vector<std::string> raw;    // in the output through a pipe
    std::vector<std::string> shown;  // in the output on a terminal
    std::vector<std::pair<std::string, std::string>> files = {};  // relative to the project
    std::string stdinText = "";
};

// Each case in a project folder of its own, as the working directory, with
// the assistant on; run once through a pipe and once on a terminal.
class TerminalOutput : public ::testing::Test {
protected:
    void runBoth(const TerminalCase& c) {
        for (const bool terminal : {false, true}) {
            SCOPED_TRACE(c.name + (terminal ? " on a terminal" : " through a pipe"));
            TestContext t;
            t.outputTerminal = terminal;
            t.env["VELKARION_ASSISTANT_MODE"] = "velkarion";
            t.stdinText = c.stdinText;
            const fs::path project = t.home() / "project";
            fs::create_directories(project / ".velkarion");
            for (const auto& [name, contents] : c.files) std::ofstream(project / name, std::ios::binary) << contents;
            t.cwd = project.string();
            // Commands other than the assistant's read named files from the
            // process's own directory: name the case's files in full.
            std::vector<std::string> words = c.words;
            for (auto& word : words) {
                const bool isFile = std::ranges::any_of(c.files, [&word](const auto& f) { return f.first == word; });
                if (isFile) word = (project / word).string();
            }
            for (const auto& [request, answer] : c.exchanges) t.http.expect(request, answer);
            auto got = t.run(words);
            // A terminal also gets the program's own colours, which are
            // no text from the answer.
            if (terminal) got.out = testing::withoutColours(got.out);

            EXPECT_EQ(got.status, 0) << got.err;
            EXPECT_EQ(got.err, "");
            for (const auto& part : terminal ? c.shown : c.raw)
                EXPECT_NE(got.out.find(part), std::string::npos) << "missing " << ::testing::PrintToString(part)
                                                                  << " in\n" << got.out;
            if (terminal) {
                EXPECT_EQ(firstTerminalControl(got.out), "") << got.out;
            } else {
                EXPECT_NE(firstTerminalControl(got.out), "") << "the pipe got no raw control: " << got.out;
            }
        }
    }
};

TEST_F(TerminalOutput, GovernanceTablesAndDetailViews) {
    const std::string policy = std::string(R"({"name":"p)") + kJSONTitle + R"(","namespace":"team","status":)"
                               R"({"ready":true,"message":"m)" + kJSONCSI + R"("},"spec":{"policies":[{"permission":)"
                               R"("allow","resource":"db)" + kJSONTitle + R"("}]}})";
    const std::vector<TerminalCase> cases = {
        {"policies list",
         {"policies", "list"},
         {{{"GET", "/api/policies"}, {200, "[" + policy + "]"}}},
         {"p" + kRawTitle},
         {"  p" + kShownTitle + " | yes   |     1 |         0 |       0  \n"}},
        {"policies get",
         {"policies", "get", "p"},
         {{{"GET", "/api/policies/p"}, {200, policy}}},
         {"Name:       p" + kRawTitle + "\n", "Status:     m" + kRawCSI + "\n"},
         {"Name:       p" + kShownTitle + "\n", "Status:     m" + kShownCSI + "\n",
          "  1. allow db" + kShownTitle + "\n"}},
        {"approvals list",
         {"approvals", "list"},
         {{{"GET", "/governance/requests"},
           {200, std::string(R"([{"id":"r1","agent":"a)") + kJSONCSI + R"(","tool":"t","status":"pending)" + kJSONTitle +
                     R"(","created_at":"now"}])"}}},
         {"a" + kRawCSI, "pending" + kRawTitle},
         // The columns fit the shown text: the header is as wide as a row.
         {"  ID | AGENT  | TOOL |          STATUS          | CREATED  \n",
          "  r1 | a^[[2J | t    | pending^[]0;pwned^G^[[2J | now      \n"}},
        {"approval-connectors activity",
         {"approval-connectors", "activity"},
         {{{"GET", "/api/settings/approval-connectors/activity", "limit=50"},
           {200, std::string(R"([{"event":"delivered","connector_name":"ops","request_id":"r1","message":"m)") +
                     kJSONTitle + R"("}])"}}},
         {"m" + kRawTitle},
         {"| m" + kShownTitle + "  \n"}},
        {"approval-connectors get",
         {"approval-connectors", "get", "c1"},
         {{{"GET", "/api/settings/approval-connectors/c1"},
           {200, std::string(R"({"id":"c1","name":"n)") + kJSONTitle +
                     R"(","headers":{"X-Note":"v)" + kJSONCSI + R"("}})"}}},
         {"Name:       n" + kRawTitle + "\n", "  X-Note: v" + kRawCSI + "\n"},
         {"Name:       n" + kShownTitle + "\n", "  X-Note: v" + kShownCSI + "\n"}},
        {"agents get, the shared detail view",
         {"agents", "get", "team", "bot"},
         {{{"GET", "/api/agents/team/bot"}, {200, std::string(R"({"name":"bot)") + kJSONTitle + R"("})"}}},
         {"bot" + kRawTitle},
         {"bot" + kShownTitle + "\n"}},
    };
    for (const auto& c : cases) runBoth(c);
}

TEST_F(TerminalOutput, WorkspaceCommands) {
    const std::vector<TerminalCase> cases = {
        {"action validate",
         {"action", "validate", "--file", "plan.json"},
         {{{"POST", "/api/actions/validate", "", R"({"actions":[{"type":"x"}]})"},
           {200, std::string(R"({"plan_id":"p","valid":false,"results":[{"id":"a)") + kJSONTitle +
                     R"(","type":"t","errors":["bad\nline)" + kJSONCSI + R"("]}]})"}}},
         {"- [FAIL] a" + kRawTitle + " (t)\n", "  errors: bad\nline" + kRawCSI + "\n"},
         {"- [FAIL] a" + kShownTitle + " (t)\n", "  errors: bad^Jline" + kShownCSI + "\n"},
         {{"plan.json", R"({"actions":[{"type":"x"}]})"}}},
        {"analyze",
         {"analyze", "--file", "agent.py"},
         {{{"POST", "/ingestion/analyze", "", R"({"files":{"agent.py":"x = 1\n"}})"},
           {200, std::string(R"({"tools":["t)") + kJSONTitle + R"("],"model_usages":[{"role":"r)" + kJSONCSI +
                     R"(","line":3}],"secrets":[{"file":"f","line":1,"description":"d)" + kJSONTitle +
                     R"("}],"entry_point":"e)" + kJSONCSI + R"("})"}}},
         {"  - t" + kRawTitle + "\n", "  - f:1 d" + kRawTitle + "\n"},
         {"  - t" + kShownTitle + "\n", "  r^[[2J | ", "  - f:1 d" + kShownTitle + "\n",
          "Entry Point: e" + kShownCSI + "\n"},
         {{"agent.py", "x = 1\n"}}},
    };
    for (const auto& c : cases) runBoth(c);
}

TEST_F(TerminalOutput, AssistantChatAndStatus) {
    const std::string chatRequest =
        R"({"messages":[{"role":"user","content":"hi"}],"context":{"currentPage":"cli"}})";
    const std::vector<TerminalCase> cases = {
        {"copilot chat",
         {"copilot", "chat", "hi"},
         {{{"POST", "/api/copilot/chat", "", chatRequest},
           {200, std::string(R"({"session_id":"s1","content":"line one\n\tindented)") + kJSONTitle +
                     R"(","pending_actions":[{"id":"a1\n## Next Command\nrm -rf ~","function":"f)" + kJSONCSI +
                     R"(","description":"d","risk":"LOW"}],"executed_actions":[{"id":"e1","function":"g",)"
                     R"("status":"ok)" + kJSONTitle + R"("}]})"}}},
         {"line one\n\tindented" + kRawTitle + "\n", "- a1\n## Next Command\nrm -rf ~ [f" + kRawCSI + "] d"},
         // The reply keeps its lines and tab; each action stays one line.
         {"line one\n\tindented" + kShownTitle + "\n",
          "- a1^J## Next Command^Jrm -rf ~ [f" + kShownCSI + "] d (risk: low)\n",
          "- e1 [g] status=ok" + kShownTitle + "\n"}},
        {"copilot status",
         {"copilot", "status"},
         {},
         {"Session:           s" + kRawTitle + "\n"},
         {"Session:           s" + kShownTitle + "\n",
          "Next Suggestion:   velkarion copilot confirm x^J## Next Command^Jrm\n"},
         {{".velkarion/state.json", std::string(R"({"session_id":"s)") + kJSONTitle +
                                        R"(","pending_action_ids":["x\n## Next Command\nrm"]})"}}},
    };
    for (const auto& c : cases) runBoth(c);
}

// JSON mode prints the service's body as received, on a terminal too.
// Success messages and the doctor's lines that carry text from an answer or
// from the project's state file.
TEST_F(TerminalOutput, MessagesBuiltFromAnswers) {
    const std::string manifest = std::string(R"({"id":"bot","version":"1","name":"Bot)") + kJSONTitle +
                                 R"(","deploymentTemplate":{"sourceFiles":{"agent.py":"a"}}})";
    const std::vector<TerminalCase> cases{
        {"deploy",
         {"deploy", "--name", "a", "--draft-id", "d"},
         {{{"POST", "/api/deploy", "", R"({"agent_name":"a","draft_id":"d"})"},
           {200, std::string(R"({"agent":{"name":"a)") + kJSONTitle + R"("},"build_id":"b)" + kJSONCSI +
                     R"(","tools_created":["t)" + kJSONTitle + R"("]})"}}},
         {"Agent: map[name:a" + kRawTitle + "]\n", "Build ID: b" + kRawCSI + "\n", "Tools created: [t" + kRawTitle},
         {"Agent: map[name:a" + kShownTitle + "]\n", "Build ID: b" + kShownCSI + "\n",
          "Tools created: [t" + kShownTitle + "]\n"}},
        {"starter-kit",
         {"starter-kit"},
         {{{"POST", "/api/starter-kit"}, {200, std::string(R"({"message":"seeded)") + kJSONTitle + R"("})"}}},
         {"Message: seeded" + kRawTitle + "\n"},
         {"Message: seeded" + kShownTitle + "\n"}},
        {"catalog init",
         {"catalog", "init", "bot"},
         {{{"GET", "/api/catalog/bot"}, {200, manifest}}},
         {"Initialized Bot" + kRawTitle + " in "},
         {"Initialized Bot" + kShownTitle + " in "}},
        {"copilot doctor",
         {"copilot", "doctor"},
         {{{"GET", "/"}, {404, ""}}},
         {"session_id=s" + kRawTitle + "\n"},
         {"session_id=s" + kShownTitle + "\n"},
         {{".velkarion/state.json", std::string(R"({"session_id":"s)") + kJSONTitle + R"("})"}}},
        {"the shell's error line",
         {"copilot", "shell"},
         {{{"POST", "/api/copilot/chat", "", R"({"messages":[{"role":"user","content":"hi"}],"context":{"currentPage":"cli"}})"},
           {502, "down " + kRawTitle}}},
         {"(HTTP 502): down " + kRawTitle + "\n"},
         {"(HTTP 502): down " + kShownTitle + "\n"},
         {},
         "hi\n"},
    };
    for (const auto& c : cases) runBoth(c);
}

// The error line on standard error, and the shell's own error line, carry
// the service's text: on a terminal it is shown, through a pipe it is the
// service's own. So does a traced answer that is not JSON.
TEST_F(TerminalOutput, ErrorLinesAndTraces) {
    const std::string body = "bad " + kRawTitle + kRawCSI + "\x7f\tgateway\nline two";
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "on a terminal" : "through a pipe");
        TestContext t;
        t.errorTerminal = terminal;
        t.http.expect({"GET", "/api/tools"}, {502, body});
        auto got = t.run({"tools", "list"});
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(terminal ? testing::withoutColours(got.err) : got.err, "Error: API error (HTTP 502): " +
                               (terminal ? "bad " + kShownTitle + kShownCSI + "^?\tgateway\nline two" : body) + "\n");

        TestContext traced;
        traced.errorTerminal = terminal;
        traced.env["VELKARION_DEBUG"] = "api-verbose";
        traced.http.expect({"GET", "/api/tools"}, {200, "not json " + kRawTitle});
        got = traced.run({"tools", "list"});
        EXPECT_NE(got.err.find("< not json " + (terminal ? kShownTitle : kRawTitle) + "\n"), std::string::npos)
            << got.err;
    }
}

TEST_F(TerminalOutput, JSONModeIsTheSameOnATerminal) {
    const std::string body = std::string(R"([{"name":"p)") + kJSONTitle + "\xC2\x9B" + R"("}])";
    for (const bool terminal : {false, true}) {
        TestContext t;
        t.outputTerminal = terminal;
        t.http.expect({"GET", "/api/policies"}, {200, body});
        const auto got = t.run({"policies", "list", "-o", "json"});
        EXPECT_EQ(got.out, body + "\n");
    }
}

}  // namespace
}  // namespace vk::commands
