/*
 * Drives the catalog subcommands end to end and compares their exact output and exit status, and
 * the HTTP requests they cause, with expected values. A test runs the program through the fixture,
 * then checks its text against inline strings or testdata files. The simulator's request log grows
 * from run to run, so a test clears it before a run whose requests it compares as a whole. Where
 * the simulator's own answer will not do, a test queues one just before the run that is to receive
 * it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "expect.h"
#include "harness.h"
#include "sim_fixture.h"

namespace {

using e2e::expectSuccess;
using e2e::expectFailure;
using e2e::answerOf;

using e2e::QueuedAnswer;
using e2e::RunResult;


class Catalog : public e2e::SimulatorTest {
protected:
    // The working folder, or a path below it, as the program shows it.
    std::string cwd(const std::string& below = "") const {
        // Resolves links in the working folder, because the program prints resolved paths. The
        // part below it is appended as plain text: realpath fails on a path that does not exist,
        // and several callers name a target before init has created it. If realpath fails, the
        // unresolved path is used.
        char buffer[PATH_MAX];
        return e2e::programPath((realpath(cli.cwd.path().c_str(), buffer) ? buffer : cli.cwd.path()) + below);
    }
    // Flattens the log to strings such as "GET /api/catalog?page=1", leaving out the "?" when
    // there is no query. Comparing the whole vector checks the number and order of requests as
    // well as their text.
    std::vector<std::string> methods() {
        std::vector<std::string> out;
        for (const auto& r : sim.requests()) out.push_back(r.method + " " + r.path + (r.query.empty() ? "" : "?" + r.query));
        return out;
    }
};



TEST_F(Catalog, ListQueriesAndTables) {
    expectSuccess(run({"catalog", "list"}), e2e::testdata("catalog/list.txt"));
    EXPECT_EQ(methods(), std::vector<std::string>{"GET /api/catalog?page=1&page_size=24"});

    sim.clearRequests();
    // Shows how filters are cleaned. Repeated --category flags add up and are split at commas, so
    // "support, ,finance" plus "operations" sends three values and drops the blank piece. The
    // blank tag disappears, the search text is trimmed, and page 0 is left out of the query.
    expectSuccess(run({"catalog", "list", "--category", "support, ,finance", "--category", "operations", "--tag", " ",
                       "--search", " help ", "--page", "0", "--page-size", "5"}),
                  "      ID      |    NAME     | CATEGORY | LATEST |  INTEGRATIONS   \n"
                  "--------------+-------------+----------+--------+-----------------\n"
                  "  support-bot | Support Bot | support  | 1.1.0  | zendesk, slack  \n");
    EXPECT_EQ(methods(), std::vector<std::string>{"GET /api/catalog?category=support&category=finance&"
                                                  "category=operations&page_size=5&search=help"});

    // An empty result prints a sentence in place of a table with headings alone.
    expectSuccess(run({"catalog", "list", "--integration", "nothing-uses-this"}), "No catalog agents found.\n");
}

TEST_F(Catalog, ShowTextAndJson) {
    expectSuccess(run({"catalog", "show", "support-bot"}), e2e::testdata("catalog/support-bot.txt"));

    sim.clearRequests();
    // The version is trimmed before it goes into the query, as the request check below shows.
    expectSuccess(run({"catalog", "show", "incident-triage", "--version", " 0.9.0 "}),
                  "Name:          Incident Triage\n"
                  "ID:            incident-triage\n"
                  "Version:       0.9.0\n"
                  "Category:      operations\n"
                  "Summary:       Routes alerts to the on-call engineer\n"
                  "Published:     2026-04-20T10:00:00Z\n"
                  "Integrations:  pagerduty, slack\n"
                  "Governance:    read-only\n");
    EXPECT_EQ(methods(), std::vector<std::string>{"GET /api/catalog/incident-triage?version=0.9.0"});

    sim.clearRequests();
    // A space inside the version is kept and sent as "+", so the server gets to judge the value;
    // its error body is then shown unparsed.
    expectFailure(run({"catalog", "show", "support-bot", "--version", "1.0 beta"}),
                  "API error (HTTP 404): {\"error\":\"catalog version not found\"}");
    EXPECT_EQ(methods(), std::vector<std::string>{"GET /api/catalog/support-bot?version=1.0+beta"});

    RunResult json = run({"catalog", "show", "support-bot", "-o", "json"});
    EXPECT_EQ(json.status, 0) << json.err;
    // Key order is part of the contract: id, version, name is not alphabetical, so a serializer
    // that sorts keys would fail here.
    EXPECT_TRUE(json.out.starts_with("{\n  \"id\": \"support-bot\",\n  \"version\": \"1.1.0\",\n  \"name\": \"Support Bot\",\n"))
        << json.out;
    EXPECT_NE(json.out.find("\"description\": \"Answers \\u003csupport\\u003e questions \\u0026 hands over"),
              std::string::npos);
    EXPECT_NE(json.out.find("\n  \"metadata\": {\n    \"owner\": \"support-team\",\n    \"tier\": 1\n  },\n"),
              std::string::npos);
    EXPECT_EQ(json.out.find("unknownKey"), std::string::npos);
    // Pins publishedAt as the last key and a single line break after the closing brace.
    EXPECT_TRUE(json.out.ends_with("\n  \"publishedAt\": \"2026-03-02T09:30:00Z\"\n}\n"));
}

TEST_F(Catalog, Versions) {
    // Rows run from newest to oldest, and the padding after the last column is part of the
    // expected text.
    expectSuccess(run({"catalog", "versions", "support-bot"}),
                  "  VERSION |      PUBLISHED       |                     SUMMARY                      \n"
                  "----------+----------------------+--------------------------------------------------\n"
                  "  1.1.0   | 2026-03-02T09:30:00Z | Answers customer questions from the help centre  \n"
                  "  1.0.0   | 2026-01-15T12:00:00Z | Answers customer questions from the help centre  \n");
    expectFailure(run({"catalog", "versions", "nope"}), "API error (HTTP 404): {\"error\":\"catalog agent not found\"}");
}

TEST_F(Catalog, InitWritesTheWorkingCopyOnce) {
    const std::string target = cwd("/support-bot");
    // The count of 3 leaves out the manifest. One of the sources sits in lib/, so init has to
    // create subfolders too.
    expectSuccess(run({"catalog", "init", "support-bot"}),
                  "Initialized Support Bot in " + target + "\nWrote 3 source files and velkarion.catalog.json\n");
    EXPECT_EQ(cli.cwd.read("support-bot/lib/util.py"), "def greet(name):\n    return f\"Hello, {name}!\"\n");
    EXPECT_EQ(cli.cwd.read("support-bot/requirements.txt"), "requests>=2.31\n");
    // The manifest must hold the same JSON that show prints, so a change to one output has to be
    // made to the other.
    RunResult shown = run({"catalog", "show", "support-bot", "-o", "json"});
    const std::string manifest = cli.cwd.read("support-bot/velkarion.catalog.json");
    EXPECT_EQ(manifest + "\n", shown.out);  // the file has no final line break

    expectFailure(run({"catalog", "init", "support-bot"}),
                  "target file already exists: " + cwd("/support-bot/agent.py") + " (use --force to overwrite)");
    // Plants a marker in a source file so that the forced run can be seen to replace it. Asking
    // for 1.0.0 does the same for the manifest, which held 1.1.0 until then.
    cli.cwd.write("support-bot/agent.py", "local edits\n");
    expectSuccess(run({"catalog", "init", "support-bot", "--force", "--version", "1.0.0"}),
                  "Initialized Support Bot in " + target + "\nWrote 3 source files and velkarion.catalog.json\n");
    EXPECT_EQ(cli.cwd.read("support-bot/agent.py").find("local edits"), std::string::npos);
    EXPECT_NE(cli.cwd.read("support-bot/velkarion.catalog.json").find("\"version\": \"1.0.0\""), std::string::npos);

    // The second positional argument replaces the default folder name and may be nested. Dumping
    // the paths through Json quotes and escapes them as the program's output does.
    expectSuccess(run({"catalog", "init", "billing-assistant", "work/billing", "-o", "json"}),
                  "{\n  \"target_dir\": " + e2e::Json(cwd("/work/billing")).dump() + ",\n  \"manifest\": " +
                      e2e::Json(cwd("/work/billing/velkarion.catalog.json")).dump() +
                      ",\n  \"source_files\": [\n    \"invoices.py\",\n"
                      "    \"main.py\"\n  ]\n}\n");
}

TEST_F(Catalog, InitRefusesWhatItCannotWriteSafely) {
    expectFailure(run({"catalog", "init", "incident-triage"}),
                  "catalog entry \"incident-triage\" does not include source files");
    EXPECT_FALSE(cli.cwd.exists("incident-triage"));

    // Mixes one escaping key with a harmless one. With box as the target, "../outside.txt" would
    // land directly in the working folder, hence the first check below; the second shows that the
    // harmless file is not written either.
    sim.enqueue(answerOf("GET", "/api/catalog/evil",
                         R"({"id": "evil", "deploymentTemplate": {"sourceFiles": {"../outside.txt": "x", "ok.py": "y"}}})"));
    expectFailure(run({"catalog", "init", "evil", "box"}),
                  "catalog source file key \"../outside.txt\" escapes the target directory");
    EXPECT_FALSE(cli.cwd.exists("outside.txt"));
    EXPECT_FALSE(cli.cwd.exists("box/ok.py"));
}

TEST_F(Catalog, DeployFromTheManifest) {
    expectSuccess(run({"catalog", "deploy", "support-bot", "--dry-run"}),
                  e2e::testdata("catalog/support-bot-deploy.json"));
    // Flag values stand alone in the tool and policy lists, and the tool name keeps its spaces.
    // "openai/gpt-4o" is split at the slash into provider and model.
    RunResult jsonDry = run({"catalog", "deploy", "billing-assistant", "--dry-run", "-o", "json", "--tool", " x ",
                             "--policy", "p", "--name", "my-billing", "--model", "openai/gpt-4o"});
    EXPECT_EQ(jsonDry.status, 0) << jsonDry.err;
    EXPECT_TRUE(jsonDry.out.starts_with("{\n  \"agent_name\": \"my-billing\",\n  \"llm_configs\": [\n    {\n"
                                        "      \"model\": \"gpt-4o\",\n      \"provider\": \"openai\",\n"
                                        "      \"role\": \"default\"\n    }\n  ],\n  \"policies\": [\n    \"p\"\n  ],\n"
                                        "  \"required_tools\": [\n    \" x \"\n  ],\n"))
        << jsonDry.out;
    // The log has not been cleared in this test so far, so the loop covers both dry runs.
    for (const auto& m : methods()) EXPECT_TRUE(m.starts_with("GET ")) << m;  // nothing was posted

    sim.clearRequests();
    // The model format is checked after the entry has been fetched, so one GET is expected and no
    // POST.
    expectFailure(run({"catalog", "deploy", "support-bot", "--model", "gpt-4o"}),
                  "catalog deploy model must be in provider/model format; got \"gpt-4o\"");
    EXPECT_EQ(methods(), std::vector<std::string>{"GET /api/catalog/support-bot"});

    sim.clearRequests();
    // Unlike the tool name above, the identity provider is trimmed: " okta " is posted as "okta".
    RunResult r = run({"catalog", "deploy", "billing-assistant", "--version", "2.0.0", "--identity-provider", " okta "});
    EXPECT_EQ(r.status, 0) << r.err;
    auto requests = sim.requests();
    // Has to be an ASSERT, because the lines below index the second request.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, "/api/deploy");
    // Compared as raw text, which fixes the compact form and the sorted keys. Inside the raw
    // strings \n is a backslash and an n, the JSON escape, not a line break.
    EXPECT_EQ(requests[1].body.value_or(""),
              R"({"agent_name":"billing-assistant","identity_provider":"okta",)"
              R"("llm_configs":[{"model":"claude-3-5-sonnet","provider":"anthropic","role":"default"}],)"
              R"("policies":["billing-write-approval"],"required_tools":["stripe-read"],)"
              R"("source_files":{"invoices.py":"def summary(event):\n    return {\"total\": event.get(\"total\", 0)}\n",)"
              R"("main.py":"import invoices\n\ndef run(event):\n    return invoices.summary(event)\n"},)"
              R"("system_prompt":"You explain invoices."})");
    EXPECT_EQ(r.out,
              "Catalog agent \"billing-assistant\" deployed successfully.\n"
              "Agent: map[image:registry.local/default/billing-assistant:build-1 llm_config:map[model:claude-3-5-sonnet "
              "provider:anthropic role:default] name:billing-assistant namespace:default required_tools:[stripe-read] "
              "status:running]\n"
              "Build ID: build-1\n"
              "Tools created: [stripe-read]\n");

    // An answer that is not JSON still counts as success: text mode falls back to a short message
    // with the chosen name, while JSON mode prints the body as it came. A queued answer serves one
    // request, so the second run needs its own.
    sim.enqueue(answerOf("POST", "/api/deploy", "queued"));
    expectSuccess(run({"catalog", "deploy", "support-bot", "--name", "sb"}), "Catalog deploy submitted for \"sb\".\n");
    sim.enqueue(answerOf("POST", "/api/deploy", "queued"));
    expectSuccess(run({"catalog", "deploy", "support-bot", "-o", "json"}), "queued\n");
}

}  // namespace
