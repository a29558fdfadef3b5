#include <gtest/gtest.h>

#include <sstream>

#include "client/trace.h"
#include "support/fake_http.h"

namespace vk::http {
namespace {

using testing::FakeHttp;

// Each call moves the clock 12 ms on.
Clock steppingClock() {
    auto t = std::make_shared<std::chrono::steady_clock::time_point>();
    return [t] { return *t += std::chrono::milliseconds(12), *t; };
}

std::string fakeMask(std::string_view secret) { return "<masked " + std::to_string(secret.size()) + ">"; }

Request request() {
    return {
        .method = "POST",
        .url = "http://user:pw@h:8092/api/tools?q=vk_ws_secret1234",
        .headers = {{"X-Workspace-Namespace", "default"},
                    {"Authorization", "Bearer vk_ws_secret1234"},
                    {"X-Velkarion-API-Key", "vk_ws_secret1234"},
                    {"Content-Type", "application/json"}},
        .body = R"({"name":"t","token":"vk_ws_secret1234"})",
    };
}

TEST(Trace, LevelFromTheVariable) {
    const std::pair<const char*, TraceLevel> cases[] = {
        {"api", TraceLevel::Requests}, {" API ", TraceLevel::Requests}, {"api-verbose", TraceLevel::Full},
        {"", TraceLevel::Off},         {"1", TraceLevel::Off},          {"apis", TraceLevel::Off},
    };
    for (const auto& [value, want] : cases) EXPECT_EQ(parseTraceLevel(value), want) << value;
}

TEST(Trace, RequestsLevelWritesOneLinePerRequestAndPassesEverythingOn) {
    FakeHttp http;
    http.expect({"POST", "/api/tools", "q=vk_ws_secret1234", request().body}, {201, "{\"ok\":true}\n"});
    std::ostringstream err;
    auto traced = newTracingTransport(http.transport(), TraceLevel::Requests, err, fakeMask, {}, steppingClock());
    auto response = traced->send(request(), nullptr);

    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 201);
    EXPECT_EQ(response->body, "{\"ok\":true}\n");
    http.verify();
    ASSERT_EQ(http.received().size(), 1u);
    EXPECT_EQ(http.received()[0].url, request().url);
    EXPECT_EQ(http.received()[0].headers, request().headers);  // the credentials still go out
    // The URL without its password, the key masked wherever it shows.
    EXPECT_EQ(err.str(), "velkarion: POST http://user:xxxxx@h:8092/api/tools?q=<masked 16> -> 201 (12 ms)\n");
}

TEST(Trace, FullLevelShowsHeadersAndBodiesWithCredentialsMasked) {
    FakeHttp http;
    http.expect({"POST", "/api/tools", "q=vk_ws_secret1234", request().body}, {200, "[\n  \"vk_ws_secret1234\"\n]"});
    std::ostringstream err;
    auto traced = newTracingTransport(http.transport(), TraceLevel::Full, err, fakeMask, {}, steppingClock());
    ASSERT_TRUE(traced->send(request(), nullptr));
    http.verify();
    EXPECT_EQ(err.str(),
              "velkarion: POST http://user:xxxxx@h:8092/api/tools?q=<masked 16>\n"
              "velkarion: > X-Workspace-Namespace: default\n"
              "velkarion: > Authorization: Bearer <masked 16>\n"
              "velkarion: > X-Velkarion-API-Key: <masked 16>\n"
              "velkarion: > Content-Type: application/json\n"
              "velkarion: > {\"name\":\"t\",\"token\":\"<masked 16>\"}\n"
              "velkarion: POST http://user:xxxxx@h:8092/api/tools?q=<masked 16> -> 200 (12 ms)\n"
              "velkarion: < [\n"
              "velkarion: <   \"<masked 16>\"\n"
              "velkarion: < ]\n");
    EXPECT_EQ(err.str().find("secret1234"), std::string::npos);
}

TEST(Trace, FailureIsTracedAndReturnedUnchanged) {
    FakeHttp http;
    http.expect({"GET", "/x"}, {.transportError = "Get \"http://h/x\": connection refused"});
    std::ostringstream err;
    auto traced = newTracingTransport(http.transport(), TraceLevel::Requests, err, fakeMask, {}, steppingClock());
    auto response = traced->send({.method = "GET", .url = "http://h/x"}, nullptr);
    http.verify();
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().message, "Get \"http://h/x\": connection refused");
    EXPECT_EQ(err.str(), "velkarion: GET http://h/x -> failed after 12 ms: Get \"http://h/x\": connection refused\n");
}

TEST(Trace, OffLeavesTheTransportAlone) {
    FakeHttp http;
    auto inner = http.transport();
    Transport* raw = inner.get();
    std::ostringstream err;
    auto same = newTracingTransport(std::move(inner), TraceLevel::Off, err, fakeMask);
    EXPECT_EQ(same.get(), raw);
}

}  // namespace
}  // namespace vk::http
