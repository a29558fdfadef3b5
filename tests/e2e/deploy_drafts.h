// Workflow artifacts and deploy drafts made directly in the simulator, the
// way the deploy assist makes them, for tests that deploy from a draft.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

#include "harness.h"

namespace e2e {

// A POST to the simulator with the workspace header; the answer, or a
// status of 0 when nothing answered.
inline httplib::Result postToSimulator(const Simulator& sim, const std::string& path, const std::string& body,
                                       const std::string& ns = "default") {
    httplib::Client client(sim.url());
    return client.Post(path, httplib::Headers{{"X-Workspace-Namespace", ns}}, body, "application/json");
}

// Uploads one source file as an artifact and makes a draft of it; returns
// the draft's id (empty, with a test failure, when either request fails).
inline std::string createDeployDraft(const Simulator& sim, const std::string& ns = "default") {
    auto artifact = postToSimulator(
        sim, "/api/workflow-artifacts",
        R"({"build_mode":"native","source_files":{"agent.py":"print('hi')\n"},"source_type":"code"})", ns);
    EXPECT_TRUE(artifact && artifact->status == 201) << (artifact ? artifact->body : "no answer");
    if (!artifact || artifact->status != 201) return "";
    const std::string artifactID = Json::parse(artifact->body).at("id");
    auto draft = postToSimulator(
        sim, "/api/deploy-drafts",
        R"({"artifact_id":")" + artifactID + R"(","source_type":"code","step":"deploy"})", ns);
    EXPECT_TRUE(draft && draft->status == 201) << (draft ? draft->body : "no answer");
    if (!draft || draft->status != 201) return "";
    return Json::parse(draft->body).at("id");
}

}  // namespace e2e
