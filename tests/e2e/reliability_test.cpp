// How the program holds up against answers built to hurt it.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "expect.h"
#include "sim_fixture.h"

namespace {

using e2e::answerOf;

class Reliability : public e2e::SimulatorTest {};

std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The catalog entry as the simulator serves it, with a workflow nested
// `depth` levels below the deployment template.
std::string catalogEntryWithWorkflow(size_t depth) {
    return R"({"id":"support-bot","name":"Support Bot","version":"1.1.0","deploymentTemplate":{"agentName":"support-bot",)"
           R"("sourceType":"inline","sourceFiles":{"agent.py":"print(1)\n"},"workflowJson":{"steps":)" +
           nested(depth) + "}}}";
}

// Values nested as deep as Go's decoder allows (10,000 levels counted from
// the top of the answer) are printed, copied and re-encoded without running
// out of stack; one level more is refused with Go's message. (Indented
// output grows with the square of the depth, as Go's does, so the export is
// read in its compact form.)
TEST_F(Reliability, DeeplyNestedAnswers) {
    struct Case {
        std::vector<std::string> words;
        std::string path;
        // The answer whose deepest value sits `extra` levels past 10,000.
        std::function<std::string(size_t extra)> body;
        std::string failure;  // the message when one level too deep
    };
    const Case cases[] = {
        {{"agents", "get", "default", "a1"}, "/api/agents/default/a1",
         [](size_t extra) { return R"({"name":"a1","config":)" + nested(9999 + extra) + "}"; },
         "failed to parse response: exceeded max depth"},
        {{"tools", "get", "t1"}, "/api/tools/t1",
         [](size_t extra) { return R"({"name":"t1","schema":)" + nested(9999 + extra) + "}"; },
         "failed to parse response: exceeded max depth"},
        {{"runs", "events", "r1"}, "/runs/r1/events",
         [](size_t extra) { return R"([{"id":"e1","type":"tool.call","data":{"x":)" + nested(9997 + extra) + "}}]"; },
         "failed to parse run events response: exceeded max depth"},
        {{"runs", "timeline", "run-1001"}, "/runs/run-1001/events",
         [](size_t extra) { return R"([{"id":"e1","type":"tool.call","data":{"x":)" + nested(9997 + extra) + "}}]"; },
         "failed to parse run events response: exceeded max depth"},
        {{"runs", "export", "run-1001", "-o", "json"}, "/runs/run-1001/events",
         [](size_t extra) { return R"([{"id":"e1","type":"tool.call","data":{"x":)" + nested(9997 + extra) + "}}]"; },
         "failed to parse run events response: exceeded max depth"},
        {{"catalog", "show", "support-bot"}, "/api/catalog/support-bot",
         [](size_t extra) { return catalogEntryWithWorkflow(9997 + extra); },
         "failed to parse response: exceeded max depth"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words[0] + " " + c.words[1]);
        sim.enqueue(answerOf("GET", c.path, c.body(0)));
        auto deepest = run(c.words);
        EXPECT_EQ(deepest.status, 0) << deepest.err.substr(0, 300);
        EXPECT_EQ(deepest.err, "");

        sim.enqueue(answerOf("GET", c.path, c.body(1)));
        e2e::expectFailure(run(c.words), c.failure);
    }
}

// The deepest workflow the decoder accepts goes through the record reader's
// copy into a deployment; a working copy writes a deep one back intact
// (indented, so its size grows with the square of the depth: kept smaller).
TEST_F(Reliability, DeepWorkflowsAreCopiedAndWritten) {
    sim.enqueue(answerOf("GET", "/api/catalog/support-bot", catalogEntryWithWorkflow(9997)));
    auto deployed = run({"catalog", "deploy", "support-bot"});
    EXPECT_EQ(deployed.status, 0) << deployed.err.substr(0, 300);

    sim.enqueue(answerOf("GET", "/api/catalog/support-bot", catalogEntryWithWorkflow(1500)));
    auto init = run({"catalog", "init", "support-bot", "deep"});
    ASSERT_EQ(init.status, 0) << init.err.substr(0, 300);
    const auto manifest = e2e::Json::parse(cli.cwd.read("deep/velkarion.catalog.json"));
    const e2e::Json* steps = &manifest["deploymentTemplate"]["workflowJson"]["steps"];
    size_t depth = 0;
    for (; steps->is_array() && !steps->empty(); steps = &(*steps)[0]) ++depth;
    EXPECT_EQ(depth + 1, 1500u);
}

// The sanitizers reserve terabytes of address space up front: a limit on
// it says nothing about such a program.
bool sanitizedProgram() {
    std::ifstream in(e2e::binaryPath(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return bytes.find("AddressSanitizer") != std::string::npos;
}

// An allocation that fails ends the program with one error line and status
// 1, not an abort. Under a limit on its address space, a definition file
// that is read into a generic value (its invalid UTF-8 takes the slow path,
// which holds the whole value) cannot be held.
TEST_F(Reliability, AnAllocationFailureIsOneErrorLine) {
    VK_E2E_SKIP_ON_WINDOWS("the POSIX limit on address space (ulimit -v) stands in for a full memory; Windows has none");
    if (sanitizedProgram()) GTEST_SKIP() << "a sanitized program reserves more address space than any limit";
    std::string definition = "{\"name\":\"\xff\",\"x\":[";
    for (int i = 0; i < 4000000; ++i) definition += i ? ",{}" : "{}";
    definition += "]}";
    cli.cwd.write("tool.json", definition);
    // About 400 MB as a tree of values; 300 MB of address space is plenty
    // for everything else the program does.
    cli.wrapper = {"/bin/sh", "-c", "ulimit -v 300000 && exec \"$0\" \"$@\""};
    const auto result = run({"tools", "create", "--file", cli.cwd.file("tool.json")});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Error: out of memory\n");
    EXPECT_EQ(sim.requests().size(), 0u);
}

}  // namespace
