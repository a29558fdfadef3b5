// The API client as the user meets it: headers on the wire, error answers,
// transport failures, redirects and where the endpoint comes from.
#include <gtest/gtest.h>

#include "harness.h"
#include "sim_fixture.h"

namespace e2e {
namespace {

constexpr const char* kPrefixedKey = "vk_ws_0123456789";  // the build's default workspace-key prefix

// Builds an answer for the simulator's queue. closeConnection is left at its default; the
// transport test sets it afterwards.
QueuedAnswer answer(std::string method, std::string path, int status, std::string body = "",
                    std::map<std::string, std::string> headers = {}) {
    QueuedAnswer a;
    a.method = std::move(method);
    a.path = std::move(path);
    a.status = status;
    a.body = std::move(body);
    a.headers = std::move(headers);
    return a;
}

// The location may be a path on the same server or a full URL; the tests below use both.
QueuedAnswer redirect(std::string method, std::string path, int status, std::string location) {
    return answer(std::move(method), std::move(path), status, "", {{"Location", std::move(location)}});
}

struct ClientE2E : SimulatorTest {
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. With an empty
    // log it returns a blank request, so the caller's checks fail instead of reading past the end.
    // Clear the log first if the test has already run the program.
    ReceivedRequest onlyRequest() {
        auto got = sim.requests();
        EXPECT_EQ(got.size(), 1u);
        return got.empty() ? ReceivedRequest{} : got.front();
    }
};

TEST_F(ClientE2E, SendsNamespaceAndCredentialHeaders) {
    // An empty authorization or workspaceKey means that the header must be missing, not that it is
    // sent empty.
    struct Case {
        std::vector<std::string> extra;
        std::map<std::string, std::string> env;
        std::string ns, authorization, workspaceKey;
    };
    // A plain key yields the bearer header alone. A key with the workspace prefix is sent twice,
    // as the bearer token and in X-Velkarion-API-Key. The last case also shows that the key may
    // come from the environment.
    const Case cases[] = {
        {{}, {}, "default", "", ""},
        {{"--api-key", "plain"}, {}, "default", "Bearer plain", ""},
        {{"--namespace", "team-a"}, {{"VELKARION_API_KEY", kPrefixedKey}}, "team-a", std::string("Bearer ") + kPrefixedKey,
         kPrefixedKey},
    };
    for (const auto& c : cases) {
        sim.clearRequests();
        // Replaces the whole environment, so a key from one case cannot reach the next.
        cli.env = c.env;
        std::vector<std::string> words{"tools", "list", "-o", "json"};
        words.insert(words.end(), c.extra.begin(), c.extra.end());
        auto run = cli.run(sim, words);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "[]\n");
        auto req = onlyRequest();
        EXPECT_EQ(req.method, "GET");
        EXPECT_EQ(req.path, "/api/tools");
        EXPECT_EQ(req.header("X-Workspace-Namespace"), c.ns);
        // Presence is checked apart from the value, since the comparison with an empty string
        // alone would not tell a missing header from an empty one.
        EXPECT_EQ(req.hasHeader("Authorization"), !c.authorization.empty());
        EXPECT_EQ(req.header("Authorization"), c.authorization);
        EXPECT_EQ(req.hasHeader("X-Velkarion-API-Key"), !c.workspaceKey.empty());
        EXPECT_EQ(req.header("X-Velkarion-API-Key"), c.workspaceKey);
        // A GET carries neither body nor content type, nor headers of libcurl's own.
        EXPECT_FALSE(req.body);
        for (const char* absent : {"Content-Type", "Accept", "Expect", "Content-Length", "Transfer-Encoding"})
            EXPECT_FALSE(req.hasHeader(absent)) << absent;
    }
}

TEST_F(ClientE2E, BodiesAndContentType) {
    // No body value: no content type and nothing to read.
    auto seeded = cli.run(sim, {"starter-kit"});
    ASSERT_EQ(seeded.status, 0) << seeded.err;
    auto kit = onlyRequest();
    EXPECT_EQ(kit.method, "POST");
    EXPECT_EQ(kit.path, "/api/starter-kit");
    EXPECT_FALSE(kit.hasHeader("Content-Type"));
    // A missing body and an empty one are both accepted here.
    EXPECT_EQ(kit.body.value_or(""), "");

    sim.clearRequests();
    cli.cwd.write("tool.json", R"({"name":"echo","base_url":"http://tools.local"})");
    auto created = cli.run(sim, {"tools", "create", "--file", "tool.json"});
    ASSERT_EQ(created.status, 0) << created.err;
    auto post = onlyRequest();
    EXPECT_EQ(post.header("Content-Type"), "application/json");
    // Stops the test before the next line dereferences an empty optional.
    ASSERT_TRUE(post.body);
    // Compares parsed values, so spacing and key order in the posted text do not matter.
    EXPECT_EQ(Json::parse(*post.body), Json::parse(cli.cwd.read("tool.json")));
    // libcurl can add "Expect: 100-continue" to a POST of its own accord, so its absence is
    // checked here as well as for GET.
    EXPECT_FALSE(post.hasHeader("Expect"));
}

TEST_F(ClientE2E, ErrorAnswersCarryStatusAndBodyAsReceived) {
    struct Case {
        int status;
        std::string body;
        std::string shown = "";  // what an empty body is shown as: the status's meaning
    };
    // In each case either body or shown is empty, so joining them gives the expected text: 500
    // without a body ends in "Internal Server Error", 404 in its JSON. The 400 body has leading
    // spaces, a line break and a byte that is not valid UTF-8, which must come through unchanged.
    // The 503 body keeps its own line break, so the output ends in two.
    const Case cases[] = {
        {500, "", "Internal Server Error"},
        {414, "", "Request URI Too Long"},
        {404, R"({"error":"tool not found"})"},
        {400, "  spaced\nacross lines \xff"},
        {503, "trailing break\n"},
    };
    for (const auto& c : cases) {
        sim.enqueue(answer("GET", "/api/tools", c.status, c.body));
        auto run = cli.run(sim, {"tools", "list", "-o", "json"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "Error: API error (HTTP " + std::to_string(c.status) + "): " + c.body + c.shown + "\n");
    }
}

TEST_F(ClientE2E, TransportFailures) {
    // Runs without the simulator so that the flag supplies the endpoint. Only the start of the
    // message is compared, as the rest is the transport's reason for the failure.
    auto refused = cli.run({"tools", "list", "--endpoint", "http://127.0.0.1:1"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.starts_with("Error: request failed: Get \"http://127.0.0.1:1/api/tools\": ")) << refused.err;

    // The status is 200, yet the run must fail while reading the body. That has a different
    // message from a refused connection, and nothing of the partial list may reach standard
    // output.
    auto cutShort = answer("GET", "/api/tools", 200, R"([{"name":"echo"}])");
    cutShort.closeConnection = true;
    sim.enqueue(cutShort);
    auto cut = cli.run(sim, {"tools", "list", "-o", "json"});
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.out, "");
    EXPECT_TRUE(cut.err.starts_with("Error: failed to read response: ")) << cut.err;

    // The port is refused while the request is being built, so the message is the program's own
    // and can be compared in full.
    auto badEndpoint = cli.run({"tools", "list", "--endpoint", "http://127.0.0.1:80x"});
    EXPECT_EQ(badEndpoint.status, 1);
    EXPECT_EQ(badEndpoint.err,
              "Error: failed to create request: invalid endpoint: parse \"http://127.0.0.1:80x\": invalid port \":80x\" "
              "after host\n");
}

// An endpoint the URL parser refuses is reported before anything is sent,
// also when a lenient reading would have reached the simulator.
TEST_F(ClientE2E, RefusedEndpointsSendNothing) {
    // Most of the endpoints below carry the simulator's real port, so a parser that let them
    // through could reach it and leave a trace in its log.
    const std::string port = std::to_string(sim.port());
    const std::string hostPort = "127.0.0.1:" + port;
    struct Case {
        std::string endpoint, message;
        bool fromEnvironment;
    };
    // "%31%32%37" decodes to "127", so a lenient parser would end up at the simulator's address.
    // In the userinfo case the endpoint holds a bare quote, while the message shows it with a
    // backslash; the raw string spells that backslash out.
    const Case cases[] = {
        {"http://[::1", R"(parse "http://[::1": missing ']' in host)", false},
        {"http://u\"@" + hostPort, R"(parse "http://u\"@)" + hostPort + R"(": net/url: invalid userinfo)", true},
        {"http://%31%32%37.0.0.1:" + port, R"(parse "http://%31%32%37.0.0.1:)" + port + R"(": invalid URL escape "%31")",
         false},
        // The fragment is not at fault: the text before "#" is quoted.
        {"http://" + hostPort + "/%zz#top", R"(parse "http://)" + hostPort + R"(/%zz": invalid URL escape "%zz")",
         false},
    };
    for (const auto& c : cases) {
        sim.clearRequests();
        // A fresh Cli for each case keeps an endpoint set in the environment from lingering. It
        // runs without the simulator as an argument, so the case alone decides the endpoint.
        Cli user;
        std::vector<std::string> words{"agents", "list"};
        if (c.fromEnvironment)
            user.env["VELKARION_ENDPOINT"] = c.endpoint;
        else
            words.insert(words.end(), {"--endpoint", c.endpoint});
        auto run = user.run(words);
        EXPECT_EQ(run.status, 1) << c.endpoint;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "Error: failed to create request: invalid endpoint: " + c.message + "\n");
        EXPECT_TRUE(sim.requests().empty()) << c.endpoint;
    }
}

TEST_F(ClientE2E, FollowsAtMostTenRedirects) {
    // The hop leads back to the same path, so the following request takes the next queued hop.
    const QueuedAnswer hop = redirect("GET", "/api/tools", 302, "/api/tools?hop=1");
    for (int i = 0; i < 10; ++i) sim.enqueue(hop);
    auto tenth = cli.run(sim, {"tools", "list", "-o", "json"});
    EXPECT_EQ(tenth.status, 0) << tenth.err;
    EXPECT_EQ(tenth.out, "[]\n");
    auto followed = sim.requests();
    // One original request plus ten followed redirects makes 11. With the queue used up, the last
    // one gets the simulator's normal empty list.
    ASSERT_EQ(followed.size(), 11u);
    EXPECT_EQ(followed.back().query, "hop=1");

    sim.clearRequests();
    // One hop more: the eleventh request is answered with a redirect too, and that one is not
    // followed. The log therefore again holds 11 requests, and the error names the URL of the last
    // one sent.
    for (int i = 0; i < 11; ++i) sim.enqueue(hop);
    auto loop = cli.run(sim, {"tools", "list", "-o", "json"});
    EXPECT_EQ(loop.status, 1);
    EXPECT_EQ(loop.err, "Error: request failed: Get \"" + sim.url() + "/api/tools?hop=1\": stopped after 10 redirects\n");
    EXPECT_EQ(sim.requests().size(), 11u);
}

TEST_F(ClientE2E, RedirectsToAnotherOriginDropCredentials) {
    // A second simulator has its own URL, which makes it another origin for the client.
    Simulator other;
    cli.env["VELKARION_API_KEY"] = kPrefixedKey;
    // Same origin first: the credentials go along.
    sim.enqueue(redirect("GET", "/api/tools", 307, "/api/tools?page=2"));
    // Both answers are queued for the same path and are used in order: the first request gets the
    // 307, its follow-up with page=2 gets this 301.
    sim.enqueue(redirect("GET", "/api/tools", 301, other.url() + "/api/tools"));
    auto run = cli.run(sim, {"tools", "list", "-o", "json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "[]\n");

    auto here = sim.requests();
    ASSERT_EQ(here.size(), 2u);
    EXPECT_EQ(here[1].query, "page=2");
    EXPECT_EQ(here[1].header("Authorization"), std::string("Bearer ") + kPrefixedKey);
    EXPECT_EQ(here[1].header("X-Velkarion-API-Key"), kPrefixedKey);

    auto there = other.requests();
    ASSERT_EQ(there.size(), 1u);
    EXPECT_EQ(there[0].path, "/api/tools");
    // The namespace header is not a credential and is still sent to the other origin.
    EXPECT_EQ(there[0].header("X-Workspace-Namespace"), "default");
    EXPECT_FALSE(there[0].hasHeader("Authorization"));
    EXPECT_FALSE(there[0].hasHeader("X-Velkarion-API-Key"));
}

TEST_F(ClientE2E, RedirectStatusDecidesMethodAndBody) {
    cli.cwd.write("tool.json", R"({"name":"echo"})");
    struct Case {
        int status;
        std::string method;
        bool keepsBody;
    };
    // 303 and 302 turn the POST into a GET without body or content type; 307 and 308 repeat the
    // method and the body.
    const Case cases[] = {{303, "GET", false}, {302, "GET", false}, {307, "POST", true}, {308, "POST", true}};
    for (const auto& c : cases) {
        sim.clearRequests();
        sim.enqueue(redirect("POST", "/api/tools", c.status, "/moved"));
        // Queued under the method that the case expects for the second request.
        sim.enqueue(answer(c.method, "/moved", 201, R"({"name":"echo"})"));
        auto run = cli.run(sim, {"tools", "create", "--file", "tool.json"});
        EXPECT_EQ(run.status, 0) << c.status << ": " << run.err;
        auto got = sim.requests();
        ASSERT_EQ(got.size(), 2u) << c.status;
        EXPECT_EQ(got[1].method, c.method) << c.status;
        EXPECT_EQ(got[1].path, "/moved");
        EXPECT_EQ(got[1].hasHeader("Content-Type"), c.keepsBody) << c.status;
        // The first request's body is dereferenced only if the case keeps the body. It is compared
        // as raw text, so the repeated body must match exactly.
        EXPECT_EQ(got[1].body.value_or(""), c.keepsBody ? *got[0].body : "") << c.status;
    }
}

TEST(ClientEndpoint, FlagOverEnvironmentOverFile) {
    // The three servers outlive the loop because the cases hold pointers to them; their logs are
    // cleared for each case instead.
    Simulator fromFile, fromEnv, fromFlag;
    struct Case {
        bool file, env, flag;
        Simulator* want;
    };
    // The first three cases add one source at a time, and the newest must win. The last one shows
    // that the flag needs neither of the others.
    const Case cases[] = {
        {true, false, false, &fromFile},
        {true, true, false, &fromEnv},
        {true, true, true, &fromFlag},
        {false, false, true, &fromFlag},
    };
    for (const auto& c : cases) {
        // A new Cli keeps the config file and environment of an earlier case out of this one.
        Cli cli;
        for (auto* s : {&fromFile, &fromEnv, &fromFlag}) s->clearRequests();
        if (c.file) cli.home.write(".velkarion/config.json", Json{{"endpoint", fromFile.url()}}.dump());
        if (c.env) cli.env["VELKARION_ENDPOINT"] = fromEnv.url();
        std::vector<std::string> words{"tools", "list", "-o", "json"};
        if (c.flag) words.insert(words.end(), {"--endpoint", fromFlag.url()});
        auto run = cli.run(words);
        ASSERT_EQ(run.status, 0) << run.err;
        // Checks the losers too: the wanted server gets one request and the other two none, so
        // trying several endpoints in turn would fail.
        for (auto* s : {&fromFile, &fromEnv, &fromFlag})
            EXPECT_EQ(s->requests().size(), s == c.want ? 1u : 0u) << s->url();
    }
}

TEST(ClientEndpoint, ProxiesFromTheEnvironment) {
    // A plain simulator can play the proxy, because its log shows whether the request came through
    // it.
    Simulator proxy;
    struct Case {
        std::map<std::string, std::string> env;
        bool proxied;
    };
    // Either spelling of the variable works for an http endpoint. NO_PROXY overrides it for the
    // listed host, and https_proxy has no effect on an http URL.
    const Case cases[] = {
        {{{"http_proxy", proxy.url()}}, true},
        {{{"HTTP_PROXY", proxy.url()}}, true},
        {{{"HTTP_PROXY", proxy.url()}, {"NO_PROXY", "127.0.0.1"}}, false},
        {{{"https_proxy", proxy.url()}}, false},
    };
    for (const auto& c : cases) {
        proxy.clearRequests();
        Cli cli;
        cli.env = c.env;
        auto run = cli.run({"tools", "list", "-o", "json", "--endpoint", "http://127.0.0.1:1"});  // nothing listens there
        auto seen = proxy.requests();
        if (c.proxied) {
            EXPECT_EQ(run.status, 0) << run.err;
            ASSERT_EQ(seen.size(), 1u);
            // A client sends an HTTP proxy the full URL in the request line, so that is what the
            // log holds as the path.
            EXPECT_EQ(seen[0].path, "http://127.0.0.1:1/api/tools");
        } else {
            // Without the proxy the run has to fail, which shows that the program tried the
            // endpoint directly.
            EXPECT_TRUE(run.err.starts_with("Error: request failed: Get \"http://127.0.0.1:1/api/tools\": ")) << run.err;
            EXPECT_TRUE(seen.empty());
        }
    }
}

TEST(ClientEndpoint, SimulatorRequiresTheConfiguredToken) {
    // This simulator is started with a token of its own, and the same instance serves both runs,
    // so the key passed by the client is what decides between 401 and the list.
    Simulator guarded({"--api-key", "s3cret"});
    Cli cli;
    auto wrong = cli.run(guarded, {"tools", "list", "--api-key", "other"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.err, "Error: API error (HTTP 401): {\"error\":\"unauthorized\"}\n");
    auto right = cli.run(guarded, {"tools", "list", "-o", "json", "--api-key", "s3cret"});
    EXPECT_EQ(right.status, 0) << right.err;
    EXPECT_EQ(right.out, "[]\n");
}

}  // namespace
}  // namespace e2e
