// Request tracing as each command family produces it: with
// VELKARION_DEBUG=api-verbose the bodies of requests and answers are shown
// with every credential masked (the key and the shape kept), while the
// command's own output is unchanged.
#include <gtest/gtest.h>

#include <fstream>

#include "client/trace.h"
#include "support/test_context.h"
#include "text/text.h"

namespace vk::commands {
namespace {

using testing::TestContext;

struct TracedCase {
    std::string name;
    std::vector<std::string> words;  // "$FILE" stands for the case's input file
    std::string file;                // written to HOME/input.yaml when not empty
    std::vector<std::pair<testing::ExpectedRequest, testing::CannedAnswer>> exchanges;
    std::vector<std::string> secrets;  // none may show in the trace
    std::vector<std::string> shown;    // each must show in the trace
};

void runTracedCases(const std::vector<TracedCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestContext t;
        t.env["VELKARION_DEBUG"] = "api-verbose";
        const std::string file = (t.home() / "input.yaml").string();
        if (!c.file.empty()) std::ofstream(file) << c.file;
        for (const auto& [request, answer] : c.exchanges) t.http.expect(request, answer);
        std::vector<std::string> words = c.words;
        for (auto& word : words)
            if (word == "$FILE") word = file;
        auto got = t.run(words);
        EXPECT_EQ(got.status, 0) << got.err;
        for (const auto& secret : c.secrets) EXPECT_EQ(got.err.find(secret), std::string::npos) << got.err;
        for (const auto& text : c.shown) EXPECT_NE(got.err.find(text), std::string::npos) << text << "\n" << got.err;
    }
}

TEST(TracedBodies, CredentialsAreMaskedInEveryFamily) {
    const std::string connectors = "/api/settings/approval-connectors";
    runTracedCases({
        {"governance: a connector's headers, sent and echoed",
         {"approval-connectors", "apply", "-f", "$FILE"},
         "name: ops\nendpoint: http://h\nheaders:\n  Authorization: Bearer s3cr3t-connector-token\n"
         "  X-Team: blue-team-value\n",
         {{{"GET", connectors}, {200, "[]"}},
          {{"POST", connectors, "",
            R"({"name":"ops","endpoint":"http://h","headers":{"Authorization":"Bearer s3cr3t-connector-token",)"
            R"("X-Team":"blue-team-value"}})"},
           {201, R"({"id":"c1","name":"ops","headers":{"Authorization":"Bearer s3cr3t-connector-token"}})"}}},
         {"s3cr3t-connector-token", "blue-team-value"},
         {R"(> {"name":"ops","endpoint":"http://h","headers":{"Authorization":"Bearer s3cr**************oken",)",
          R"("X-Team":"blue*******alue"}})",
          R"(< {"id":"c1","name":"ops","headers":{"Authorization":"Bearer s3cr**************oken"}})"}},
        {"governance: an identity provider's client secret in an answer",
         {"identity-providers", "get", "okta"},
         "",
         {{{"GET", "/api/identity-providers/okta"},
           {200, R"({"name":"okta","spec":{"host":"h","clientSecret":"idp-client-secret-1"}})"}}},
         {"idp-client-secret-1"},
         {R"("clientSecret":"idp-***********et-1")"}},
        {"runs: event data holding a token",
         {"runs", "get", "r1", "-o", "json"},
         "",
         {{{"GET", "/runs/r1"}, {200, R"({"id":"r1","data":{"access_token":"tok-abcdefgh-1234","n":1}})"}}},
         {"tok-abcdefgh-1234"},
         {R"("access_token":"tok-*********1234","n":1)"}},
        {"resources: a tool's configuration with a password",
         {"tools", "get", "echo"},
         "",
         {{{"GET", "/api/tools/echo"}, {200, R"({"name":"echo","config":{"db_password":"hunter2-hunter2"}})"}}},
         {"hunter2-hunter2"},
         {R"("db_password":"hunt*******ter2")"}},
        {"catalog: metadata with an API key",
         {"catalog", "show", "bot"},
         "",
         {{{"GET", "/api/catalog/bot"}, {200, R"({"name":"bot","metadata":{"api_key":"sk-live-0123456789"}})"}}},
         {"sk-live-0123456789"},
         {R"("api_key":"sk-l**********6789")"}},
    });
}

TEST(TracedBodies, AnUnknownLevelIsNamedOnce) {
    EXPECT_EQ(http::traceLevelNotice("verbose"),
              "velkarion: ignoring VELKARION_DEBUG=\"verbose\": the accepted values are \"api\" and \"api-verbose\"");
    for (const char* quiet : {"", "  ", "api", " API-Verbose "}) EXPECT_EQ(http::traceLevelNotice(quiet), "") << quiet;

    TestContext t;
    t.env["VELKARION_DEBUG"] = "1";
    auto got = t.run({"version"});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.err,
              "velkarion: ignoring VELKARION_DEBUG=\"1\": the accepted values are \"api\" and \"api-verbose\"\n");
    auto completing = t.run({"__complete", "vers"});
    EXPECT_EQ(completing.err, "");
}

// So is a body limit that is no number of bytes: the default applies.
TEST(TracedBodies, ABodyLimitThatIsNoLimitIsNamedOnce) {
    for (const char* setting : {"-1", "0", "99999999999999999999999", "12k", " 5"}) {
        TestContext t;
        t.env["VELKARION_MAX_BODY_BYTES"] = setting;
        auto got = t.run({"version"});
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(got.err, "velkarion: ignoring VELKARION_MAX_BODY_BYTES=" + text::quote(setting) +
                               ": the limit is a whole number of bytes from 1 up; the default, 1073741824, applies\n");
        EXPECT_EQ(t.run({"__complete", "vers"}).err, "");
    }
    TestContext t;
    t.env["VELKARION_MAX_BODY_BYTES"] = "4096";
    EXPECT_EQ(t.run({"version"}).err, "");
}

}  // namespace
}  // namespace vk::commands
