/*
 * Checks how deploy options become a request body and what is printed from the answer. A fixture
 * writes a source file and a requirements file into a temporary directory, and buildDeployPayload
 * receives that directory together with the options. The result is either a payload, which
 * encodeDeployPayload turns into compact JSON for comparison, or an error whose message is
 * compared. The trimming and source-mode helpers and the answer printer are tested directly,
 * without the fixture.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "commands/deploy/deploy.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using vk::commands::buildDeployPayload;
using vk::commands::deployOptions;
using vk::commands::encodeDeployPayload;

class DeployPayload : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come first: opening an ofstream does not create missing directories.
        fs::create_directories(dir / "src");
        std::ofstream(dir / "src" / "agent.py", std::ios::binary) << "print('<a&b>')\n\xff";
        std::ofstream(dir / "requirements.txt", std::ios::binary) << "requests==2.31\r\n";
    }
    // Declared before dir, because members are initialised in declaration order and dir's
    // initialiser calls tmp.path().
    vk::testing::TempDir tmp{"vk-deploy"};
    fs::path dir = tmp.path();
};

TEST_F(DeployPayload, BuildsTheBodyOrTheFirstValidationError) {
    // Blank values count differently by field: a --file of " " still counts as a source and
    // clashes with an artifact, while a blank draft id counts as absent. With both requirements
    // and framework on a draft, the requirements message wins, which pins the order of those
    // checks.
    struct Case {
        const char* name;
        deployOptions opts;
        // The model splits at its first slash and both sides are trimmed, so
        // "azure/deployments/gpt-4" gives provider azure and model deployments/gpt-4. A tool list
        // holding just a blank is sent as [], whereas tools that were not given leave the key out.
        std::string want;  // the compact body, or the error message
    } cases[] = {
        {"blank name", {.Name = "  ", .DraftID = "d"}, "--name is required"},
        {"no source", {.Name = "a"}, "provide exactly one deploy source: --file, --draft-id, or --artifact-id"},
        {"blank draft only", {.Name = "a", .DraftID = "   "},
         "provide exactly one deploy source: --file, --draft-id, or --artifact-id"},
        {"file and draft", {.Name = "a", .Files = {"src/agent.py"}, .DraftID = "d"},
         "provide only one deploy source: --file, --draft-id, or --artifact-id"},
        {"blank file and artifact", {.Name = "a", .Files = {" "}, .ArtifactID = "x"},
         "provide only one deploy source: --file, --draft-id, or --artifact-id"},
        {"draft with framework", {.Name = "a", .Framework = "langgraph", .DraftID = "d"},
         "--framework can only be used with --file"},
        {"draft with requirements and framework",
         {.Name = "a", .RequirementsFile = "r.txt", .Framework = "x", .DraftID = "d"},
         "--requirements-file can only be used with --file"},
        {"artifact with entry point", {.Name = "a", .EntryPoint = "main", .ArtifactID = "x"},
         "--entry-point can only be used with --file"},
        {"blank file path", {.Name = "a", .Files = {"src/agent.py", "  "}}, "file path cannot be empty"},
        {"missing requirements", {.Name = "a", .Files = {"src/agent.py"}, .RequirementsFile = " nope.txt "},
         "read requirements file: open nope.txt: no such file or directory"},
        {"model without slash", {.Name = "a", .ModelFlag = "gpt-4o", .DraftID = "d"},
         "--model must be in provider/model format (for example openai/gpt-4o-mini)"},
        {"model with empty side", {.Name = "a", .ModelFlag = "openai/ ", .DraftID = "d"},
         "--model must be in provider/model format (for example openai/gpt-4o-mini)"},
        {"draft with everything",
         {.Name = " billing ",
          .Tools = {" ", " t1 "},
          .ModelFlag = " openai / gpt-4o-mini ",
          .Policies = {"p1", " ", "p1"},
          .IdentityProvider = "  google-oidc ",
          .DraftID = " d1 "},
         R"({"agent_name":"billing","draft_id":"d1","identity_provider":"google-oidc",)"
         R"("llm_configs":[{"model":"gpt-4o-mini","provider":"openai"}],"policies":["p1","p1"],)"
         R"("required_tools":["t1"]})"},
        {"artifact with a blank tool", {.Name = "a", .Tools = {"  "}, .ArtifactID = "art_1"},
         R"({"agent_name":"a","artifact_id":"art_1","required_tools":[]})"},
        {"files",
         {.Name = "a",
          .Files = {"./src/agent.py"},
          .ModelFlag = "azure/deployments/gpt-4",
          .RequirementsFile = "requirements.txt",
          .EntryPoint = " agent.py ",
          .Framework = "  "},
         R"({"agent_name":"a","entry_point":"agent.py","llm_configs":[{"model":"deployments/gpt-4","provider":"azure"}],)"
         R"("requirements":"requests==2.31\r\n","source_files":{"src/agent.py":"print('\u003ca\u0026b\u003e')\n\ufffd"}})"},
    };
    for (const auto& c : cases) {
        auto payload = buildDeployPayload(dir.string(), c.opts);
        // A leading brace marks an expected body, so an expected error message must not start with
        // one.
        if (!c.want.starts_with("{")) {
            ASSERT_FALSE(payload) << c.name;
            EXPECT_EQ(payload.error().message, c.want) << c.name;
            continue;
        }
        ASSERT_TRUE(payload) << c.name << ": " << payload.error().message;
        EXPECT_EQ(encodeDeployPayload(*payload), c.want) << c.name;
    }
}

TEST(DeployHelpers, NormalizedNonEmptyStringsAndSourceMode) {
    // Blanks are dropped after trimming, but order and duplicates stay.
    EXPECT_EQ(vk::commands::normalizedNonEmptyStrings({" a ", "", "\t", "b", "a"}),
              (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_EQ(*vk::commands::resolveDeploySourceMode({.Files = {""}}), "files");
    EXPECT_EQ(*vk::commands::resolveDeploySourceMode({.DraftID = "d"}), "draft");
    EXPECT_EQ(*vk::commands::resolveDeploySourceMode({.ArtifactID = "x"}), "artifact");
}

// Text that does not parse, or parses to an array, gives the fallback, while null and {} give the
// headline. A build_id of "" prints no line but a null one prints <nil>, and an empty tool list
// still prints []. Numbers print in floating-point form when large: 2000000 becomes 2e+06, while
// 42 stays 42.
TEST(DeployAnswer, PrintsTheLinesTheAnswerCarries) {
    struct Case {
        const char* body;
        const char* want;
    } cases[] = {
        {"", "fallback\n"},
        {"not json", "fallback\n"},
        {"[1, 2]", "fallback\n"},
        {"null", "headline\n"},
        {"{}", "headline\n"},
        {R"({"agent": {"name": "a", "size": 2000000}, "build_id": "", "tools_created": ["x", "y"]})",
         "headline\nAgent: map[name:a size:2e+06]\nTools created: [x y]\n"},
        {R"({"agent": null, "build_id": null})", "headline\nAgent: <nil>\nBuild ID: <nil>\n"},
        {R"({"build_id": "build-7", "tools_created": []})", "headline\nBuild ID: build-7\nTools created: []\n"},
        {R"({"build_id": 42})", "headline\nBuild ID: 42\n"},
    };
    for (const auto& c : cases) {
        // New streams for each case keep one case's output out of the next comparison.
        std::ostringstream out, err;
        std::istringstream in;
        vk::Context ctx{out, err, in, [](const std::string&) { return std::string(); }, {}, {}, {}};
        vk::commands::printDeployAnswer(ctx, c.body, "headline", "fallback");
        EXPECT_EQ(out.str(), c.want) << c.body;
    }
}

}  // namespace
