// The simulator's workflow artifacts and deploy drafts, the objects the
// deploy assist creates: an uploaded folder becomes an artifact, a draft is
// made from it, and `deploy --draft-id` turns the draft into an agent that
// `agents list` shows.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

#include "deploy_drafts.h"
#include "expect.h"
#include "sim_fixture.h"

namespace {

using e2e::expectFailure;
using e2e::expectSuccess;
using e2e::Json;
using e2e::postToSimulator;

// Both helpers go straight to the simulator, past the command line, and fold a request that got no
// answer into status 0 with a null body. A test can therefore compare the status first and treat 0
// like any other wrong number.
class DeployDrafts : public e2e::SimulatorTest {
protected:
    // A GET with the workspace header: the status and the parsed body.
    std::pair<int, Json> get(const std::string& path, const std::string& ns = "default") {
        httplib::Client client(sim.url());
        auto r = client.Get(path, httplib::Headers{{"X-Workspace-Namespace", ns}});
        if (!r) return {0, nullptr};
        // With its third argument false the parser returns a discarded value instead of throwing,
        // so an answer that is not JSON fails the comparison that follows and does not end the
        // test with an exception.
        return {r->status, Json::parse(r->body, nullptr, false)};
    }
    // Sending goes through the shared helper, so the workspace header and content type match those
    // used by createDeployDraft; only the unpacking into status and body is added here.
    std::pair<int, Json> post(const std::string& path, const std::string& body, const std::string& ns = "default") {
        auto r = postToSimulator(sim, path, body, ns);
        if (!r) return {0, nullptr};
        return {r->status, Json::parse(r->body, nullptr, false)};
    }
};

// The body the deploy assist sends for a folder with two files.
const std::string kArtifactBody =
    R"({"build_mode":"native","source_files":{"README.md":"# \u003cDemo\u003e\n","app.py":"print('hi')\n"},)"
    R"("source_type":"code"})";

// The ids art_1, draft_1 and build-1 are written out, so the order of calls matters: the artifact,
// the draft and the deploy must each be the first of their kind in this simulator. An extra upload
// or deploy placed earlier would shift the numbers.
TEST_F(DeployDrafts, ADraftOfAnUploadedFolderDeploysAnAgent) {
    auto [created, artifact] = post("/api/workflow-artifacts", kArtifactBody);
    ASSERT_EQ(created, 201) << artifact;
    EXPECT_EQ(artifact["id"], "art_1");
    // Two plain strings in braces make a JSON array. The extra parentheses keep the comma inside
    // the braces from splitting the macro's arguments.
    EXPECT_EQ(artifact["files"], (Json{"README.md", "app.py"}));
    EXPECT_EQ(artifact["file_count"], 2);
    EXPECT_FALSE(artifact.contains("source_files"));  // the contents are read one artifact at a time
    auto [read, stored] = get("/api/workflow-artifacts/art_1");
    ASSERT_EQ(read, 200);
    EXPECT_EQ(stored["source_files"], (Json{{"README.md", "# <Demo>\n"}, {"app.py", "print('hi')\n"}}));
    EXPECT_EQ(stored["build_mode"], "native");

    auto [drafted, draft] = post("/api/deploy-drafts", R"({"artifact_id":"art_1","source_type":"code","step":"deploy"})");
    ASSERT_EQ(drafted, 201) << draft;
    EXPECT_EQ(draft["id"], "draft_1");
    EXPECT_EQ(draft["artifact_id"], "art_1");
    EXPECT_EQ(draft["status"], "ready");
    // The list must hold the very object that the POST answered with, field for field. Json::array
    // is spelled out because braces around a single value may copy it instead of wrapping it.
    EXPECT_EQ(get("/api/deploy-drafts").second, Json::array({draft}));

    auto deployed = run({"deploy", "--name", "my-service-agent", "--draft-id", "draft_1"});
    EXPECT_EQ(deployed.status, 0) << deployed.err;
    EXPECT_TRUE(deployed.out.starts_with("Agent \"my-service-agent\" deployed successfully.\n")) << deployed.out;
    // Column widths follow the longest cell, so the agent's name and image fix the padding;
    // changing either means redrawing the whole table.
    expectSuccess(run({"agents", "list"}),
                  "        NAME       | STATUS  |                      IMAGE                       \n"
                  "-------------------+---------+--------------------------------------------------\n"
                  "  my-service-agent | running | registry.local/default/my-service-agent:build-1  \n");

    // The draft remembers what became of it, and the context export lists it.
    auto [found, after] = get("/api/deploy-drafts/draft_1");
    ASSERT_EQ(found, 200);
    EXPECT_EQ(after["status"], "deployed");
    EXPECT_EQ(after["agent_name"], "my-service-agent");
    EXPECT_EQ(after["build_id"], "build-1");
    auto exported = run({"context", "export", "-o", "json"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    const Json doc = Json::parse(exported.out);
    // Compared with the draft as read after the deploy, not with the earlier answer, whose status
    // was still "ready".
    EXPECT_EQ(doc["resources"]["deploy_drafts"], Json::array({after}));
    EXPECT_EQ(doc["meta"]["deploy_drafts_count"], 1);

    // An artifact deploys directly too.
    EXPECT_EQ(run({"deploy", "--name", "direct", "--artifact-id", "art_1"}).status, 0);
}

// The first requests run while the simulator holds no artifact or draft, so the ids ending in 9
// are unknown. Later checks need a real artifact and draft in the default namespace, which are
// made halfway through.
TEST_F(DeployDrafts, UnknownIdsAndBadBodiesAreRefused) {
    expectFailure(run({"deploy", "--name", "bot", "--draft-id", "draft_9"}),
                  R"(API error (HTTP 404): {"error":"deploy draft \"draft_9\" not found"})");
    expectFailure(run({"deploy", "--name", "bot", "--artifact-id", "art_9"}),
                  R"(API error (HTTP 404): {"error":"workflow artifact \"art_9\" not found"})");
    // A refused deploy must not leave an agent behind.
    expectSuccess(run({"agents", "list", "-o", "json"}), "[]\n");

    EXPECT_EQ(post("/api/deploy-drafts", R"({"artifact_id":"art_9"})").second,
              (Json{{"error", "workflow artifact \"art_9\" not found"}}));
    // From here art_1 exists in the default namespace. Without it the team-a requests below would
    // get 404 merely because the artifact was missing, and would prove nothing about namespaces.
    ASSERT_EQ(post("/api/workflow-artifacts", kArtifactBody).first, 201);
    // Artifacts and drafts belong to their namespace.
    EXPECT_EQ(post("/api/deploy-drafts", R"({"artifact_id":"art_1"})", "team-a").first, 404);
    EXPECT_EQ(get("/api/workflow-artifacts/art_1", "team-a").first, 404);
    // The helper uploads an artifact of its own besides art_1. The draft's id is taken from its
    // answer and built into the expected message below.
    const std::string draft = e2e::createDeployDraft(sim);
    expectFailure(run({"deploy", "--name", "bot", "--draft-id", draft, "--namespace", "team-a"}),
                  R"(API error (HTTP 404): {"error":"deploy draft \")" + draft + R"(\" not found"})");
    // A namespace without drafts gets an empty list, not an error.
    EXPECT_EQ(get("/api/deploy-drafts", "team-a").second, Json::array());
    EXPECT_EQ(get("/api/deploy-drafts/nope").first, 404);

