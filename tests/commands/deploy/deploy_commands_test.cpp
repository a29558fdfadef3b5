// `deploy` from argv against scripted answers: the body it posts, the lines
// it prints from the answer, and the input it refuses before reading the
// configuration or sending anything.
#include <gtest/gtest.h>

#include "support/command_cases.h"
#include "support/test_context.h"

namespace vk::commands {
namespace {

using testing::CommandCase;
using testing::Exchange;
using testing::failing;
using testing::runCommandCases;

// Runs the deploy command through tables of words, expected requests with scripted answers, and
// exact output or error text. This helper pairs the one POST a deploy sends with its answer,
// deployWords puts the command name in front of the flags, and two of the tests add a local helper
// for what their rows share. Rows without an exchange expect that nothing is sent. The help test
// skips the tables and runs the command on a test context directly.
Exchange deployed(std::string body, int status, std::string answer) {
    return {{"POST", "/api/deploy", "", std::move(body)}, {status, std::move(answer)}};
}

std::vector<std::string> deployWords(std::vector<std::string> flags) {
    flags.insert(flags.begin(), "deploy");
    return flags;
}

// Values are trimmed and blank ones dropped, but repeats stay: the policies p1, " " and p1 are
// sent as ["p1","p1"]. A blank --tool still sends an empty required_tools list, while the draft
// row without the flag sends no such key. The model is split at its first slash only, so
// azure/deployments/gpt-4 becomes provider azure and model deployments/gpt-4.
TEST(DeployCommand, DraftAndArtifactBodies) {
    runCommandCases({
        {"draft with policies and identity provider",
         deployWords({"--name", "billing-agent", "--draft-id", " draft_v2 ", "--policy", "p1", "--policy", " ",
                      "--policy", "p1", "--identity-provider", "  google-oidc  "}),
         {deployed(R"({"agent_name":"billing-agent","draft_id":"draft_v2","identity_provider":"google-oidc",)"
                   R"("policies":["p1","p1"]})",
                   200, "{}")},
         0,
         "Agent \"billing-agent\" deployed successfully.\n"},
        {"artifact with a blank tool and a model path",
         deployWords({"--name", "support", "--artifact-id", "art_v3", "--tool", " ", "--model", "azure/deployments/gpt-4"}),
         {deployed(R"({"agent_name":"support","artifact_id":"art_v3","llm_configs":[{"model":"deployments/gpt-4",)"
                   R"("provider":"azure"}],"required_tools":[]})",
                   200, "{}")},
         0,
         "Agent \"support\" deployed successfully.\n"},
    });
}

// Only a JSON object counts as a deployed agent; plain text, an empty answer or a list merely
// confirm the request. In an object, a null value prints as <nil> and an empty list as [], but an
// empty build_id prints no line.
TEST(DeployCommand, AnswerLines) {
    const std::string body = R"({"agent_name":"a","draft_id":"d"})";
    auto answered = [&](std::string name, std::string answer, bool json, std::string out) {
        auto words = deployWords({"--name", "a", "--draft-id", "d"});
        // JSON mode passes the answer on unchanged, valid or not, and adds a newline. An answer
        // that already ends in one is therefore followed by an empty line.
        if (json) words.insert(words.end(), {"-o", "json"});
        return CommandCase{.name = std::move(name),
                           .words = std::move(words),
                           .exchanges = {deployed(body, 200, std::move(answer))},
                           .out = std::move(out)};
    };
    runCommandCases({
        answered("text", "accepted", false, "Deploy request submitted.\n"),
        answered("empty", "", false, "Deploy request submitted.\n"),
        answered("a list", "[1]", false, "Deploy request submitted.\n"),
        answered("empty object", "{}", false, "Agent \"a\" deployed successfully.\n"),
        answered("empty values", R"({"build_id": "", "agent": null, "tools_created": []})", false,
                 "Agent \"a\" deployed successfully.\nAgent: <nil>\nTools created: []\n"),
        answered("null build", R"({"build_id": null})", false, "Agent \"a\" deployed successfully.\nBuild ID: <nil>\n"),
        answered("JSON as received", " {\"odd\" :  1}\n", true, " {\"odd\" :  1}\n\n"),
        answered("JSON mode with text", "not json at all", true, "not json at all\n"),
        failing("error answer", deployWords({"--name", "a", "--draft-id", "d"}), {deployed(body, 500, "boom")},
                "API error (HTTP 500): boom"),
    });
}

// Every validation happens before the configuration is read (here it is
// broken) and before anything is sent.
TEST(DeployCommand, BadInputFailsBeforeAnythingElse) {
    // Two files share a base name but sit in different folders, so the duplicate rows show that
    // the key is the cleaned relative path.
    const std::map<std::string, std::string> files = {
        {"agent.py", "print(1)\n"},
        {"app/agent.py", "print(2)\n"},
    };
    auto refused = [&](std::vector<std::string> flags, const std::string& message) {
        // The message serves as the name of the case and as the expected error. The empty list
        // means no request is expected.
        CommandCase c = failing(message, deployWords(std::move(flags)), {}, message);
        c.files = files;
        // A command that read this first would fail with a different message.
        c.config = "{ broken";
        c.inHome = true;
        return c;
    };
    // A source of blanks counts as not given, except for --file, where " " gets its own message.
    // Giving two sources has a different text.
    const std::string oneSource = "provide exactly one deploy source: --file, --draft-id, or --artifact-id";
    const std::string modelFormat = "--model must be in provider/model format (for example openai/gpt-4o-mini)";
    // The order of the checks shows in the rows: with both --requirements-file and --framework
    // misplaced, the first is named. A model needs text on both sides of the slash, so "openai/"
    // is refused like "gpt-4o".
    runCommandCases({
        refused({"--file", "agent.py"}, "required flag(s) \"name\" not set"),
        refused({"--name", "  ", "--file", "agent.py"}, "--name is required"),
        refused({"--name", "a"}, oneSource),
        refused({"--name", "a", "--draft-id", "  "}, oneSource),
        refused({"--name", "a", "--file", "agent.py", "--draft-id", "d"},
                "provide only one deploy source: --file, --draft-id, or --artifact-id"),
        refused({"--name", "a", "--draft-id", "d", "--requirements-file", "r.txt", "--framework", "x"},
                "--requirements-file can only be used with --file"),
        refused({"--name", "a", "--artifact-id", "x", "--entry-point", "main.py"},
                "--entry-point can only be used with --file"),
        refused({"--name", "a", "--draft-id", "d", "--framework", "langgraph"},
                "--framework can only be used with --file"),
        refused({"--name", "a", "--file", " "}, "file path cannot be empty"),
        refused({"--name", "a", "--file", "missing.py"},
                "failed to read file \"missing.py\": open missing.py: no such file or directory"),
        refused({"--name", "a", "--file", "app"}, "failed to read file \"app\": read app: is a directory"),
        refused({"--name", "a", "--file", "agent.py", "--file", " ./agent.py"},
                "duplicate source file key \"agent.py\"; rename one file or pass distinct paths"),
        refused({"--name", "a", "--file", "app/agent.py", "--file", "$HOME/app/agent.py"},
                "duplicate source file key \"app/agent.py\"; rename one file or pass distinct paths"),
        refused({"--name", "a", "--file", "agent.py", "--requirements-file", "nope.txt"},
                "read requirements file: open nope.txt: no such file or directory"),
        refused({"--name", "a", "--draft-id", "d", "--model", "gpt-4o"}, modelFormat),
        refused({"--name", "a", "--draft-id", "d", "--model", "openai/"}, modelFormat),
        refused({"--name", "a", "--file", "../nowhere/agent.py"},
                "failed to read file \"../nowhere/agent.py\": open ../nowhere/agent.py: no such file or directory"),
    });
}

TEST(DeployCommand, HelpShowsTheExamples) {
    testing::TestContext t;
    auto r = t.run({"deploy", "--help"});
    EXPECT_EQ(r.status, 0);
    // Only the beginning is compared, so later examples and the flag list can change without
    // touching this test.
    EXPECT_TRUE(r.out.starts_with("Deploy an agent from source files, a deploy draft, or an existing artifact.\n\n"
                                  "Examples:\n"
                                  "  velkarion deploy --name my-agent --file agent.py --tool echo-tool --model "
                                  "openai/gpt-4o-mini\n"))
        << r.out;
}

}  // namespace
}  // namespace vk::commands
