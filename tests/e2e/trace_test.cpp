// VELKARION_DEBUG: requests traced on standard error, credentials masked,
// nothing else changed.
#include <gtest/gtest.h>

#include <regex>

#include "expect.h"
#include "sim_fixture.h"

namespace e2e {
namespace {

constexpr const char* kKey = "vk_ws_0123456789abcdef";  // the build's default workspace-key prefix
// Keeps the first and last four of the key's 22 characters and stars the 14 between, so the length
// stays the same.
constexpr const char* kMasked = "vk_w**************cdef";

class Tracing : public SimulatorTest {
protected:
    // Replaces the whole environment map, so a debug level from an earlier call in the same test
    // does not carry over. An empty debug leaves the variable unset rather than set to an empty
    // value.
    RunResult runWith(const std::string& debug, const std::vector<std::string>& words) {
        cli.env = {{"VELKARION_API_KEY", kKey}};
        if (!debug.empty()) cli.env["VELKARION_DEBUG"] = debug;
        return run(words);
    }
};

TEST_F(Tracing, ApiLevelWritesOneLinePerRequestAndChangesNothingElse) {
    const std::vector<std::string> apply{"policies", "apply", "-f", std::string(VK_SOURCE_DIR) + "/examples/policy.yaml"};
    auto plain = runWith("", apply);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err, "");  // without the variable nothing is written

    // The first apply created the policy. Back at the seed, the second one probes and creates in
    // the same way, so the two outputs can be compared byte for byte.
    ASSERT_TRUE(sim.reset());
    auto traced = runWith("api", apply);
    EXPECT_EQ(traced.status, 0);
    EXPECT_EQ(traced.out, plain.out);
    // The probe (404) and the create, each with its status and time.
    const std::string url = sim.url();
    // regex_match has to cover the whole of standard error, so an extra line or a different order
    // fails; only the milliseconds are left open.
    const std::regex lines("velkarion: GET " + url + "/api/policies/production-guard -> 404 \\(\\d+ ms\\)\n"
                           "velkarion: POST " + url + "/api/policies -> 201 \\(\\d+ ms\\)\n");
    EXPECT_TRUE(std::regex_match(traced.err, lines)) << traced.err;
}

TEST_F(Tracing, VerboseLevelShowsHeadersAndBodiesButNeverTheKey) {
    auto r = runWith("api-verbose", {"tools", "create", "--file", std::string(VK_SOURCE_DIR) + "/examples/tool.json"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Tool created successfully.\n");
    // Looks for a run from the middle of the key instead of the full key, so a partly masked key
    // is caught as well. kMasked does not contain this run.
    EXPECT_EQ(r.err.find("0123456789"), std::string::npos) << r.err;
    // Each entry is searched for on its own, so their order is not checked. The last is just the
    // start of a line: it shows that a response body is traced without fixing its content.
    for (const std::string& line : std::vector<std::string>{
             "velkarion: POST " + sim.url() + "/api/tools\n",
             "velkarion: > X-Workspace-Namespace: default\n",
             std::string("velkarion: > Authorization: Bearer ") + kMasked + "\n",
             std::string("velkarion: > X-Velkarion-API-Key: ") + kMasked + "\n",
             std::string("velkarion: > Content-Type: application/json\n"),
             std::string("velkarion: > {\"access_mode\":\"read\",\"auth\":{\"type\":\"none\"},"
                         "\"base_url\":\"https://weather.example.com/api\",\"name\":\"weather-tool\","
                         "\"topology\":\"remote\"}\n"),
             std::string("velkarion: < {"),
         })
        EXPECT_NE(r.err.find(line), std::string::npos) << line << "\nin:\n" << r.err;
    // The key still reaches the platform.
    auto got = sim.requests();
    // An assertion rather than an expectation, because got[0] below must not be read from an empty
    // log.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].header("Authorization"), std::string("Bearer ") + kKey);
}

TEST_F(Tracing, FailuresKeepTheirErrorLineAndExitStatus) {
    auto r = runWith("api", {"tools", "get", "missing"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The dot does not match a newline in this regex syntax, so the error has to fit on one line
    // and be the last thing written.
    const std::regex lines("velkarion: GET " + sim.url() + "/api/tools/missing -> 404 \\(\\d+ ms\\)\n"
                           "Error: API error \\(HTTP 404\\): .*\n");
    EXPECT_TRUE(std::regex_match(r.err, lines)) << r.err;

    // A transport failure is traced too.
    cli.env = {{"VELKARION_DEBUG", "api"}, {"VELKARION_ENDPOINT", "http://127.0.0.1:1"}};
    // Calls cli.run without the simulator, so that the endpoint set above is used; run() would
    // pass the simulator along. Port 1 on the loopback address normally has no listener, so the
    // connection is refused.
    auto refused = cli.run({"tools", "list"});
    EXPECT_EQ(refused.status, 1);
    // With no response there is no status to show, so the trace line gives "failed after", the
    // time and a reason in place of the code.
    EXPECT_TRUE(std::regex_match(refused.err, std::regex("velkarion: GET http://127.0.0.1:1/api/tools -> failed "
                                                         "after \\d+ ms: .*\nError: request failed: .*\n")))
        << refused.err;
}

}  // namespace
}  // namespace e2e