    struct Bad {
        const char* path;
        const char* body;
        const char* error;
    } bad[] = {
        {"/api/workflow-artifacts", "[]", "workflow artifact body must be a JSON object"},
        {"/api/workflow-artifacts", "{", "invalid JSON body"},
        {"/api/workflow-artifacts", R"({"source_type":"code"})", "source_files must be an object of file contents"},
        {"/api/workflow-artifacts", R"({"source_files":{}})", "source_files must not be empty"},
        {"/api/workflow-artifacts", R"({"source_files":{"a.py":1}})", "source file \"a.py\" must be a text"},
        {"/api/workflow-artifacts", R"({"source_files":{"a.py":""},"build_mode":7})",
         "build_mode must be a non-empty string"},
        {"/api/deploy-drafts", R"({"source_type":"code"})", "artifact_id is required"},
        {"/api/deploy-drafts", R"({"artifact_id":"art_1","step":""})", "step must be a non-empty string"},
    };
    // The rows are sent in the default namespace, where art_1 exists, so in the last row the empty
    // step is what gets refused and not the artifact id.
    for (const auto& b : bad) {
        auto [status, answer] = post(b.path, b.body);
        EXPECT_EQ(status, 400) << b.body;
        EXPECT_EQ(answer, (Json{{"error", b.error}})) << b.body;
    }
}

}  // namespace
