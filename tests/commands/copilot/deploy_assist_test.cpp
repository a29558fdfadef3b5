// The deploy-assist step against scripted answers: the two requests with
// their exact bodies, the prompt and notice it returns, the confirmation,
// and every failure.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "client/client.h"
#include "commands/copilot/deploy_assist.h"
#include "commands/copilot/deploy_assist_fixture.h"
#include "support/command_cases.h"
#include "support/fake_http.h"

namespace vk::commands::copilot {
namespace {

using testing::Exchange;
using testing::TempTree;

// Compared with the whole of what the step wrote to its output stream, so the blank after the
// colon counts and no line feed may follow.
const std::string kQuestion =
    "This will upload selected local files to Velkarion as an artifact draft. Proceed? [y/N]: ";
// Comes back in the notice of a successful result, not on the output stream: declining is no
// error, and the prompt is still handed back.
const std::string kSkipped = "Skipped local folder deploy preparation.";

// The body of the folder below: keys in byte order, <, > and & escaped,
// the byte that is not UTF-8 replaced.
const std::string kArtifactBody =
    R"({"build_mode":"native","source_files":{"README.md":"# \u003cDemo\u003e \u0026 co\n",)"
    R"("app.py":"print('hi')\n","bad.py":"x = '\ufffd'\n"},"source_type":"code"})";

// Ties a canned answer to the upload of the fixture folder. The request body is fixed, so a case
// using this also checks which files were collected and how they were encoded.
Exchange artifact(int status, std::string answer) {
    return {{"POST", "/api/workflow-artifacts", "", kArtifactBody}, {status, std::move(answer)}};
}
// The id is pasted into the expected JSON without escaping, so pass one that needs none. Because
// the body carries the id, a case fails if the id from the artifact answer does not reach the
// second request unchanged.
Exchange draft(const std::string& artifactID, int status, std::string answer) {
    return {{"POST", "/api/deploy-drafts", "",
             R"({"artifact_id":")" + artifactID + R"(","source_type":"code","step":"deploy"})"},
            {status, std::move(answer)}};
}
// Status 0 together with a transport error stands for a request that got no HTTP answer; the step
// is expected to report it as "request failed: connection refused".
Exchange transportFailure() {
    return {{"POST", "/api/workflow-artifacts", "", kArtifactBody},
            {.status = 0, .body = "", .transportError = "connection refused"}};
}

// The cases name their fields, and designated initializers must follow declaration order, so
// reordering the fields breaks them. The defaults describe a non-interactive run with --yes, which
// goes to the folder and the requests without a question. An empty error means that success is
// expected.
struct AssistCase {
    std::string name;
    std::string prompt = "deploy this folder";
    bool interactive = false;
    bool autoYes = true;
    std::string input = "";
    std::vector<Exchange> exchanges = {};
    // Success: the prompt and notice returned.
    std::string prompt_out = "";
    // Stays empty when the prompt does not ask for a deploy; otherwise it is the skipped text or
    // the prepared line with artifact, draft and agent.
    std::string notice = "";
    // Failure: the message.
    std::string error = "";
    // Checked on failure as well as on success, since an overlong answer fails after the question
    // was shown.
    std::string out = "";  // what the user was shown
    // Shows that the folder is left alone: collecting from a missing folder is an error, so
    // success means that the walk did not run.
    bool missingFolder = false;  // run in a folder that does not exist
};

// Runs the step once per case with its own fake server, client and streams, while the folder is
// shared and must stay as it is. An ASSERT that fails returns from this function, so the cases
// after it in the list are not run.
void runAssistCases(const std::vector<AssistCase>& cases, const TempTree& tree) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakeHttp http;
        for (const auto& e : c.exchanges) http.expect(e.request, e.answer);
        // The fake is declared before the client that takes its transport, and so is destroyed
        // after it.
        client::Client api("http://127.0.0.1:8092", "", "default", http.transport());
        std::istringstream in(c.input);
        std::ostringstream out;
        const std::string dir = c.missingFolder ? tree.root() + "/missing" : tree.root();
        auto got = maybePrepareDeployDraftFromCurrentFolder(api, c.prompt, dir, c.interactive, c.autoYes, in, out);
        if (c.error.empty()) {
            // ASSERT and not EXPECT, because the lines below read the value, which a failed result
            // does not have.
            ASSERT_TRUE(got) << got.error().message;
            EXPECT_EQ(got->prompt, c.prompt_out);
            EXPECT_EQ(got->notice, c.notice);
        } else {
            // The prompt after << is evaluated only when the assertion fails, which is when the
            // result does hold a value.
            ASSERT_FALSE(got) << got->prompt;
            EXPECT_EQ(got.error().message, c.error);
        }
        EXPECT_EQ(out.str(), c.out);
        http.verify();
    }
}

