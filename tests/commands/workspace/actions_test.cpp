// action validate|apply driven in-process: the plan file checks, the body
// sent and the two layouts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "commands/workspace/actions.h"
#include "support/parsed_options.h"
#include "support/command_cases.h"
#include "support/temp_dir.h"
#include "support/test_context.h"

namespace vk::commands {
namespace {

using testing::TestContext;

using testing::CommandCase;
using testing::runCommandCases;

// The folder of the plan files.
struct PlanDir : testing::TempDir {
    PlanDir() : TempDir("vk-plan") {}
};

TEST(ActionPlanFile, LoadsOnlyObjectsWithKeys) {
    PlanDir d;
    struct Case {
        std::string name, contents, err;
    };
    const std::vector<Case> cases = {
        {"empty.json", "", "invalid JSON in \"P\": unexpected end of JSON input"},
        {"text.json", "plan", "invalid JSON in \"P\": invalid character 'p' looking for beginning of value"},
        {"list.json", "[1]", "invalid JSON in \"P\": json: cannot unmarshal array into Go value of type map[string]interface {}"},
        {"number.json", "3", "invalid JSON in \"P\": json: cannot unmarshal number into Go value of type map[string]interface {}"},
        {"object.json", " {} ", "action plan file \"P\" is empty"},
        {"null.json", "null", "action plan file \"P\" is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = d.write(c.name, c.contents);
        auto got = loadActionPlanFile("  " + path + " ");
        ASSERT_FALSE(got);
        std::string want = c.err;
        want.replace(want.find('P'), 1, path);
        EXPECT_EQ(got.error().message, want);
    }
    EXPECT_EQ(loadActionPlanFile(" ").error().message, "file path is required");
    EXPECT_EQ(loadActionPlanFile(d.path() + "/none.json").error().message,
              "failed to read \"" + d.path() + "/none.json\": open " + d.path() +
                  "/none.json: no such file or directory");
}

TEST(ActionPlanFile, ReencodesWithSortedKeysAndFloatNumbers) {
    PlanDir d;
    auto plan = loadActionPlanFile(d.write(
        "p.json", "{\n \"z\": 9007199254740993, \"a\": [1.50, 1e2, \"<&>\"], \"m\": {\"y\": null, \"b\": true}\n}"));
    ASSERT_TRUE(plan) << plan.error().message;
    EXPECT_EQ(encodeActionPlan(*plan),
              R"({"a":[1.5,100,"\u003c\u0026\u003e"],"m":{"b":true,"y":null},"z":9007199254740992})");
}

// action validate|apply with the plan below, answered with answer.
CommandCase actionCase(std::string name, std::vector<std::string> words, const std::string& answer, int status,
                       std::string out, std::string err = "") {
    const std::string verb = words[1];
    words.insert(words.begin() + 2, {"--file", "$HOME/plan.json"});
    return {.name = std::move(name),
            .words = std::move(words),
            .exchanges = {{{"POST", "/api/actions/" + verb, "", R"({"actions":[{"id":"a1"}],"plan_id":"p1"})"},
                           {200, answer}}},
            .status = status,
            .out = std::move(out),
            .err = std::move(err),
            .files = {{"plan.json", R"({"plan_id":"p1","actions":[{"id":"a1"}]})"}}};
}

TEST(ActionCommands, PrintsTheOutcomeOfEachAction) {
    const std::string validAnswer =
        R"({"plan_id":"p1","namespace":"team","valid":false,"results":[)"
        R"({"id":"a1","type":"create_tool","valid":true,"resource_ref":"tool/x"},)"
        R"({"type":"delete_tool","valid":false,"errors":["tool \"y\" not found","bad"]}]})";
    const std::string applyAnswer =
        R"({"namespace":"team","applied":true,"applied_count":1,"failed_count":0,"results":[)"
        R"({"id":"a1","type":"create_tool","status":"Applied","resource_ref":"tool/x"},)"
        R"({"id":" ","type":"approve_request","status":"failed","error":"not pending"}]})";
    runCommandCases({
        actionCase("validate", {"action", "validate"}, validAnswer, 0,
                   "Plan:      p1\nNamespace: team\nStatus:    INVALID\n"
                   "- [OK] a1 (create_tool)\n  resource: tool/x\n"
                   "- [FAIL] (no-id) (delete_tool)\n  errors: tool \"y\" not found; bad\n"),
        actionCase("validate with the alias and an empty answer", {"actions", "validate"}, "{}", 0,
                   "Plan:      (none)\nNamespace: (none)\nStatus:    INVALID\n"),
        actionCase("apply", {"action", "apply"}, applyAnswer, 0,
                   "Plan:         (none)\nNamespace:    team\nStatus:       APPLIED\nApplied:      1\nFailed:       0\n"
                   "- [APPLIED] a1 (create_tool)\n  resource: tool/x\n"
                   "- [FAILED] (no-id) (approve_request)\n  error: not pending\n"),
        actionCase("json mode prints any body as received", {"action", "apply", "-o", "json"}, "not json", 0,
                   "not json\n"),
        actionCase("validate answer of the wrong shape", {"action", "validate"}, R"({"valid":"yes"})", 1, "",
                   "Error: failed to decode action validate response: json: cannot unmarshal string into Go struct "
                   "field actionValidateResponsePayload.valid of type bool\n"),
        actionCase("apply answer that is not JSON", {"action", "apply"}, "<html>", 1, "",
                   "Error: failed to decode action apply response: invalid character '<' looking for beginning of "
                   "value\n"),
        actionCase("apply answer with a fractional count", {"action", "apply"}, R"({"applied_count":1.5})", 1, "",
                   "Error: failed to decode action apply response: json: cannot unmarshal number 1.5 into Go struct "
                   "field actionApplyResponsePayload.applied_count of type int64\n"),
    });
}

TEST(ActionCommands, RejectsBadInputBeforeSending) {
    PlanDir d;
    const std::string empty = d.write("empty.json", "{}");
    for (const auto& sub : {"validate", "apply"}) {
        TestContext t;  // no request expected: any request fails the test
        EXPECT_EQ(t.run({"action", sub}).err, "Error: required flag(s) \"file\" not set\n");
        EXPECT_EQ(t.run({"action", sub, "--file", "  "}).err, "Error: file path is required\n");
        auto got = t.run({"action", sub, "--file", empty});
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.err, "Error: action plan file \"" + empty + "\" is empty\n");
        EXPECT_EQ(t.run({"action", sub, "--file", empty, "extra"}).err,
                  "Error: unknown command \"extra\" for \"velkarion action " + std::string(sub) + "\"\n");
    }
}

TEST(ActionCommands, ApiErrorsComeBackAsTheyAre) {
    PlanDir d;
    TestContext t;
    t.http.expect({"POST", "/api/actions/apply", "", R"({"a":1})"}, {422, "plan rejected"});
    auto got = t.run({"action", "apply", "--file", d.write("p.json", R"({"a":1})")});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, "Error: API error (HTTP 422): plan rejected\n");
}

}  // namespace
}  // namespace vk::commands
