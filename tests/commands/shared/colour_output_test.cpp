// The words people scan for, coloured on a terminal: run statuses, ready or
// not, the doctor's and the connector test's results, the error label. Each
// case runs under every setting: where colour is wanted the words carry
// their colours and nothing else changes; where it is not (NO_COLOR,
// CLICOLOR=0, TERM=dumb, a pipe, a console that takes no escape sequences,
// JSON) not one escape code is written.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/colours.h"
#include "support/test_context.h"

namespace vk::commands {
namespace {

using testing::CannedAnswer;
using testing::ExpectedRequest;
using testing::TestContext;
using testing::withoutColours;

constexpr const char* kGreen = "\x1b[32m";
constexpr const char* kRed = "\x1b[31m";
constexpr const char* kYellow = "\x1b[33m";
constexpr const char* kCyan = "\x1b[36m";
constexpr const char* kReset = "\x1b[0m";

std::string inColour(const char* colour, const std::string& word) { return colour + word + kReset; }

struct ColourCase {
    std::string name;
    std::vector<std::string> words;
    std::vector<std::pair<ExpectedRequest, CannedAnswer>> exchanges;
    std::vector<std::string> out;  // in the output where colour is wanted
    std::vector<std::string> err = {};
    int status = 0;
};

struct Setting {
    std::string name;
    std::map<std::string, std::string> env;
    bool terminal;
    bool takesEscapes = true;
    bool coloured = false;
};

const std::vector<Setting> kSettings = {
    {"a terminal", {}, true, true, true},
    {"a terminal with colours in TERM", {{"TERM", "xterm-256color"}}, true, true, true},
    {"CLICOLOR_FORCE through a pipe", {{"CLICOLOR_FORCE", "1"}}, false, true, true},
    {"a pipe", {}, false},
    {"NO_COLOR on a terminal", {{"NO_COLOR", "1"}}, true},
    {"NO_COLOR over CLICOLOR_FORCE", {{"NO_COLOR", "yes"}, {"CLICOLOR_FORCE", "1"}}, true},
    {"CLICOLOR=0 on a terminal", {{"CLICOLOR", "0"}}, true},
    {"TERM=dumb", {{"TERM", "dumb"}}, true},
    {"CLICOLOR_FORCE=0 through a pipe", {{"CLICOLOR_FORCE", "0"}}, false},
    {"a console that takes no escape sequences", {}, true, false},
};

testing::RunResult runIn(const ColourCase& c, const Setting& s, const std::vector<std::string>& words) {
    TestContext t;
    for (const auto& [name, value] : s.env) t.env[name] = value;
    t.env["VELKARION_ASSISTANT_MODE"] = "velkarion";
    t.outputTerminal = s.terminal;
    t.errorTerminal = s.terminal;
    t.terminalTakesEscapes = s.takesEscapes;
    for (const auto& [request, answer] : c.exchanges) t.http.expect(request, answer);
    return t.run(words);
}

void runEverywhere(const ColourCase& c) {
    const auto plain = runIn(c, kSettings[3], c.words);  // a pipe
    ASSERT_EQ(plain.status, c.status) << c.name << ": " << plain.err;
    for (const auto& s : kSettings) {
        SCOPED_TRACE(c.name + ", " + s.name);
        const auto got = runIn(c, s, c.words);
        EXPECT_EQ(got.status, c.status);
        if (s.coloured) {
            for (const auto& part : c.out)
                EXPECT_NE(got.out.find(part), std::string::npos) << ::testing::PrintToString(part) << " in\n" << got.out;
            for (const auto& part : c.err)
                EXPECT_NE(got.err.find(part), std::string::npos) << ::testing::PrintToString(part) << " in\n" << got.err;
            // Colour is all that changes.
            EXPECT_EQ(withoutColours(got.out), plain.out);
            EXPECT_EQ(withoutColours(got.err), plain.err);
        } else {
            EXPECT_EQ(got.out, plain.out);
            EXPECT_EQ(got.err, plain.err);
        }
        // JSON is never coloured.
        if (c.status == 0) {
            auto words = c.words;
            words.insert(words.end(), {"-o", "json"});
            const auto json = runIn(c, s, words);
            EXPECT_EQ(json.out.find('\x1b'), std::string::npos) << json.out;
        }
    }
}

TEST(ColourOutput, RunStatuses) {
    const std::string run = R"({"id":"r1","agent_id":"a","user_id":"u","namespace":"n","status":"WAITING_APPROVAL"})";
    const std::vector<ColourCase> cases = {
        {"runs list",
         {"runs", "list"},
         {{{"GET", "/runs"},
           {200, R"([{"id":"r1","status":"COMPLETED","updated_at":"2026-01-01T10:00:00Z"},)"
                 R"({"id":"r2","status":"running","updated_at":"2026-01-01T09:00:00Z"},)"
                 R"({"id":"r3","status":"FAILED","updated_at":"2026-01-01T08:00:00Z"},)"
                 R"({"id":"r4","status":"QUEUED","updated_at":"2026-01-01T07:00:00Z"}])"}}},
         {"| " + inColour(kGreen, "COMPLETED") + " |", "| " + inColour(kCyan, "running") + "   |",
          "| " + inColour(kRed, "FAILED") + "    |", "| QUEUED    |"}},
        {"runs get",
         {"runs", "get", "r1"},
         {{{"GET", "/runs/r1"}, {200, run}}},
         {"Status:         " + inColour(kYellow, "WAITING_APPROVAL") + "\n"}},
        {"runs wait",
         {"runs", "wait", "r1"},
         {{{"GET", "/runs/r1"}, {200, R"({"id":"r1","status":"completed "})"}}},
         {"reached terminal status " + inColour(kGreen, "completed ") + ".\n", "Status:         " + inColour(kGreen, "completed ")}},
    };
    for (const auto& c : cases) runEverywhere(c);
}

TEST(ColourOutput, ReadinessAndCheckResults) {
    const std::string connector = R"({"id":"c1","name":"ops","type":"webhook","endpoint":"http://127.0.0.1:9/h"})";
    const std::vector<ColourCase> cases = {
        {"policies list",
         {"policies", "list"},
         {{{"GET", "/api/policies"},
           {200, R"([{"name":"p1","status":{"ready":true}},{"name":"p2","status":{"ready":false}}])"}}},
         {"| " + inColour(kGreen, "yes") + "   |", "| " + inColour(kRed, "no") + "    |"}},
        {"policies get",
         {"policies", "get", "p2"},
         {{{"GET", "/api/policies/p2"}, {200, R"({"name":"p2","status":{"ready":false}})"}}},
         {"Ready:      " + inColour(kRed, "no") + "\n"}},
        {"approval-connectors test",
         {"approval-connectors", "test", "c1"},
         {{{"GET", "/api/settings/approval-connectors/c1"}, {200, connector}},
          {{"POST", "/api/settings/approval-connectors/test", "", R"({"type":"webhook","endpoint":"http://127.0.0.1:9/h"})"},
           {200, R"({"status":"failed","checks":[{"label":"config","status":"passed"},)"
                 R"({"label":"endpoint","status":"failed"},{"label":"auth","status":"skipped"}]})"}}},
         {"Status:     " + inColour(kRed, "failed") + "\n", "| " + inColour(kGreen, "passed") + "  |",
          "| " + inColour(kRed, "failed") + "  |", "| " + inColour(kYellow, "skipped") + " |"}},
        {"copilot doctor",
         {"copilot", "doctor"},
         {{{"GET", "/"}, {404, ""}}},
         {"- [" + inColour(kGreen, "PASS") + "] config.endpoint: ", "- [" + inColour(kYellow, "WARN") + "] config.api_key: "}},
        {"copilot doctor, failing",
         {"copilot", "doctor", "--endpoint", "ftp://x"},
         {},
         {"- [" + inColour(kRed, "FAIL") + "] network.endpoint_reachability: "},
         {"\x1b[1;31mError:\x1b[0m doctor found"},
         1},
    };
    for (const auto& c : cases) runEverywhere(c);
}

// The error label on standard error; the message after it is not coloured.
TEST(ColourOutput, TheErrorLabel) {
    runEverywhere({"an API error",
                   {"tools", "list"},
                   {{{"GET", "/api/tools"}, {502, "FAILED gateway"}}},
                   {},
                   {"\x1b[1;31mError:\x1b[0m API error (HTTP 502): FAILED gateway\n"},
                   1});
}

}  // namespace
}  // namespace vk::commands
