// The context export: the enrichment rules as a table over a fake fetch,
// and the command in-process.
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "commands/workspace/context_export.h"
#include "json/json_writer.h"
#include "support/test_context.h"

namespace vk::commands {
namespace {

using testing::TestContext;

// Answers each path from a table; an unknown path fails like a 404.
struct FakeFetch {
    std::map<std::string, Json> answers;
    std::vector<std::string> asked;
    FetchJSON fn() {
        return [this](std::string_view path) -> Result<Json> {
            asked.emplace_back(path);
            auto it = answers.find(std::string(path));
            if (it == answers.end()) return fail("API error (HTTP 404): no " + std::string(path));
            return it->second;
        };
    }
};

FakeFetch everyList() {
    FakeFetch f;
    for (const auto& row : contextResources()) f.answers[row.path] = Json::array({Json{{"n", row.key}}});
    return f;
}

const std::vector<std::string> kAllPaths = {"/api/agents", "/api/tools", "/api/model-providers", "/api/policies",
                                            "/api/identity-providers", "/api/settings/approval-connectors",
                                            "/governance/requests", "/api/deploy-drafts"};

TEST(ContextExportEnrich, RulesTable) {
    struct Case {
        std::string name;
        Json document;
        std::function<void(FakeFetch&)> change = {};
        std::vector<std::string> asked;
        // Checked after the run on the document.
        std::function<void(const Json&)> check;
    };
    const Json fullResources = [] {
        Json r = Json::object();
        for (const auto& row : contextResources()) r[row.key] = Json::array({1, 2});
        return r;
    }();
    const std::vector<Case> cases = {
        {"a fresh document fetches all eight, counts them, records failures",
         newContextExportPayload("http://e", "ns"),
         [](FakeFetch& f) { f.answers.erase("/api/policies"); },
         kAllPaths,
         [](const Json& d) {
             EXPECT_EQ(d["errors"], (Json{{"policies", "API error (HTTP 404): no /api/policies"}}));
             EXPECT_EQ(d["meta"].size(), 7u);
             EXPECT_EQ(d["meta"]["tools_count"], 1);
             EXPECT_FALSE(d["resources"].contains("policies"));
             EXPECT_EQ(d["resources"]["agents"], Json::array({Json{{"n", "agents"}}}));
             EXPECT_EQ(d["endpoint"], "http://e");
         }},
        {"a complete ready-made export sends nothing and only gains counts",
         Json{{"generated_at", "g"}, {"endpoint", "x"}, {"namespace", "n"}, {"resources", fullResources},
              {"meta", {{"tools_count", 99}}}, {"errors", Json::object()}, {"extra", true}},
         {},
         {},
         [](const Json& d) {
             EXPECT_FALSE(d.contains("errors"));
             EXPECT_EQ(d["meta"]["tools_count"], 99);
             EXPECT_EQ(d["meta"]["agents_count"], 2);
             EXPECT_EQ(d["meta"].size(), 8u);
             EXPECT_EQ(d["generated_at"], "g");
             EXPECT_EQ(d["endpoint"], "x");
             EXPECT_EQ(d["extra"], true);
         }},
        {"a null resource is fetched and its count replaced",
         Json{{"resources", {{"agents", {1}}, {"tools", nullptr}, {"model_providers", "t"}, {"policies", 7},
                             {"identity_providers", {{"a", 1}, {"b", 2}, {"c", 3}}}, {"approval_connectors", false},
                             {"approvals", Json::array()}, {"deploy_drafts", Json::object()}}},
              {"meta", {{"tools_count", 50}}},
              {"endpoint", ""},
              {"namespace", 5}},
         {},
         {"/api/tools"},
         [](const Json& d) {
             EXPECT_EQ(d["meta"], (Json{{"agents_count", 1}, {"tools_count", 1}, {"model_providers_count", 0},
                                        {"policies_count", 0}, {"identity_providers_count", 3},
                                        {"approval_connectors_count", 0}, {"approvals_count", 0},
                                        {"deploy_drafts_count", 0}}));
             EXPECT_EQ(d["endpoint"], "http://e");
             EXPECT_EQ(d["namespace"], 5);
             EXPECT_TRUE(d.contains("generated_at"));
         }},
        {"sections of the wrong kind are replaced; nothing fetched leaves meta out",
         Json{{"resources", "bad"}, {"errors", {1}}, {"meta", nullptr}, {"endpoint", nullptr}},
         [](FakeFetch& f) { f.answers.clear(); },
         kAllPaths,
         [](const Json& d) {
             EXPECT_EQ(d["errors"].size(), 8u);
             EXPECT_FALSE(d.contains("meta"));
             EXPECT_EQ(d["resources"], Json::object());
             EXPECT_EQ(d["endpoint"], nullptr);
             EXPECT_EQ(d["namespace"], "ns");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFetch fetch = everyList();
        if (c.change) c.change(fetch);
        Json doc = c.document;
        ASSERT_TRUE(enrichContextExportPayload(fetch.fn(), &doc, false, "http://e", "ns"));
        EXPECT_EQ(fetch.asked, c.asked);
        c.check(doc);
    }
}

TEST(ContextExportEnrich, StrictStopsAtTheFirstFailure) {
    FakeFetch fetch = everyList();
    fetch.answers.erase("/governance/requests");
    Json doc = newContextExportPayload("e", "n");
    auto got = enrichContextExportPayload(fetch.fn(), &doc, true, "e", "n");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message,
              "failed to fetch approvals from /governance/requests: API error (HTTP 404): no /governance/requests");
    EXPECT_EQ(fetch.asked, std::vector<std::string>(kAllPaths.begin(), kAllPaths.end() - 1));
    EXPECT_EQ(enrichContextExportPayload(fetch.fn(), nullptr, false, "e", "n").error().message,
              "context export payload cannot be nil");
}

TEST(ContextExportEnrich, GeneratedNowInUTCWholeSeconds) {
    const Json doc = newContextExportPayload("e", "n");
    EXPECT_TRUE(std::regex_match(doc["generated_at"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
        << doc["generated_at"];
}

TEST(ContextExportCommand, ReadyMadeExportIndentedOrCompact) {
    const std::string ready =
        R"({"namespace":"n","generated_at":"2026-01-02T03:04:05Z","endpoint":"http://x","resources":{)"
        R"("agents":[],"tools":[{"z":1,"a":"<b>"}],"model_providers":[],"policies":[],"identity_providers":[],)"
        R"("approval_connectors":[],"approvals":[],"deploy_drafts":{"d1":{}}},"meta":{"tools_count":1}})";
    {
        TestContext t;
        t.http.expect({"GET", "/api/context/export"}, {200, ready});
        auto got = t.run({"context", "export", "-o", "json"});
        EXPECT_EQ(got.status, 0) << got.err;
        EXPECT_EQ(got.out,
                  R"({"endpoint":"http://x","generated_at":"2026-01-02T03:04:05Z","meta":{"agents_count":0,)"
                  R"("approval_connectors_count":0,"approvals_count":0,"deploy_drafts_count":1,"identity_providers_count":0,)"
                  R"("model_providers_count":0,"policies_count":0,"tools_count":1},"namespace":"n","resources":{"agents":[],)"
                  R"("approval_connectors":[],"approvals":[],"deploy_drafts":{"d1":{}},"identity_providers":[],)"
                  R"("model_providers":[],"policies":[],"tools":[{"a":"\u003cb\u003e","z":1}]}})" "\n");
    }
    TestContext t;
    t.http.expect({"GET", "/api/context/export"}, {200, R"({"resources":{"agents":[{"b":1,"a":[true]}]}})"});
    for (size_t i = 1; i < kAllPaths.size(); ++i) t.http.expect({"GET", kAllPaths[i]}, {200, "[]"});
    auto got = t.run({"context", "export", "--endpoint", "http://cli:1", "--namespace", "team"});
    EXPECT_EQ(got.status, 0) << got.err;
    const std::string out = std::regex_replace(got.out, std::regex(R"("generated_at": "[^"]+")"), R"("generated_at": "T")");
    EXPECT_TRUE(out.starts_with("{\n  \"endpoint\": \"http://cli:1\",\n  \"generated_at\": \"T\",\n  \"meta\": {\n"
                                "    \"agents_count\": 1,\n"))
        << out;
    EXPECT_TRUE(out.ends_with("  \"namespace\": \"team\",\n  \"resources\": {\n    \"agents\": [\n      {\n"
                              "        \"a\": [\n          true\n        ],\n        \"b\": 1\n      }\n    ],\n"
                              "    \"approval_connectors\": [],\n    \"approvals\": [],\n    \"deploy_drafts\": [],\n"
                              "    \"identity_providers\": [],\n    \"model_providers\": [],\n    \"policies\": [],\n"
                              "    \"tools\": []\n  }\n}\n"))
        << out;
}

TEST(ContextExportCommand, FallbackRecordsFailuresUnlessStrict) {
    for (bool strict : {false, true}) {
        SCOPED_TRACE(strict);
        TestContext t;
        t.http.expect({"GET", "/api/context/export"}, {404, "nope"});
        t.http.expect({"GET", "/api/agents"}, {200, "not json"});
        if (!strict) {
            for (size_t i = 1; i < kAllPaths.size(); ++i) t.http.expect({"GET", kAllPaths[i]}, {200, "[1,2]"});
        }
        std::vector<std::string> words = {"context", "export", "-o", "json"};
        if (strict) words.push_back("--strict");
        auto got = t.run(words);
        if (strict) {
            EXPECT_EQ(got.status, 1);
            EXPECT_EQ(got.out, "");
            EXPECT_EQ(got.err, "Error: failed to fetch agents from /api/agents: failed to decode JSON response: "
                               "invalid character 'o' in literal null (expecting 'u')\n");
            continue;
        }
        EXPECT_EQ(got.status, 0) << got.err;
        const Json doc = Json::parse(got.out);
        EXPECT_EQ(doc["errors"], (Json{{"context_export", "API error (HTTP 404): nope"},
                                       {"agents", "failed to decode JSON response: invalid character 'o' in literal "
                                                  "null (expecting 'u')"}}));
        EXPECT_EQ(doc["meta"].size(), 7u);
        EXPECT_EQ(doc["endpoint"], "http://127.0.0.1:8092");
        EXPECT_EQ(doc["namespace"], "default");
    }
    // A ready-made answer that is JSON but not an object is dropped silently.
    TestContext t;
    t.http.expect({"GET", "/api/context/export"}, {200, "[]"});
    for (const auto& path : kAllPaths) t.http.expect({"GET", path}, {200, "{}"});
    auto got = t.run({"context", "export", "-o", "json"});
    EXPECT_FALSE(Json::parse(got.out).contains("errors")) << got.out;
}

// Lists fetched one by one are kept as compact text; what is printed from
// them must be exactly what the writer prints for the decoded value.
TEST(ContextExportCommand, ListsKeptAsTextPrintLikeDecodedOnes) {
    const std::string tricky = R"([ {"b": [], "a": {"y": "\"[,]:{}", "x": {}, "n": 1e2}}, 2, [[]], "s,", {"<": null} ])";
    for (const std::string output : {"table", "json"}) {
        SCOPED_TRACE(output);
        TestContext t;
        t.http.expect({"GET", "/api/context/export"}, {404, ""});
        t.http.expect({"GET", "/api/agents"}, {200, tricky});
        t.http.expect({"GET", "/api/tools"}, {200, " [] "});
        for (size_t i = 2; i < kAllPaths.size(); ++i) t.http.expect({"GET", kAllPaths[i]}, {200, "{\"k\":[1,2]}"});
        auto got = t.run({"context", "export", "-o", output});
        ASSERT_EQ(got.status, 0) << got.err;
        const Json doc = Json::parse(got.out);
        EXPECT_EQ(got.out, json::toJson(doc, output == "json" ? 0 : 2) + "\n");
        EXPECT_EQ(doc["resources"]["agents"], Json::parse(tricky));
        EXPECT_EQ(doc["meta"]["agents_count"], 5);
        EXPECT_EQ(doc["meta"]["tools_count"], 0);
        EXPECT_EQ(doc["meta"]["policies_count"], 1);
    }
}

// The export is meant for outside assistants: credentials in it (a
// connector's Authorization header, a provider's client secret) are handed on
// masked as config get masks the API key, the keys and the shape kept, both
// from the ready-made export and from lists fetched one by one. A URL's
// password and secret query parameters (the endpoint's own, a connector's
// hook) show as xxxxx.
TEST(ContextExportCommand, CredentialsAreHandedOnMasked) {
    const std::string token = "vk_ws_0123456789abcdef";
    const std::string masked = "vk_w**************cdef";
    const std::string connectors =
        R"([{"id":"c1","name":"ops","endpoint":"https://admin:pw1@hooks.example.com/x?token=t0k&page=2",)"
        R"("headers":{"Authorization":"Bearer )" + token + R"(","X-Team":"blue-team"}}])";
    const std::string providers = R"([{"name":"okta","spec":{"identity_provider":{"client_secret":")" + token +
                                  R"(","issuer":"https://idp"}}}])";
    const std::string readyMade = R"({"resources":{"agents":[],"tools":[],"model_providers":[],"policies":[],)"
                                  R"("identity_providers":)" + providers + R"(,"approval_connectors":)" +
                                  connectors + R"(,"approvals":[],"deploy_drafts":[]}})";
    for (const bool ready : {true, false}) {
        for (const std::string output : {"table", "json"}) {
            SCOPED_TRACE(std::string(ready ? "ready-made " : "fetched ") + output);
            TestContext t;
            t.env["VELKARION_ENDPOINT"] = "http://u:s3cret@api.test";
            if (ready) {
                t.http.expect({"GET", "/api/context/export"}, {200, readyMade});
            } else {
                t.http.expect({"GET", "/api/context/export"}, {404, ""});
                for (const auto& path : kAllPaths) {
                    const std::string body = path == "/api/settings/approval-connectors" ? connectors
                                             : path == "/api/identity-providers"         ? providers
                                                                                         : "[]";
                    t.http.expect({"GET", path}, {200, body});
                }
            }
            auto got = t.run({"context", "export", "-o", output});
            ASSERT_EQ(got.status, 0) << got.err;
            for (const std::string& secret : {token.substr(4, 14), std::string("s3cret"), std::string("pw1"), std::string("t0k")})
                EXPECT_EQ(got.out.find(secret), std::string::npos) << secret << " in " << got.out;
            const Json doc = Json::parse(got.out);
            EXPECT_EQ(got.out, json::toJson(doc, output == "json" ? 0 : 2) + "\n");
            EXPECT_EQ(doc["resources"]["approval_connectors"],
                      Json::parse(R"([{"id":"c1","name":"ops",)"
                                  R"("endpoint":"https://admin:xxxxx@hooks.example.com/x?token=xxxxx&page=2",)"
                                  R"("headers":{"Authorization":"Bearer )" + masked + R"(","X-Team":"blue*team"}}])"));
            EXPECT_EQ(doc["endpoint"], "http://u:xxxxx@api.test");
            EXPECT_EQ(doc["resources"]["identity_providers"][0]["spec"]["identity_provider"],
                      (Json{{"client_secret", masked}, {"issuer", "https://idp"}}));
        }
    }
}

}  // namespace
}  // namespace vk::commands