// GoogleTest builds the fixture anew for each TEST_F, so both tests start from a fresh folder. The
// folder and kArtifactBody describe the same three files and have to change together.
class DeployAssist : public ::testing::Test {
protected:
    // The folder name matters: "My Service" is lower-cased, its blank becomes a hyphen and
    // "-agent" is added, which gives the my-service-agent expected when the prompt names no agent.
    DeployAssist() : tree("My Service") {
        tree.write("app.py", "print('hi')\n");
        tree.write("README.md", "# <Demo> & co\n");
        tree.write("bad.py", "x = '\xff'\n");
        // This file and the next must not show up in kArtifactBody: .txt is not a source
        // extension, and node_modules is an ignored folder.
        tree.write("notes.txt", "not sent");
        tree.write("node_modules/left.js", "not sent");
    }
    TempTree tree;
};

// The cases pin the order of decisions: whether the prompt asks for a deploy, then the
// confirmation, then the folder, then the two requests. The first case would be refused for want
// of --yes if the confirmation came first.
TEST_F(DeployAssist, PreparesADraftOrStepsAside) {
    const std::string prepared =
        "Prepared local folder deploy context: artifact=art-3 draft=draft-7 agent=my-service-agent";
    // One byte less would still be read and taken as a no, since 65535 characters and the line
    // feed fill the limit exactly.
    std::string tooLong(65536, 'y');  // with its line feed one byte over 64 KiB
    tooLong += '\n';
    // The second request must carry the art-3 that the first answer gave. The answers use 201 here
    // and 200 in the case about ids, so either status counts as success.
    const std::vector<Exchange> both = {artifact(201, R"({"id":"art-3","status":"stored"})"),
                                        draft("art-3", 201, R"({"id":"draft-7","artifact_id":"art-3"})")};
    // Ids go on as received: " art-3 " keeps its blanks in the second request, and the notice
    // shows two blanks before "draft=", one from the id and one from the text. The rewritten
    // prompt names a draft, so it would not trigger the assist again.
    runAssistCases(
        {
            {.name = "a prompt that does not ask for it passes trimmed, in a folder never read",
             .prompt = "  list failing runs \n",
             .autoYes = false,
             .prompt_out = "list failing runs",
             .missingFolder = true},
            {.name = "--yes asks nothing",
             .exchanges = both,
             .prompt_out = "deploy draft draft-7 as my-service-agent",
             .notice = prepared},
            {.name = "--yes in the shell asks nothing either",
             .interactive = true,
             .input = "n\n",
             .exchanges = both,
             .prompt_out = "deploy draft draft-7 as my-service-agent",
             .notice = prepared},
            {.name = "Y in the shell, with the name from the prompt",
             .prompt = "  Deploy this folder as Billing-Bot ",
             .interactive = true,
             .autoYes = false,
             .input = "Y\n",
             .exchanges = both,
             .prompt_out = "deploy draft draft-7 as billing-bot",
             .notice = "Prepared local folder deploy context: artifact=art-3 draft=draft-7 agent=billing-bot",
             .out = kQuestion},
            {.name = "yes with blanks around it",
             .interactive = true,
             .autoYes = false,
             .input = " yes \n",
             .exchanges = both,
             .prompt_out = "deploy draft draft-7 as my-service-agent",
             .notice = prepared,
             .out = kQuestion},
            {.name = "ids as received; the id key in any case",
             .exchanges = {artifact(200, R"({"id":" art-3 "})"), draft(" art-3 ", 200, R"({"ID":"d 9"})")},
             .prompt_out = "deploy draft d 9 as my-service-agent",
             .notice = "Prepared local folder deploy context: artifact= art-3  draft=d 9 agent=my-service-agent"},
            {.name = "an empty answer skips, and the folder is not read",
             .prompt = " Deploy this folder ",
             .interactive = true,
             .autoYes = false,
             .input = "\n",
             .prompt_out = "Deploy this folder",
             .notice = kSkipped,
             .out = kQuestion,
             .missingFolder = true},
            {.name = "the end of input skips",
             .interactive = true,
             .autoYes = false,
             .prompt_out = "deploy this folder",
             .notice = kSkipped,
             .out = kQuestion},
            {.name = "not interactive and no --yes",
             .autoYes = false,
             .input = "y\n",
             .error = "deploy assist needs confirmation in non-interactive mode; rerun with "
                      "'velkarion copilot chat --yes \"...\"'"},
            {.name = "an answer line that is too long",
             .interactive = true,
             .autoYes = false,
             .input = tooLong,
             .error = "bufio.Scanner: token too long",
             .out = kQuestion},
        },
        tree);
}

