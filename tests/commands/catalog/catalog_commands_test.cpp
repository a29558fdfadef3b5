// The catalog commands from argv: the options their flags parse into, and
// the query catalog list sends.
#include <gtest/gtest.h>

#include "commands/catalog/catalog.h"
#include "support/command_cases.h"
#include "support/parsed_options.h"
#include "support/test_context.h"

namespace vk::commands {
namespace {

using testing::expectRefused;
using testing::parseOptions;
using testing::TestContext;
using Texts = std::vector<std::string>;

// The first case fixes the defaults, page 1 and page size 24 with empty filters; the second sets
// each of the eight options to something else.
TEST(CatalogOptions, ListFlags) {
    struct Case {
        Texts words;
        std::string search;
        Texts categories, tags, integrations, governance;
        int64_t page, pageSize;
    } cases[] = {
        {{"list"}, "", {}, {}, {}, {}, 1, 24},
        {{"list", "--search", "bot", "--category", "a,\"b,c\"", "--category", "d", "--tag", "t", "--integration", "slack",
          "--governance", "pii", "--page", "2", "--page-size", "5"},
         "bot", {"a", "b,c", "d"}, {"t"}, {"slack"}, {"pii"}, 2, 5},
    };
    for (const auto& c : cases) {
        auto got = parseOptions<CatalogListOptions>([](auto f) { return newCatalogListCmd(std::move(f)); }, c.words);
        // A fatal check, because the lines below dereference opts; the command's error text
        // explains a failure.
        ASSERT_TRUE(got.opts) << got.result.err;
        EXPECT_EQ(got.opts->search, c.search);
        // A value is split at commas outside quotes and a repeated flag adds to the list: a,"b,c"
        // gives a and b,c, and the later d follows them.
        EXPECT_EQ(got.opts->categories, c.categories);
        EXPECT_EQ(got.opts->tags, c.tags);
        EXPECT_EQ(got.opts->integrations, c.integrations);
        EXPECT_EQ(got.opts->governance, c.governance);
        EXPECT_EQ(got.opts->page, c.page);
        EXPECT_EQ(got.opts->pageSize, c.pageSize);
    }
}

// Flags and positional arguments are mixed in the word lists, and the test checks that each ends
// up on its own side: flags in opts, names in args, without the command word.
TEST(CatalogOptions, ShowInitAndDeployFlags) {
    auto show = parseOptions<CatalogShowOptions>([](auto f) { return newCatalogShowCmd(std::move(f)); },
                                                 {"show", "bot", "--version", "1.2.0"});
    ASSERT_TRUE(show.opts) << show.result.err;
    EXPECT_EQ(show.opts->version, "1.2.0");
    EXPECT_EQ(show.args, Texts{"bot"});

    // The version stays empty when the flag is absent, and the folder is an optional second
    // argument that shows up in args only when given.
    struct InitCase {
        Texts words;
        std::string version;
        bool force;
        Texts args;
    } inits[] = {
        {{"init", "bot"}, "", false, {"bot"}},
        {{"init", "bot", "dir", "--force", "--version", "2"}, "2", true, {"bot", "dir"}},
    };
    for (const auto& c : inits) {
        auto got = parseOptions<CatalogInitOptions>([](auto f) { return newCatalogInitCmd(std::move(f)); }, c.words);
        ASSERT_TRUE(got.opts) << got.result.err;
        EXPECT_EQ(got.opts->version, c.version);
        EXPECT_EQ(got.opts->force, c.force);
        EXPECT_EQ(got.args, c.args);
    }

    // Sets each deploy flag once, and --tool twice to show that the values add up in the order
    // typed.
    auto deploy = parseOptions<CatalogDeployOptions>(
        [](auto f) { return newCatalogDeployCmd(std::move(f)); },
        {"deploy", "bot", "--version", "1", "--name", "n", "--tool", "a,b", "--tool", "c", "--model", "openai/m",
         "--policy", "p", "--identity-provider", "idp", "--dry-run"});
    ASSERT_TRUE(deploy.opts) << deploy.result.err;
    EXPECT_EQ(deploy.opts->version, "1");
    EXPECT_EQ(deploy.opts->name, "n");
    EXPECT_EQ(deploy.opts->tools, (Texts{"a,b", "c"}));  // kept whole, unlike the list filters
    EXPECT_EQ(deploy.opts->model, "openai/m");
    EXPECT_EQ(deploy.opts->policies, Texts{"p"});
    EXPECT_EQ(deploy.opts->identityProvider, "idp");
    EXPECT_TRUE(deploy.opts->dryRun);
    EXPECT_EQ(deploy.args, Texts{"bot"});

    // Three names are one more than init takes. The whole error text is compared, its line feed
    // included.
    expectRefused<CatalogInitOptions>([](auto f) { return newCatalogInitCmd(std::move(f)); }, {"init", "a", "b", "c"},
                                      "Error: accepts between 1 and 2 arg(s), received 3\n");
    // A boolean flag takes a value after "=", and one that cannot be parsed is reported in the
    // wording of Go's strconv.
    expectRefused<CatalogDeployOptions>([](auto f) { return newCatalogDeployCmd(std::move(f)); },
                                        {"deploy", "bot", "--dry-run=maybe"},
                                        "Error: invalid argument \"maybe\" for \"--dry-run\" flag: strconv.ParseBool: "
                                        "parsing \"maybe\": invalid syntax\n");
}

// Follows the filters from the command line to the request, where they are trimmed and split.
TEST(CatalogCommands, ListSendsTheTrimmedFiltersAsQuery) {
    TestContext t;
    // The query has its keys in alphabetical order, one category pair for each value, and the
    // blank inside the search text written as "+".
    t.http.expect({"GET", "/api/catalog", "category=a&category=b&page=1&page_size=24&search=support+bot"},
                  {200, R"({"items":[]})"});
    // "a, b" is split at the comma and the blank before b is dropped; the tag is blank altogether,
    // so no tag key is sent. The empty list in the answer then leads to a plain message and status
    // 0.
    auto got = t.run({"catalog", "list", "--search", " support bot ", "--category", "a, b", "--tag", " "});
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, "No catalog agents found.\n");
}

// The blanks around the version must be gone from the query, or the request would not match the
// expected one.
TEST(CatalogCommands, ShowAsksForTheTrimmedVersion) {
    TestContext t;
    // The body is broken JSON on purpose: the request is what matters here, and the run then has
    // to end with status 1.
    t.http.expect({"GET", "/api/catalog/bot", "version=1.1.0"}, {200, "{]"});
    auto got = t.run({"catalog", "show", "bot", "--version", " 1.1.0 "});
    EXPECT_EQ(got.status, 1);
    // Compares the start alone, which leaves the parser's own wording open.
    EXPECT_TRUE(got.err.starts_with("Error: failed to parse response: ")) << got.err;
}

// Covers JSON output, which passes the body through unparsed in its spacing, and answers whose
// JSON is well formed but of the wrong kind, whose errors name Go types.
TEST(CatalogCommands, AnswersAsReceivedAndAnswersThatDoNotFit) {
    using testing::failing;
    // The query of a list without flags; the show and versions requests below carry none.
    const std::string firstPage = "page=1&page_size=24";
    // The bodies with odd blanks show that -o json adds nothing but a line feed, even where
    // versions is null. The last case lists no request, as the missing argument is refused before
    // one is sent.
    testing::runCommandCases({
        {"list in JSON as received", {"catalog", "list", "-o", "json"},
         {{{"GET", "/api/catalog", firstPage}, {200, "{ \"items\" : [] }"}}}, 0, "{ \"items\" : [] }\n"},
        failing("list answered with a list", {"catalog", "list"}, {{{"GET", "/api/catalog", firstPage}, {200, "[]"}}},
                "failed to parse response: json: cannot unmarshal array into Go value of type "
                "commands.catalogListResponse"),
        failing("tags that are not a list", {"catalog", "show", "x"},
                {{{"GET", "/api/catalog/x"}, {200, "{\"tags\": \"not a list\"}"}}},
                "failed to parse response: json: cannot unmarshal string into Go struct field catalogManifest.tags "
                "of type []string"),
        {"no versions", {"catalog", "versions", "fresh"},
         {{{"GET", "/api/catalog/fresh/versions"}, {200, "{\"agent_id\": \"x\", \"versions\": []}"}}}, 0,
         "No versions found for fresh.\n"},
        {"versions in JSON as received", {"catalog", "versions", "a", "-o", "json"},
         {{{"GET", "/api/catalog/a/versions"}, {200, " {\"versions\":null} "}}}, 0, " {\"versions\":null} \n"},
        failing("versions without an agent", {"catalog", "versions"}, {}, "accepts 1 arg(s), received 0"),
    });
}

}  // namespace
}  // namespace vk::commands
