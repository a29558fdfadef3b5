// The agents, tools and models groups driven in-process from argv: the
// request each invocation sends and what it prints from the answer.
#include <gtest/gtest.h>

#include <fstream>

#include "commands/shared/resource_commands.h"
#include "support/command_cases.h"
#include "support/parsed_options.h"
#include "support/test_context.h"

namespace vk::commands {
namespace {

using testing::runCommandCases;
using testing::TestContext;

// A case may add a sixth field, the expected error output, after the exit status and the output.
// An empty exchange list goes with a command that fails before sending anything, and an exchange
// with status 0 and a text in its third field plays a connection that gave no answer.
TEST(ResourceCommands, ListsAndDetails) {
    // A name must stay a single path segment. The slashes in ../model-providers/victim become %2F,
    // so the request stays below /api/tools. In the agent case # / ? ; and , are escaped, while =
    // : @ & + $ and ~ pass through. Escaping leaves dots as they are, so a name of just .. has to
    // be refused outright, as is the empty one.
    runCommandCases({
        {"tools list",
         {"tools", "list"},
         {{{"GET", "/api/tools"},
           {200, R"([{"name":"echo","topology":"remote","base_url":"http://e","access_mode":"open","status":"ok"}])"}}},
         0,
         "  NAME | TOPOLOGY | BASE URL | ACCESS | STATUS  \n"
         "-------+----------+----------+--------+---------\n"
         "  echo | remote   | http://e | open   | ok      \n"},
        {"json mode prints the answer as received",
         {"models", "list", "-o", "json"},
         {{{"GET", "/api/model-providers"}, {200, "[ {\"name\" : 1} ]"}}},
         0,
         "[ {\"name\" : 1} ]\n"},
        {"tools get shows auth only when present",
         {"tools", "get", "echo"},
         {{{"GET", "/api/tools/echo"}, {200, R"({"name":"echo","auth":{"type":"none"}})"}}},
         0,
         "Name:     echo\nTopology: \nBase URL: \nAccess:   \nStatus:   \nAuth:     map[type:none]\n"},
        {"identifiers go into the path as typed",
         {"agents", "delete", "team", "a b"},
         {{{"DELETE", "/api/agents/team/a%20b"}, {204, ""}}},
         0,
         "Agent team/a b deleted.\n"},
        {"an error answer fails the command",
         {"tools", "get", "missing"},
         {{{"GET", "/api/tools/missing"}, {404, R"({"error":"not found"})"}}},
         1,
         "",
         "Error: API error (HTTP 404): {\"error\":\"not found\"}\n"},
        {"a broken answer",
         {"tools", "list"},
         {{{"GET", "/api/tools"}, {200, "{"}}},
         1,
         "",
         "Error: failed to parse response: unexpected end of JSON input\n"},
        {"a transport failure",
         {"agents", "list"},
         {{{"GET", "/api/agents"}, {0, "", "connection refused"}}},
         1,
         "",
         "Error: request failed: connection refused\n"},
        {"a name is one path segment: it reaches no other resource and adds no query",
         {"tools", "delete", "../model-providers/victim"},
         {{{"DELETE", "/api/tools/..%2Fmodel-providers%2Fvictim"}, {204, ""}}},
         0,
         "Tool \"../model-providers/victim\" deleted.\n"},
        {"reserved characters of a name are escaped as Go escapes a path segment",
         {"agents", "get", "x#y", "a/b?c=d;e,f:g@h&i+j$k~l"},
         {{{"GET", "/api/agents/x%23y/a%2Fb%3Fc=d%3Be%2Cf:g@h&i+j$k~l"}, {200, "{}"}}},
         0,
         "Name:      \nNamespace: \nStatus:    \nImage:     \n"},
        {"names that are no path segment are refused before any request",
         {"models", "delete", ".."},
         {},
         1,
         "",
         "Error: invalid name \"..\": it cannot name a resource in a request path\n"},
        {"the empty name likewise",
         {"agents", "get", "default", ""},
         {},
         1,
         "",
         "Error: invalid name \"\": it cannot name a resource in a request path\n"},
        {"argument count is checked before any request",
         {"tools", "get"},
         {},
         1,
         "",
         "Error: accepts 1 arg(s), received 0\n"},
    });
}

TEST(ResourceCommands, CreateSendsTheFileReencoded) {
    // One context serves two runs: the first posts, the second must fail earlier.
    TestContext t;
    const auto file = (t.home() / "tool.json").generic_string();
    // The stream is a temporary, so the file is flushed and closed before the command opens it.
    std::ofstream(file) << "{ \"name\": \"echo\", \"auth\": {\"z\": 1, \"a\": \"<k>\"} }";
    t.http.expect({"POST", "/api/tools", "", R"({"auth":{"a":"\u003ck\u003e","z":1},"name":"echo"})"},
                  {201, R"({"name":"echo"})"});
    auto got = t.run({"tools", "create", "--file", file});
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, "Tool created successfully.\n");

    // A missing file fails before any configuration is read or request sent.
    t.writeConfig("{broken");
    // With the configuration now broken, a command that loaded it first would report that problem
    // and not the missing file.
    auto missing = t.run({"models", "create", "--file", file + ".missing"});
    EXPECT_EQ(missing.status, 1);
    // The comparison stops after "open ", so the rest of the message is not pinned here.
    EXPECT_TRUE(missing.err.starts_with("Error: failed to read file \"" + file + ".missing\": open ")) << missing.err;
}

TEST(ResourceCommands, RequestsCarryTheWorkspaceAndCredentialHeaders) {
    TestContext t;
    // One key yields two headers: the bearer form in Authorization and the bare value in
    // X-Velkarion-API-Key. It is set before run so that the command sees it.
    t.env["VELKARION_API_KEY"] = "vk_ws_secret";
    t.http.expect({"GET", "/api/agents"}, {200, "[]"});
    auto got = t.run({"agents", "list", "--namespace", "team"});
    ASSERT_EQ(got.status, 0) << got.err;
    ASSERT_EQ(t.http.received().size(), 1u);
    const auto& headers = t.http.received()[0].headers;
    const std::vector<std::pair<std::string, std::string>> want = {
        {"X-Workspace-Namespace", "team"},
        {"Authorization", "Bearer vk_ws_secret"},
        {"X-Velkarion-API-Key", "vk_ws_secret"},
    };
    // Whole lists are compared, so order and count matter too: a missing, extra or moved header
    // fails the test.
    EXPECT_EQ(headers, want);
}

TEST(ResourceCommands, CreateTakesTheFileFlagOnly) {
    // The helpers pass in their own runF, so the parsed options can be examined without a file
    // being read or a request sent. The parameter is generic because the helpers choose its type.
    auto make = [](auto runF) {
        return newResourceCreateCmd("Create", "Definition", "/api/tools", "Created.", std::move(runF));
    };
    // Both spellings must give the same value. The space in a b.json lies inside one argument, so
    // it does not split the name.
    for (const auto& words : std::vector<std::vector<std::string>>{{"create", "--file", "a b.json"},
                                                                   {"create", "--file=a b.json"}}) {
        auto got = testing::parseOptions<ResourceCreateOptions>(make, words);
        // The options are dereferenced next, so the test stops here and shows the error text if
        // parsing gave none.
        ASSERT_TRUE(got.opts) << got.result.err;
        EXPECT_EQ(got.opts->file, "a b.json");
    }
    // An absent flag and a flag without its value are separate refusals with separate messages.
    testing::expectRefused<ResourceCreateOptions>(make, {"create"}, "Error: required flag(s) \"file\" not set\n");
    testing::expectRefused<ResourceCreateOptions>(make, {"create", "--file"},
                                                  "Error: flag needs an argument: --file\n");
}

}  // namespace
}  // namespace vk::commands
