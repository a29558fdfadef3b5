#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "commands/deploy/deploy.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using vk::commands::buildDeployPayload;
using vk::commands::DeployOptions;
using vk::commands::encodeDeployPayload;

class DeployPayload : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "src");
        std::ofstream(dir / "src" / "agent.py", std::ios::binary) << "print('<a&b>')\n\xff";
        std::ofstream(dir / "requirements.txt", std::ios::binary) << "requests==2.31\r\n";
    }
    vk::testing::TempDir tmp{"vk-deploy"};
    fs::path dir = tmp.path();
};

TEST_F(DeployPayload, BuildsTheBodyOrTheFirstValidationError) {
    struct Case {
        const char* name;
        DeployOptions opts;
        std::string want;  // the compact body, or the error message
    } cases[] = {
        {"blank name", {.name = "  ", .draftID = "d"}, "--name is required"},
        {"no source", {.name = "a"}, "provide exactly one deploy source: --file, --draft-id, or --artifact-id"},
        {"blank draft only", {.name = "a", .draftID = "   "},
         "provide exactly one deploy source: --file, --draft-id, or --artifact-id"},
        {"file and draft", {.name = "a", .files = {"src/agent.py"}, .draftID = "d"},
         "provide only one deploy source: --file, --draft-id, or --artifact-id"},
        {"blank file and artifact", {.name = "a", .files = {" "}, .artifactID = "x"},
         "provide only one deploy source: --file, --draft-id, or --artifact-id"},
        {"draft with framework", {.name = "a", .framework = "langgraph", .draftID = "d"},
         "--framework can only be used with --file"},
        {"draft with requirements and framework",
         {.name = "a", .requirementsFile = "r.txt", .framework = "x", .draftID = "d"},
         "--requirements-file can only be used with --file"},
        {"artifact with entry point", {.name = "a", .entryPoint = "main", .artifactID = "x"},
         "--entry-point can only be used with --file"},
        {"blank file path", {.name = "a", .files = {"src/agent.py", "  "}}, "file path cannot be empty"},
        {"missing requirements", {.name = "a", .files = {"src/agent.py"}, .requirementsFile = " nope.txt "},
         "read requirements file: open nope.txt: no such file or directory"},
        {"model without slash", {.name = "a", .model = "gpt-4o", .draftID = "d"},
         "--model must be in provider/model format (for example openai/gpt-4o-mini)"},
        {"model with empty side", {.name = "a", .model = "openai/ ", .draftID = "d"},
         "--model must be in provider/model format (for example openai/gpt-4o-mini)"},
        {"draft with everything",
         {.name = " billing ",
          .tools = {" ", " t1 "},
          .model = " openai / gpt-4o-mini ",
          .policies = {"p1", " ", "p1"},
          .identityProvider = "  google-oidc ",
          .draftID = " d1 "},
         R"({"agent_name":"billing","draft_id":"d1","identity_provider":"google-oidc",)"
         R"("llm_configs":[{"model":"gpt-4o-mini","provider":"openai"}],"policies":["p1","p1"],)"
         R"("required_tools":["t1"]})"},
        {"artifact with a blank tool", {.name = "a", .tools = {"  "}, .artifactID = "art_1"},
         R"({"agent_name":"a","artifact_id":"art_1","required_tools":[]})"},
        {"files",
         {.name = "a",
          .files = {"./src/agent.py"},
          .model = "azure/deployments/gpt-4",
          .requirementsFile = "requirements.txt",
          .entryPoint = " agent.py ",
          .framework = "  "},
         R"({"agent_name":"a","entry_point":"agent.py","llm_configs":[{"model":"deployments/gpt-4","provider":"azure"}],)"
         R"("requirements":"requests==2.31\r\n","source_files":{"src/agent.py":"print('\u003ca\u0026b\u003e')\n\ufffd"}})"},
    };
    for (const auto& c : cases) {
        auto payload = buildDeployPayload(dir.string(), c.opts);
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
    EXPECT_EQ(vk::commands::normalizedNonEmptyStrings({" a ", "", "\t", "b", "a"}),
              (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_EQ(*vk::commands::resolveDeploySourceMode({.files = {""}}), "files");
    EXPECT_EQ(*vk::commands::resolveDeploySourceMode({.draftID = "d"}), "draft");
    EXPECT_EQ(*vk::commands::resolveDeploySourceMode({.artifactID = "x"}), "artifact");
}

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
        std::ostringstream out, err;
        std::istringstream in;
        vk::Context ctx{out, err, in, [](const std::string&) { return std::string(); }, {}, {}, {}};
        vk::commands::printDeployAnswer(ctx, c.body, "headline", "fallback");
        EXPECT_EQ(out.str(), c.want) << c.body;
    }
}

}  // namespace