// The default --yes lets the cases reach the requests without a question. A bad artifact answer
// must stop the step there, so those cases script one exchange; the draft cases script a good
// artifact answer first.
TEST_F(DeployAssist, RequestFailures) {
    const std::string artifactFailed = "failed to create workflow artifact from local folder: ";
    const std::string artifactUndecodable = "failed to decode workflow artifact response: ";
    // Contains the id that artifactOK answers with, so the two have to change together.
    const std::string draftFailed = "failed to create deploy draft from artifact art-3: ";
    const std::string draftUndecodable = "failed to decode deploy draft response: ";
    const Exchange artifactOK = artifact(200, R"({"id":"art-3"})");
    // An id of white space alone counts as missing, although a usable id is not trimmed. JSON null
    // decodes without error and leaves the id empty, so it gives the missing-id message, while a
    // list or a number fails to decode.
    runAssistCases(
        {
            {.name = "artifact: error status",
             .exchanges = {artifact(500, "boom")},
             .error = artifactFailed + "API error (HTTP 500): boom"},
            {.name = "artifact: no answer",
             .exchanges = {transportFailure()},
             .error = artifactFailed + "request failed: connection refused"},
            {.name = "artifact: not JSON",
             .exchanges = {artifact(200, "<html>")},
             .error = artifactUndecodable + "invalid character '<' looking for beginning of value"},
            {.name = "artifact: id of the wrong kind",
             .exchanges = {artifact(200, R"({"id":5})")},
             .error = artifactUndecodable +
                      "json: cannot unmarshal number into Go struct field workflowArtifactResponse.id of type string"},
            {.name = "artifact: a list",
             .exchanges = {artifact(200, "[]")},
             .error = artifactUndecodable +
                      "json: cannot unmarshal array into Go value of type commands.workflowArtifactResponse"},
            {.name = "artifact: blank id",
             .exchanges = {artifact(200, R"({"id":" \t"})")},
             .error = "workflow artifact response did not include id"},
            {.name = "artifact: no id",
             .exchanges = {artifact(200, R"({"artifact_id":"art-3"})")},
             .error = "workflow artifact response did not include id"},
            {.name = "artifact: null", .exchanges = {artifact(200, "null")},
             .error = "workflow artifact response did not include id"},
            {.name = "draft: error status",
             .exchanges = {artifactOK, draft("art-3", 404, R"({"error":"no"})")},
             .error = draftFailed + R"(API error (HTTP 404): {"error":"no"})"},
            {.name = "draft: empty answer",
             .exchanges = {artifactOK, draft("art-3", 200, "")},
             .error = draftUndecodable + "unexpected end of JSON input"},
            {.name = "draft: id of the wrong kind",
             .exchanges = {artifactOK, draft("art-3", 200, R"({"id":["d"]})")},
             .error = draftUndecodable +
                      "json: cannot unmarshal array into Go struct field deployDraftResponse.id of type string"},
            {.name = "draft: empty id",
             .exchanges = {artifactOK, draft("art-3", 200, R"({"id":""})")},
             .error = "deploy draft response did not include id"},
        },
        tree);
}

// Collecting from a folder with nothing suitable succeeds with no files; it is this step that
// turns the empty result into an error before a request is made. The limit errors come through
// with the walk's own text.
TEST(DeployAssistFolder, FolderFailuresSendNothing) {
    struct FolderCase {
        std::string name;
        std::function<void(const TempTree&)> build;
        std::string error;
    } cases[] = {
        {"only an oversized file", [](const TempTree& t) { t.write("main.py", std::string(300000, 'x')); },
         "no deployable source files found in current folder"},
        {"nothing to take", [](const TempTree& t) { t.write("notes.txt", "n"); },
         "no deployable source files found in current folder"},
        {"81 files",
         [](const TempTree& t) {
             // Starting at 100 gives names of equal length, m100.go to m180.go, one file more than
             // the limit of 80.
             for (int i = 0; i < 81; ++i) t.write("m" + std::to_string(100 + i) + ".go", "package m");
         },
         "too many source files; max 80"},
        {"over 2 MiB",
         [](const TempTree& t) {
             // The files have the largest size that is still taken, so none is skipped. Eight make
             // 8 * 262144 = 2097152, the limit exactly, and the ninth goes over it.
             for (int i = 0; i < 9; ++i) t.write("m" + std::to_string(i) + ".go", std::string(262144, 'm'));
         },
         "total selected source size exceeds 2097152 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder in each round keeps the files of one case out of the next one's count.
        TempTree tree;
        c.build(tree);
        testing::FakeHttp http;  // nothing expected: any request fails the test
        client::Client api("http://127.0.0.1:8092", "", "default", http.transport());
        // Stays empty because the call below passes --yes, which reads no answer.
        std::istringstream in;
        std::ostringstream out;
        auto got = maybePrepareDeployDraftFromCurrentFolder(api, "deploy this folder", tree.root(), false, true, in, out);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().message, c.error);
        EXPECT_TRUE(http.received().empty());
    }
}

}  // namespace
}  // namespace vk::commands::copilot
