// The pure rules of the Daravor conversation: the request body, the answer
// decoder, the text form of an answer, the pending ids and the memory
// summary, and the shell's line reader.
// Records in the tables name only the fields a case is about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>

#include <sstream>

#include "commands/copilot/chat_records.h"
#include "commands/copilot/copilot_doctor.h"
#include "commands/copilot/copilot_shell.h"

namespace vk::commands::copilot {
namespace {

TEST(CopilotRequest, EncodesInFieldOrderLeavingEmptyListsOut) {
    struct Case {
        std::string name;
        copilotChatRequestPayload request;
        std::string body;
    };
    // Leaving out depends on the list being empty, not on what its entries hold, so one message
    // with empty role and content is still written. The session is encoded as given: " s " keeps
    // its spaces, and trimming is left to the caller.
    const std::vector<Case> cases{
        {"a first prompt", {.Messages = {{"user", "list <tools> & more"}}},
         R"({"messages":[{"role":"user","content":"list \u003ctools\u003e \u0026 more"}],"context":{"currentPage":"cli"}})"},
        {"a prompt in a session", {.Messages = {{"user", "hi"}}, .SessionID = "s-1"},
         R"({"messages":[{"role":"user","content":"hi"}],"context":{"currentPage":"cli"},"session_id":"s-1"})"},
        {"an empty message is still written", {.Messages = {{"", ""}}},
         R"({"messages":[{"role":"","content":""}],"context":{"currentPage":"cli"}})"},
        {"pending", {.SessionID = " s "}, R"({"context":{"currentPage":"cli"},"session_id":" s "})"},
        {"confirm", {.SessionID = "s", .ConfirmActionIDs = {"a1"}},
         R"({"context":{"currentPage":"cli"},"session_id":"s","confirm_action_ids":["a1"]})"},
        {"reject", {.SessionID = "s", .RejectActionIDs = {"a1"}},
         R"({"context":{"currentPage":"cli"},"session_id":"s","reject_action_ids":["a1"]})"},
        {"nothing", {}, R"({"context":{"currentPage":"cli"}})"},
    };
    for (const auto& c : cases) EXPECT_EQ(encodeChatRequest(c.request), c.body) << c.name;
}

// The first half fixes what is tolerated: a key in another case ("Content") still fills its field,
// unknown keys are ignored, and a null list entry becomes a default record. The second half fixes
// the exact error texts, which the commands print after their own prefix.
TEST(CopilotAnswer, DecodesLenientlyAndRejectsWrongShapes) {
    auto full = decodeChatResponse(R"({"Content":"hi","session_id":"s","unknown":1,
        "pending_actions":[{"id":"a","function":"delete_tool","description":"d","risk":"HIGH","preview":{"n":1},
                            "status":"pending","error":""},null],
        "executed_actions":[{"id":"x","function":"f","status":"ok","resource_ref":"tool/t","error":"e"}]})");
    // The check must be fatal, because reading through an expected that holds an error is
    // undefined. The size checks below are fatal for the same reason: the lines after them index
    // into the lists.
    ASSERT_TRUE(full.has_value()) << full.error().message;
    EXPECT_EQ(full->Content, "hi");
    EXPECT_EQ(full->SessionID, "s");
    // The null entry counts, so there are two records and the second has an empty id.
    ASSERT_EQ(full->PendingActions.size(), 2u);
    EXPECT_EQ(full->PendingActions[0].Risk, "HIGH");
    EXPECT_EQ(full->PendingActions[1].ID, "");
    ASSERT_EQ(full->ExecutedActions.size(), 1u);
    EXPECT_EQ(full->ExecutedActions[0].ResourceRef, "tool/t");

