#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/client.h"
#include "client/url.h"
#include "support/fake_http.h"

namespace vk::client {
namespace {

Client clientFor(std::string endpoint, std::unique_ptr<http::Transport> transport = nullptr) {
    return Client(std::move(endpoint), "", "default", std::move(transport));
}

TEST(ClientBuildURL, JoinsPathAndQuery) {
    struct Case {
        std::string endpoint, path;
        Values values;
        std::string want;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8092/", "/api/agents", {}, "http://127.0.0.1:8092/api/agents"},
        {"http://127.0.0.1:8092", "/api/agents", {}, "http://127.0.0.1:8092/api/agents"},
        // The endpoint's own path, query and fragment are replaced.
        {"https://example.com/platform", "/api/agents", {}, "https://example.com/api/agents"},
        {"https://example.com/platform/v1/?x=1#top", "/api/agents", {}, "https://example.com/api/agents"},
        {"http://user:pw@Example.com:81/base", "/runs", {}, "http://user:pw@Example.com:81/runs"},
        // Endpoints are written back from their decoded parts.
        {"http://us%65r:p%40ss@[fe80::1%25en0]:8092/base", "/runs", {}, "http://user:p%40ss@[fe80::1%25en0]:8092/runs"},
        {"http://a@b@h%C3%A4/", "/runs", {}, "http://a%40b@h%C3%A4/runs"},
        {"HTTP://H:", "/runs", {}, "http://H:/runs"},
        {"http:/p", "/runs", {}, "http:///runs"},
        {"localhost:8092", "/runs", {}, "localhost:///runs"},
        {"http://h", "/api/../runs/./r1/", {}, "http://h/runs/r1/"},
        {"http://h", "/a/b/../../../c", {}, "http://h/c"},
        // The path's own query and fragment, kept as they are without values.
        {"http://h", "/api/x?b=2&a=1#frag", {}, "http://h/api/x?b=2&a=1#frag"},
        // Bytes that cannot stand in a path are escaped; escapes stay.
        {"http://h", "/api/tools/my tool\xc3\xa4", {}, "http://h/api/tools/my%20tool%C3%A4"},
        {"http://h", "/api/tools/a%2Fb", {}, "http://h/api/tools/a%2Fb"},
        // Values: keys sorted, blanks as "+", merged after the path's own.
        {"http://h", "/runs", {{"status", {"failed"}}, {"agent_id", {"a b"}}}, "http://h/runs?agent_id=a+b&status=failed"},
        {"http://h", "/runs?z=1&status=old", {{"status", {"new", "newer"}}}, "http://h/runs?status=old&status=new&status=newer&z=1"},
        {"http://h", "/runs?q=a+b%21", {{"k", {"&=/?"}}}, "http://h/runs?k=%26%3D%2F%3F&q=a+b%21"},
        {"http://h", "/runs?x=1", {{"k", {}}}, "http://h/runs?x=1"},
        {"http://h", "/runs", {{"k", {}}}, "http://h/runs"},
    };
    for (const auto& c : cases) {
        auto got = clientFor(c.endpoint).buildURL(c.path, c.values);
        ASSERT_TRUE(got) << c.endpoint << " + " << c.path << ": " << got.error().message;
        EXPECT_EQ(*got, c.want) << c.endpoint << " + " << c.path;
    }
}

TEST(ClientBuildURL, RejectsMalformedEndpointAndPath) {
    struct Case {
        std::string endpoint, path, want;
    };
    const Case cases[] = {
        {"http://h:80x", "/api", R"(invalid endpoint: parse "http://h:80x": invalid port ":80x" after host)"},
        {"http://h/\x01", "/api", R"(invalid endpoint: parse "http://h/\x01": net/url: invalid control character in URL)"},
        {"127.0.0.1:8092", "/api", R"(invalid endpoint: parse "127.0.0.1:8092": first path segment in URL cannot contain colon)"},
        // The host: brackets, escapes (only bytes of 0x80 and above, and
        // "%25" before a zone), characters and the port after it.
        {"http://[::1", "/api", R"(invalid endpoint: parse "http://[::1": missing ']' in host)"},
        {"http://%6cocalhost:8092", "/api", R"(invalid endpoint: parse "http://%6cocalhost:8092": invalid URL escape "%6c")"},
        {"http://localhost%2e:8092", "/api", R"(invalid endpoint: parse "http://localhost%2e:8092": invalid URL escape "%2e")"},
        {"http://h%00:8092", "/api", R"(invalid endpoint: parse "http://h%00:8092": invalid URL escape "%00")"},
        {"http://h%2", "/api", R"(invalid endpoint: parse "http://h%2": invalid URL escape "%2")"},
        {"http://[::1%25%2f]:8092", "/api", R"(invalid endpoint: parse "http://[::1%25%2f]:8092": invalid URL escape "%2f")"},
        {"http://a b:8092", "/api", R"(invalid endpoint: parse "http://a b:8092": invalid character " " in host name)"},
        {"http://[::1]x", "/api", R"(invalid endpoint: parse "http://[::1]x": invalid port "x" after host)"},
        {"http://[::1]:80x", "/api", R"(invalid endpoint: parse "http://[::1]:80x": invalid port ":80x" after host)"},
        // User information: its characters, then its escapes (only the
        // escape is quoted, not the "@" after it).
        {"http://u\"@127.0.0.1:8092", "/api", R"(invalid endpoint: parse "http://u\"@127.0.0.1:8092": net/url: invalid userinfo)"},
        {"http://u\xc3\xa4@h", "/api", "invalid endpoint: parse \"http://u\xc3\xa4@h\": net/url: invalid userinfo"},
        {"http://u%2@127.0.0.1:8092", "/api", R"(invalid endpoint: parse "http://u%2@127.0.0.1:8092": invalid URL escape "%2")"},
        // The URL quoted is the text before "#", unless the fragment is at fault.
        {"http://[::1#top", "/api", R"(invalid endpoint: parse "http://[::1": missing ']' in host)"},
        {"http://h/#%zz", "/api", R"(invalid endpoint: parse "http://h/#%zz": invalid URL escape "%zz")"},
        // A password in a refused endpoint is never shown, even when it is the fault.
        {"http://alice:s3cret@[::1", "/api", R"(invalid endpoint: parse "http://alice:xxxxx@[::1": missing ']' in host)"},
        {"http://alice:s3cret@h/#%zz", "/api", R"(invalid endpoint: parse "http://alice:xxxxx@h/#%zz": invalid URL escape "%zz")"},
        {"http://u:p\"w@h", "/api", R"(invalid endpoint: parse "http://u:xxxxx@h": net/url: invalid userinfo)"},
        {"http://h", "/api/%zz", R"(invalid path: parse "/api/%zz": invalid URL escape "%zz")"},
        {"http://h", "/api/%4", R"(invalid path: parse "/api/%4": invalid URL escape "%4")"},
        {"http://h", ":api", R"(invalid path: parse ":api": missing protocol scheme)"},
        {"http://h", "/api\n", R"(invalid path: parse "/api\n": net/url: invalid control character in URL)"},
    };
    for (const auto& c : cases) {
        auto got = clientFor(c.endpoint).buildURL(c.path, {});
        ASSERT_FALSE(got) << c.endpoint << " + " << c.path;
        EXPECT_EQ(got.error().message, c.want);
    }
}

// The normal and abnormal examples of RFC 3986 section 5.4.
TEST(ClientURL, ResolvesReferencesAsRFC3986) {
    auto base = parseURL("http://a/b/c/d;p?q");
    ASSERT_TRUE(base);
    const std::pair<std::string, std::string> cases[] = {
        {"g:h", "g:h"},           {"g", "http://a/b/c/g"},        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"}, {"/g", "http://a/g"},           {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"}, {"g?y", "http://a/b/c/g?y"}, {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"}, {";x", "http://a/b/c/;x"},    {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},    {"./", "http://a/b/c/"},       {"..", "http://a/b/"},
        {"../g", "http://a/b/g"},  {"../..", "http://a/"},        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"}, {"/./g", "http://a/g"},     {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."}, {"..g", "http://a/b/c/..g"},   {"./../g", "http://a/b/g"},
        {"g/./h", "http://a/b/c/g/h"}, {"g/../h", "http://a/b/c/h"}, {"g?y/./x", "http://a/b/c/g?y/./x"},
    };
    for (const auto& [reference, want] : cases) {
        auto ref = parseURL(reference);
        ASSERT_TRUE(ref) << reference;
        EXPECT_EQ(resolveReference(*base, *ref).str(), want) << reference;
    }
}

TEST(ClientURL, OriginAndHiddenPassword) {
    const std::pair<std::string, std::string> origins[] = {
        {"http://h/x", "http://h:80"},
        {"HTTP://User@H:80/x", "http://h:80"},
        {"https://h", "https://h:443"},
        {"http://[::1]:9/x", "http://[::1]:9"},
    };
    for (const auto& [url, want] : origins) EXPECT_EQ(parseURL(url)->origin(), want) << url;
    EXPECT_EQ(parseURL("http://me:secret@h/x")->str(false), "http://me:xxxxx@h/x");
    EXPECT_EQ(parseURL("http://me@h/x")->str(false), "http://me@h/x");
}

TEST(ClientQuery, EncodesSortedFormValues) {
    EXPECT_EQ(encodeQuery({}), "");
    EXPECT_EQ(encodeQuery({{"b", {"2", "1"}}, {"a", {"x y"}}, {"c", {"\xc3\xa4/&=+~-._"}}, {"B", {""}}}),
              "B=&a=x+y&b=2&b=1&c=%C3%A4%2F%26%3D%2B~-._");
    auto parsed = parseQuery("a=1&a=2&b=x+y%21&bad=%zz&semi;x=1&&c");
    EXPECT_EQ(parsed, (Values{{"a", {"1", "2"}}, {"b", {"x y!"}}, {"c", {""}}}));
}

TEST(ClientHTTPStatus, OnlyAnAPIErrorCarriesAStatusAndWrappingKeepsIt) {
    const Error api{"API error (HTTP 404): not found", 404};
    const Error wrapped = wrap("failed to get policy", wrap("outer", api).error()).error();
    EXPECT_EQ(wrapped.message, "failed to get policy: outer: API error (HTTP 404): not found");
    EXPECT_EQ(wrapped.httpStatus, 404);
    // Text that only looks like a status is no status.
    EXPECT_EQ(fail("request failed: proxy said HTTP 404").error().httpStatus, 0);
    EXPECT_EQ(wrap("x", Error{"HTTP 500"}).error().httpStatus, 0);
}

TEST(ClientHeaders, NamespaceCredentialsAndContentTypeInOrder) {
    using H = std::vector<std::pair<std::string, std::string>>;
    const std::string prefixed = std::string(kWorkspaceKeyPrefix) + "abc";
    const std::string prefixOnly(kWorkspaceKeyPrefix);
    const std::string shortPrefix(kWorkspaceKeyPrefix.substr(0, kWorkspaceKeyPrefix.size() - 1));
    struct Case {
        std::string ns, key;
        bool body;
        H want;
    };
    const Case cases[] = {
        {"team", "", false, {{"X-Workspace-Namespace", "team"}}},
        {"team", "plain-key", false, {{"X-Workspace-Namespace", "team"}, {"Authorization", "Bearer plain-key"}}},
        {"team", prefixed, true,
         {{"X-Workspace-Namespace", "team"}, {"Authorization", "Bearer " + prefixed},
          {"X-Velkarion-API-Key", prefixed}, {"Content-Type", "application/json"}}},
        {"team", prefixOnly, false,
         {{"X-Workspace-Namespace", "team"}, {"Authorization", "Bearer " + prefixOnly}, {"X-Velkarion-API-Key", prefixOnly}}},
        {"team", shortPrefix, false, {{"X-Workspace-Namespace", "team"}, {"Authorization", "Bearer " + shortPrefix}}},
        {"", "", true, {{"Content-Type", "application/json"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(requestHeaders(c.ns, c.key, c.body), c.want) << c.ns << "/" << c.key;
}

TEST(ClientVerbs, PassRequestAndMapAnswers) {
    testing::FakeHttp http;
    auto make = [&http] { return Client("http://h/base", "k", "ns", http.transport()); };
    auto last = [&http]() -> const http::Request& { return http.received().back(); };

    auto ok = make();
    ok.setTimeout(std::chrono::milliseconds(250));
    http.expect({"POST", "/api/tools", "", "null"}, {201, "{\"a\":1}\n"});
    EXPECT_EQ(ok.Post("/api/tools", std::string("null")).value(), "{\"a\":1}\n");
    EXPECT_EQ(last().url, "http://h/api/tools");
    EXPECT_EQ(last().timeout, std::chrono::milliseconds(250));
    EXPECT_EQ(last().headers.back(), (std::pair<std::string, std::string>{"Content-Type", "application/json"}));

    http.expect({"PUT", "/p"}, {});
    EXPECT_TRUE(ok.Put("/p", std::nullopt));
    EXPECT_EQ(last().headers.back().first, "Authorization");
    EXPECT_EQ(last().timeout, std::chrono::milliseconds(250));
    http.expect({"PATCH", "/p", "", "{}"}, {});
    EXPECT_TRUE(ok.Patch("/p", std::string("{}")));
    http.expect({"GET", "/runs", "limit=5"}, {});
    EXPECT_TRUE(ok.GetWithQuery("/runs", {{"limit", {"5"}}}));
    EXPECT_EQ(last().url, "http://h/runs?limit=5");
    http.expect({"GET", "/x"}, {});
    EXPECT_EQ(make().Get("/x").has_value(), true);
    EXPECT_EQ(last().timeout, std::chrono::milliseconds(30000));

    http.expect({"DELETE", "/api/tools/x"}, {204, ""});
    EXPECT_TRUE(make().Delete("/api/tools/x"));
    http.expect({"GET", "/x"}, {302, "moved"});
    EXPECT_TRUE(make().Get("/x"));

    struct Case {
        testing::CannedAnswer answer;
        std::string want;
        int status;  // the status the error carries
    };
    const Case failures[] = {
        // Without a body, the status says what it means.
        {{500, ""}, "API error (HTTP 500): Internal Server Error", 500},
        {{414, ""}, "API error (HTTP 414): Request URI Too Long", 414},
        {{499, ""}, "API error (HTTP 499): ", 499},
        {{503, " "}, "API error (HTTP 503):  ", 503},
        {{404, "  not\nfound \n"}, "API error (HTTP 404):   not\nfound \n", 404},
        {{400, "{}"}, "API error (HTTP 400): {}", 400},
        {{418, "HTTP 404"}, "API error (HTTP 418): HTTP 404", 418},
        {{.transportError = "Get \"http://h/x\": Couldn't connect to server"},
         "request failed: Get \"http://h/x\": Couldn't connect to server", 0},
        {{.transportError = "Get \"http://h/x\": proxy answered HTTP 404"},
         "request failed: Get \"http://h/x\": proxy answered HTTP 404", 0},
        {{.transportError = "transfer closed", .readFailed = true}, "failed to read response: transfer closed", 0},
    };
    for (const auto& c : failures) {
        http.expect({"GET", "/x"}, c.answer).expect({"DELETE", "/x"}, c.answer).expect({"GET", "/x"}, c.answer);
        auto got = make().Get("/x");
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().message, c.want);
        EXPECT_EQ(got.error().httpStatus, c.status) << c.want;
        auto deleted = make().Delete("/x");
        ASSERT_FALSE(deleted);
        EXPECT_EQ(deleted.error().message, c.want);
        EXPECT_EQ(deleted.error().httpStatus, c.status) << c.want;
        // Only a 404 answer says the resource is missing; every other
        // failure is the probe's error, unchanged.
        auto exists = make().Exists("/x");
        if (c.status == 404) {
            ASSERT_TRUE(exists) << exists.error().message;
            EXPECT_FALSE(*exists);
        } else {
            ASSERT_FALSE(exists) << c.want;
            EXPECT_EQ(exists.error().message, c.want);
        }
    }
    http.expect({"GET", "/x"}, {200, ""});
    auto found = make().Exists("/x");
    ASSERT_TRUE(found);
    EXPECT_TRUE(*found);

    // A path that cannot be read sends nothing.
    auto bad = make().Get("/a%g1");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, R"(failed to create request: invalid path: parse "/a%g1": invalid URL escape "%g1")");
    http.verify();
}

// A listening socket that accepts connections into its backlog and never answers.
struct SilentServer {
    int fd = -1;
    int port = 0;
    SilentServer() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(fd, 4);
        socklen_t len = sizeof addr;
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    ~SilentServer() { close(fd); }
};

TEST(ClientCurl, TimesOutAndReportsUnreachableHosts) {
    SilentServer silent;
    ASSERT_GT(silent.port, 0);
    const std::string endpoint = "http://127.0.0.1:" + std::to_string(silent.port);
    Client slow(endpoint, "", "ns", http::newCurlTransport());
    slow.setTimeout(std::chrono::milliseconds(200));
    auto timedOut = slow.Get("/api/tools");
    ASSERT_FALSE(timedOut);
    EXPECT_TRUE(timedOut.error().message.starts_with("request failed: Get \"" + endpoint + "/api/tools\": "))
        << timedOut.error().message;
    EXPECT_NE(timedOut.error().message.find("timed out"), std::string::npos) << timedOut.error().message;

    // Nothing listens on the port once the socket is gone.
    const int closedPort = [] { SilentServer s; return s.port; }();
    Client refused("http://user:secret@127.0.0.1:" + std::to_string(closedPort), "", "ns", http::newCurlTransport());
    auto got = refused.Post("/api/tools", std::string("{}"));
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().message.starts_with("request failed: Post \"http://user:xxxxx@127.0.0.1:")) << got.error().message;
    EXPECT_EQ(got.error().message.find("secret"), std::string::npos);

    // A line break in a header value would smuggle in headers of its own.
    Client smuggling(endpoint, "", "ns\r\nX-Injected: 1", http::newCurlTransport());
    auto injected = smuggling.Get("/api/tools");
    ASSERT_FALSE(injected);
    EXPECT_EQ(injected.error().message, "request failed: Get \"" + endpoint +
                                            "/api/tools\": invalid header field value for \"X-Workspace-Namespace\"");
}

}  // namespace
}  // namespace vk::client
