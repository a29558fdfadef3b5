// The approvals group: the scope rules as a table, and the commands driven
// in-process (the decision body on the wire and the confirmation lines).
#include <gtest/gtest.h>

#include "commands/governance/approvals.h"
#include "support/command_cases.h"
#include "support/test_context.h"

namespace vk::commands {
namespace {

using testing::CommandCase;
using testing::failing;
using testing::runCommandCases;

// Checks how the scope and duration of an approval become a decision, first through the functions
// and then through the whole command. normalizeApprovalScope turns the two texts into one scope
// name or an error, buildApprovalDecision adds the duration or reports that there is nothing to
// send, and encodeApprovalDecision writes the JSON. The command tests expect the same bodies
// inside scripted HTTP exchanges and compare them together with the printed line. kRequests and
// approve supply the answers and exchanges that several of their rows share.
TEST(ApprovalScope, Table) {
    // An empty want is a success with an empty scope, as for two blank flags. It cannot be
    // mistaken for a failure, because failures carry the "Error: " prefix.
    struct Case {
        std::string scope, duration;
        std::string want;  // the scope sent, or "Error: " and the message
    };
    // Expected when once or run meets a duration that still has text after trimming: "once" with
    // "1h" fails, while "ONCE" with three spaces passes as "once".
    const std::string durationError = "Error: --duration can only be used with --scope window";
    // The scope is trimmed and lower-cased before it is matched, so " Once " gives "once", and
    // window, ttl and agent_user_ttl all end as "agent_user_ttl". A duration without a scope
    // selects that same value. "ÉTÉ" comes back as "été", so lower-casing has to cover more than
    // ASCII. " Forever " with "1h" reports the unknown scope, not the duration, and a quote inside
    // the scope is escaped in the message.
    const std::vector<Case> cases = {
        {"", "", ""},
        {"  ", " \t", ""},
        {"", "4h", "agent_user_ttl"},
        {" ", " 4h ", "agent_user_ttl"},
        {"once", "", "once"},
        {" Once ", "", "once"},
        {"ONCE", "   ", "once"},
        {"once", "1h", durationError},
        {"run", "", "run"},
        {"Run", "2h", durationError},
        {"window", "", "agent_user_ttl"},
        {"WINDOW", "", "agent_user_ttl"},
        {"window", "4h", "agent_user_ttl"},
        {"ttl", "2h", "agent_user_ttl"},
        {"TTL", "", "agent_user_ttl"},
        {"agent_user_ttl", "", "agent_user_ttl"},
        {"Agent_User_TTL", "30m", "agent_user_ttl"},
        {"forever", "", "Error: invalid approval scope \"forever\" (expected once, run, or window)"},
        {" Forever ", "1h", "Error: invalid approval scope \"forever\" (expected once, run, or window)"},
        {"ÉTÉ", "", "Error: invalid approval scope \"été\" (expected once, run, or window)"},
        {"one\"ce", "", "Error: invalid approval scope \"one\\\"ce\" (expected once, run, or window)"},
    };
    for (const auto& c : cases) {
        auto got = normalizeApprovalScope(c.scope, c.duration);
        // Value and error are folded into one string, so a single comparison covers both outcomes
        // and an unexpected error shows its message in the failure output.
        EXPECT_EQ(got ? *got : "Error: " + got.error().message, c.want)
            << "scope \"" << c.scope << "\" duration \"" << c.duration << "\"";
    }
}

// Three outcomes are told apart here: an error, a success without a decision when both texts are
// blank, and a success with a decision to encode.
TEST(ApprovalScope, DecisionBody) {
    struct Case {
        std::string scope, duration;
        std::string want;  // the body, "none", or "Error: " and the message
    };
    const std::vector<Case> cases = {
        {"", "", "none"},
        {" ", "  ", "none"},
        {"once", "", R"({"scope":"once"})"},
        {"run", " ", R"({"scope":"run"})"},
        {"", " 4h ", R"({"scope":"agent_user_ttl","duration":"4h"})"},
        {"window", "", R"({"scope":"agent_user_ttl"})"},
        {"once", "1h", "Error: --duration can only be used with --scope window"},
        {"<&>", "", "Error: invalid approval scope \"<&>\" (expected once, run, or window)"},
        {"ttl", "<1h>", R"({"scope":"agent_user_ttl","duration":"\u003c1h\u003e"})"},
    };
    for (const auto& c : cases) {
        auto got = buildApprovalDecision(c.scope, c.duration);
        // The order of the tests matters: the error is ruled out first, then *got asks whether a
        // decision is present, and only then does **got read it. With two blank texts there is no
        // decision to read.
        std::string text = !got ? "Error: " + got.error().message : *got ? encodeApprovalDecision(**got) : "none";
        EXPECT_EQ(text, c.want) << "scope \"" << c.scope << "\" duration \"" << c.duration << "\"";
    }
}

// The three elements cover a complete record, one with odd kinds of values, and an empty object.
// In the table the number 7 prints as "7", a null agent as "<nil>" and the tool list as "[a b]",
// while a missing key leaves its cell blank. The reason has no column.
const std::string kRequests =
    R"([{"id":"req-1","agent":"support-bot","tool":"echo-tool","status":"pending",)"
    R"("created_at":"2026-03-01T10:00:00.250Z","reason":"refund"},)"
    R"({"id":7,"agent":null,"tool":["a","b"],"created_at":"yesterday at noon"},{}])";

TEST(ApprovalsCommands, List) {
    // null and an empty list both print the "No access requests found." line, but an object is a
    // decoding error. A creation time that is no timestamp is printed as it came. JSON mode keeps
    // the odd spacing of "id" : 1, which would be lost if the body were decoded and written again.
    // The row with a stray argument lists no exchange, because it fails before a request is sent.
    runCommandCases({
        {.name = "table in the order received; values in their text form; times as sent",
         .words = {"approvals", "list"},
         .exchanges = {{{"GET", "/governance/requests"}, {200, kRequests}}},
         .out = "   ID   |    AGENT    |   TOOL    | STATUS  |         CREATED           \n"
                "--------+-------------+-----------+---------+---------------------------\n"
                "  req-1 | support-bot | echo-tool | pending | 2026-03-01T10:00:00.250Z  \n"
                "      7 | <nil>       | [a b]     |         | yesterday at noon         \n"
                "        |             |           |         |                           \n"},
        {.name = "an empty list",
         .words = {"approvals", "list"},
         .exchanges = {{{"GET", "/governance/requests"}, {200, " [ ] "}}},
         .out = "No access requests found.\n"},
        {.name = "null",
         .words = {"approvals", "list"},
         .exchanges = {{{"GET", "/governance/requests"}, {200, "null"}}},
         .out = "No access requests found.\n"},
        {.name = "JSON mode prints the body as received",
         .words = {"approvals", "list", "-o", "json"},
         .exchanges = {{{"GET", "/governance/requests"}, {200, "[{\"id\" : 1}]"}}},
         .out = "[{\"id\" : 1}]\n"},
        failing("an object is not a list", {"approvals", "list"}, {{{"GET", "/governance/requests"}, {200, "{}"}}},
                "failed to parse response: json: cannot unmarshal object into Go value of type "
                "[]map[string]interface {}"),
        failing("an element that is not an object", {"approvals", "list"},
                {{{"GET", "/governance/requests"}, {200, R"([{"id":"a"},"b"])"}}},
                "failed to parse response: json: cannot unmarshal string into Go value of type "
                "map[string]interface {}"),
        failing("a broken body", {"approvals", "list"}, {{{"GET", "/governance/requests"}, {200, "[{"}}},
                "failed to parse response: unexpected end of JSON input"),
        failing("an error answer", {"approvals", "list"}, {{{"GET", "/governance/requests"}, {401, "no"}}},
                "API error (HTTP 401): no"),
        failing("no arguments", {"approvals", "list", "x"}, {}, "unknown command \"x\" for \"velkarion approvals list\""),
    });
}

// The id is placed in the path unchanged, so callers pass it already percent-encoded, and body is
// the exact JSON text expected. The answer holds a key that shows up in none of the expected
// lines: the confirmation is built from the flags.
testing::Exchange approve(const std::string& id, const std::string& body) {
    return {{"POST", "/governance/requests/" + id + "/approve", "", body}, {200, "{\"ignored\": true}"}};
}

TEST(ApprovalsCommands, ApproveAndReject) {
    // The end of the confirmation line follows the decision: a duration gives "for 4h", a window
    // without one "for a time window", and no decision adds nothing. The row with the broken
    // configuration uses the same bad scope as the row before it, which fixes the order of the two
    // checks. The identifier is written in two ways: a "b" becomes a%20%22b%22 in the path and is
    // quoted with backslashes in the printed line.
    runCommandCases({
        {.name = "no flags: the JSON value null",
         .words = {"approvals", "approve", "r1"},
         .exchanges = {approve("r1", "null")},
         .out = "Access request \"r1\" approved.\n"},
        {.name = "a duration alone opens a time window",
         .words = {"approvals", "approve", "r1", "--duration", "4h"},
         .exchanges = {approve("r1", R"({"scope":"agent_user_ttl","duration":"4h"})")},
         .out = "Access request \"r1\" approved for 4h.\n"},
        {.name = "window in any case without a duration",
         .words = {"approvals", "approve", "r1", "--scope", "WINDOW"},
         .exchanges = {approve("r1", R"({"scope":"agent_user_ttl"})")},
         .out = "Access request \"r1\" approved for a time window.\n"},
        {.name = "once, trimmed and lower-cased; the same line in JSON mode",
         .words = {"approvals", "approve", "r1", "--scope", "  Once ", "-o", "json"},
         .exchanges = {approve("r1", R"({"scope":"once"})")},
         .out = "Access request \"r1\" approved for one action.\n"},
        {.name = "run",
         .words = {"approvals", "approve", "r1", "--scope", "run", "--duration", "  "},
         .exchanges = {approve("r1", R"({"scope":"run"})")},
         .out = "Access request \"r1\" approved for the current run.\n"},
        {.name = "ttl with a duration, trimmed",
         .words = {"approvals", "approve", "r1", "--scope", "ttl", "--duration", " 2h "},
         .exchanges = {approve("r1", R"({"scope":"agent_user_ttl","duration":"2h"})")},
         .out = "Access request \"r1\" approved for 2h.\n"},
        {.name = "the identifier goes into the path as typed and is quoted in the line",
         .words = {"approvals", "approve", "a \"b\""},
         .exchanges = {approve("a%20%22b%22", "null")},
         .out = "Access request \"a \\\"b\\\"\" approved.\n"},
        failing("once with a duration sends nothing", {"approvals", "approve", "r1", "--scope", "once", "--duration", "1h"},
                {}, "--duration can only be used with --scope window"),
        failing("an unknown scope sends nothing", {"approvals", "approve", "r1", "--scope", "forever"}, {},
                "invalid approval scope \"forever\" (expected once, run, or window)"),
        {.name = "a configuration error comes before a scope error",
         .words = {"approvals", "approve", "r1", "--scope", "forever"},
         .exchanges = {},
         .status = 1,
         .err = "Error: failed to load config: failed to parse config file: unexpected end of JSON input\n",
         .config = "{"},
        failing("a refused approval", {"approvals", "approve", "r1"},
                {{{"POST", "/governance/requests/r1/approve", "", "null"}, {409, "not pending"}}},
                "API error (HTTP 409): not pending"),
        failing("approve takes one identifier", {"approvals", "approve"}, {}, "accepts 1 arg(s), received 0"),
        {.name = "reject sends no body",
         .words = {"approvals", "reject", "r1"},
         .exchanges = {{{"POST", "/governance/requests/r1/reject", "", std::nullopt}, {200, "not JSON"}}},
         .out = "Access request \"r1\" rejected.\n"},
        {.name = "reject in JSON mode",
         .words = {"approvals", "reject", "r1", "-o", "json"},
         .exchanges = {{{"POST", "/governance/requests/r1/reject", "", std::nullopt}, {204, ""}}},
         .out = "Access request \"r1\" rejected.\n"},
        failing("a refused rejection", {"approvals", "reject", "r1"},
                {{{"POST", "/governance/requests/r1/reject", "", std::nullopt}, {404, "unknown"}}},
                "API error (HTTP 404): unknown"),
        failing("reject takes one identifier", {"approvals", "reject", "a", "b"}, {}, "accepts 1 arg(s), received 2"),
    });
}

// The null body still travels as JSON; a rejection carries no content type.
TEST(ApprovalsCommands, ContentTypes) {
    testing::TestContext t;
    // Both answers are scripted before either command runs, in the order in which the commands
    // will ask for them.
    t.http.expect({"POST", "/governance/requests/r1/approve", "", "null"}, {200, ""});
    t.http.expect({"POST", "/governance/requests/r1/reject", "", std::nullopt}, {200, ""});
    ASSERT_EQ(t.run({"approvals", "approve", "r1"}).status, 0);
    ASSERT_EQ(t.run({"approvals", "reject", "r1"}).status, 0);
    // This has to stop the test on failure, since the checks below index the first two requests.
    ASSERT_EQ(t.http.received().size(), 2u);
    // A missing header becomes the text "none", so absence can be compared like a value. Both
    // returns must have the same type for the lambda's return type to be deduced, hence the
    // explicit std::string.
    auto contentType = [](const http::Request& request) {
        for (const auto& [name, value] : request.headers)
            if (name == "Content-Type") return value;
        return std::string("none");
    };
    EXPECT_EQ(contentType(t.http.received()[0]), "application/json");
    EXPECT_EQ(contentType(t.http.received()[1]), "none");
}

}  // namespace
}  // namespace vk::commands