    struct Case {
        std::string body, message;
    };
    // A mismatch inside a nested record names that inner record but gives the path from the
    // outside in: a string preview in a pending action is reported as
    // copilotPendingActionPayload.pending_actions.preview.
    for (const auto& c : std::vector<Case>{
             {"", "unexpected end of JSON input"},
             {"<html>", "invalid character '<' looking for beginning of value"},
             {"[]", "json: cannot unmarshal array into Go value of type commands.copilotChatResponsePayload"},
             {R"({"content":1})",
              "json: cannot unmarshal number into Go struct field copilotChatResponsePayload.content of type string"},
             {R"({"pending_actions":{}})",
              "json: cannot unmarshal object into Go struct field copilotChatResponsePayload.pending_actions of type "
              "[]commands.copilotPendingActionPayload"},
             {R"({"pending_actions":[{"preview":"x"}]})",
              "json: cannot unmarshal string into Go struct field copilotPendingActionPayload.pending_actions.preview "
              "of type map[string]interface {}"},
         }) {
        auto got = decodeChatResponse(c.body);
        ASSERT_FALSE(got.has_value()) << c.body;
        EXPECT_EQ(got.error().message, c.message) << c.body;
    }
}

// Builds a record from the four fields that printing uses; the tests about ids pass empty text for
// the rest.
copilotPendingActionPayload pending(std::string id, std::string fn, std::string description, std::string risk) {
    return {.ID = std::move(id), .Function = std::move(fn), .Description = std::move(description),
            .Risk = std::move(risk), .Preview = std::nullopt, .Status = "", .Error = ""};
}

// A section begins with its own blank line even when no content precedes it, which is why the
// executed actions row starts with a newline. trailingBlank adds one more newline at the end, also
// when nothing else was printed.
TEST(CopilotAnswer, PrintsEverySection) {
    struct Case {
        std::string name;
        copilotChatResponsePayload answer;
        bool trailingBlank;
        std::string text;
    };
    // Risk is trimmed and lowercased, so " HIGH " prints as "high", while the accented letter in
    // "Médium" passes through unchanged. Empty fields keep their punctuation: no function gives
    // "[]" and no description leaves two spaces before the risk. A blank id is printed here
    // although collectPendingActionIDs drops it.
    const std::vector<Case> cases{
        {"nothing at all", {}, false, ""},
        {"nothing, in the shell", {}, true, "\n"},
        {"blank content", {.Content = " \n\t"}, false, ""},
        {"content trimmed, session not printed", {.Content = "\n Hello.\nBye. \n", .SessionID = "s"}, false,
         "Hello.\nBye.\n"},
        {"pending actions in the order received",
         {.Content = "Staged.",
          .PendingActions = {pending("b", "delete_tool", "Delete tool \"x\"", " HIGH "), pending("a", "", "", ""),
                             pending(" ", "f", "d", "Médium")}},
         true,
         "Staged.\n"
         "\n"
         "Pending actions:\n"
         "- b [delete_tool] Delete tool \"x\" (risk: high)\n"
         "- a []  (risk: )\n"
         "-   [f] d (risk: médium)\n"
         "Use: velkarion copilot confirm <action_id> or velkarion copilot reject <action_id>\n"
         "\n"},
        {"executed actions with and without resource and error",
         {.ExecutedActions = {{"a1", "delete_tool", "succeeded", "tool/x", ""},
                              {"a2", "approve_request", "failed", "", "not pending"},
                              {"a3", "f", "", "r", "e"}}},
         false,
         "\n"
         "Executed actions:\n"
         "- a1 [delete_tool] status=succeeded resource=tool/x\n"
         "- a2 [approve_request] status=failed error=not pending\n"
         "- a3 [f] status= resource=r error=e\n"},
    };
    for (const auto& c : cases) {
        // A new stream for each row keeps earlier output out of the comparison.
        std::ostringstream out;
        printCopilotResponse(out, c.trailingBlank, c.answer);
        EXPECT_EQ(out.str(), c.text) << c.name;
    }
}

TEST(CopilotAnswer, PendingIdsSummaryAndNextCommand) {
    // Ids are trimmed, blank ones dropped and the rest sorted by byte value, so capitals come
    // first: " b ", "a", " ", "B" become "B", "a", "b". The suggested command then takes the
    // first, B.
    const std::vector<copilotPendingActionPayload> actions{pending(" b ", "", "", ""), pending("a", "", "", ""),
                                                           pending(" ", "", "", ""), pending("B", "", "", "")};
    const auto ids = collectPendingActionIDs(actions);
    EXPECT_EQ(ids, (std::vector<std::string>{"B", "a", "b"}));
    EXPECT_TRUE(collectPendingActionIDs({}).empty());
    EXPECT_EQ(nextSuggestedCommand(ids), "velkarion copilot confirm B");
    EXPECT_EQ(nextSuggestedCommand({}), "");

    struct Case {
        copilotChatResponsePayload answer;
        std::string summary;
    };
    // The first source that has something wins: trimmed content, then the pending count, then the
    // executed count, then the fixed text. The second row fills both lists and pending wins; its
    // count of 4 includes the blank id, so it comes from the list itself, not from the collected
    // ids.
    for (const auto& c : std::vector<Case>{
             {{.Content = "  done \n"}, "done"},
             {{.Content = " ", .PendingActions = actions, .ExecutedActions = {{}}}, "4 pending actions staged"},
             {{.ExecutedActions = {{}, {}}}, "2 actions processed"},
             {{}, "no updates"},
         }) {
        EXPECT_EQ(memorySummaryFromResponse(c.answer), c.summary);
    }
}

TEST(CopilotShellReader, LinesUpTo64KiBWithCarriageReturnsDropped) {
    struct Case {
        std::string name;
        std::string input;
        std::vector<std::string> lines;  // read before the end
        LineRead end;
    };
    // One byte short of the limit, because the line end counts too: these bytes plus "\n" just
    // fit, and one more byte of any kind does not.
    const std::string longest(kMaxShellLine - 1, 'x');
    // Just one carriage return is dropped per line, so "b\r\r\n" reads as "b\r". It is also
    // dropped from a last line that has no line end, where "c\r" reads as "c". Such a last line is
    // returned as a normal line first, and the end is reported by the next call.
    const std::vector<Case> cases{
        {"lines and a last one without a line end", "a\n\nb c \nlast", {"a", "", "b c ", "last"}, LineRead::End},
        {"carriage returns before line ends", "a\r\nb\r\r\n\r\nc\r", {"a", "b\r", "", "c"}, LineRead::End},
        {"a carriage return inside stays", "a\rb\n", {"a\rb"}, LineRead::End},
        {"nothing", "", {}, LineRead::End},
        {"the longest line with its line end", longest + "\nafter\n", {longest, "after"}, LineRead::End},
        {"one byte more", "ok\n" + longest + "x\nafter\n", {"ok"}, LineRead::TooLong},
        {"too long without a line end", longest + "x", {}, LineRead::TooLong},
        {"a carriage return counts toward the limit", longest + "\r\n", {}, LineRead::TooLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.input);
        std::string line;
        std::vector<std::string> got;
        // Declared outside the loop so that the result that stopped it can be compared afterwards;
        // End and TooLong both stop it.
        LineRead r;
        while ((r = readShellLine(in, line)) == LineRead::Line) got.push_back(line);
        EXPECT_EQ(got, c.lines);
        EXPECT_EQ(r, c.end);
    }
}

TEST(CopilotDoctorRules, RequestURIs) {
    struct Case {
        std::string text, error;
    };
    // A text needs a scheme or a leading slash, so "api.example.com" is refused. "localhost:8092"
    // passes because "localhost" reads as the scheme; the reachability probe is what turns it down
    // later, as an unsupported protocol.
    for (const auto& c : std::vector<Case>{
             {"http://127.0.0.1:8092", ""},
             {"https://api.example.com/base/", ""},
             {"/relative/to/host", ""},
             {"localhost:8092", ""},  // a scheme and an opaque part
             {"not a url", R"(parse "not a url": invalid URI for request)"},
             {"api.example.com", R"(parse "api.example.com": invalid URI for request)"},
             {"://x", R"(parse "://x": missing protocol scheme)"},
             {"http://h:port", R"(parse "http://h:port": invalid port ":port" after host)"},
             {"http://h/%zz", R"(parse "http://h/%zz": invalid URL escape "%zz")"},
         }) {
        auto got = checkRequestURI(c.text);
        // Success is mapped to empty text so that one column serves both outcomes.
        EXPECT_EQ(got ? std::string() : got.error().message, c.error) << c.text;
    }
}

}  // namespace
}  // namespace vk::commands::copilot
