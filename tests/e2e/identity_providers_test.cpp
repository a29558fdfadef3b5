// The identity-providers group against the simulator: what reaches the
// platform, what it keeps, and that bad files stop before anything is sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expect.h"
#include "harness.h"
#include "sim_fixture.h"

namespace {

using e2e::answerOf;
using e2e::expectFailure;
using e2e::expectSuccess;

// Adds two helpers to the simulator fixture for reading and resetting the request log. The tests
// compare that log with the exact calls a command should make, because an apply is expected to be
// a GET probe followed by a POST.
class IdentityProviders : public e2e::SimulatorTest {
protected:
    // Reading does not empty the log, so a test that runs several commands must clear it in
    // between or it will see the earlier requests too. Queries are left out of the lines.
    std::vector<std::string> requestLines() {
        std::vector<std::string> seen;
        for (const auto& r : sim.requests()) seen.push_back(r.method + " " + r.path);
        return seen;
    }
    // Applies a file and forgets the requests it took.
    void apply(const std::string& name, const std::string& contents) {
        // The file stays in the working directory afterwards, so a test can apply it again by
        // name.
        auto r = run({"identity-providers", "apply", "-f", cli.cwd.write(name, contents)});
        // A fatal assertion in a helper returns from the helper only: the calling test goes on,
        // with the log not cleared.
        ASSERT_EQ(r.status, 0) << r.err;
        sim.clearRequests();
    }
};

// The blanks around the host must be trimmed and the unknown key "ignored" must be dropped;
// Lifecycle checks both in the body that is sent.
const std::string kOkta =
    "name: okta\n"
    "spec:\n"
    "  host: \" app.example.com \"\n"
    "  identityProvider:\n"
    "    issuer: https://okta.example.com\n"
    "    jwksUri: https://okta.example.com/keys\n"
    "    audiences: [api, web]\n"
    "  userIDClaim: email\n"
    "  allowedDomains: [example.com, corp.example]\n"
    "  ignored: [1, 2]\n";

// The steps build on one another: two providers are created, listed and read, then one is deleted
// and the other must remain. Moving a step changes what the later ones expect.
TEST_F(IdentityProviders, Lifecycle) {
    const std::string file = cli.cwd.write("okta.yaml", kOkta);
    // "created" is the expected word when the probe finds no provider of that name; the second
    // apply of the same file below expects "updated".
    expectSuccess(run({"identity-providers", "apply", "-f", file}),
                  "Identity provider \"okta\" created.\nHost: app.example.com, user claim: email\n");
    EXPECT_EQ(requestLines(),
              (std::vector<std::string>{"GET /api/identity-providers/okta", "POST /api/identity-providers"}));
    auto requests = sim.requests();
    // Must be a fatal assertion, because the lines below index both requests.
    ASSERT_EQ(requests.size(), 2u);
    // Checks that the probe carried no body at all, which differs from an empty one.
    EXPECT_FALSE(requests[0].body.has_value());
    // Compared as text, not as parsed JSON, so key order and spacing count as well. The trimmed
    // host shows here, and the unknown key is absent.
    EXPECT_EQ(requests[1].body,
              R"({"name":"okta","spec":{"host":"app.example.com","identityProvider":{"issuer":"https://okta.example.com",)"
              R"("jwksUri":"https://okta.example.com/keys","audiences":["api","web"]},"userIDClaim":"email",)"
              R"("allowedDomains":["example.com","corp.example"]}})");
    EXPECT_EQ(requests[1].header("content-type"), "application/json");

    // The same file again: the probe finds it, and the write is the same POST.
    sim.clearRequests();
    expectSuccess(run({"identity-providers", "apply", "-f", file}),
                  "Identity provider \"okta\" updated.\nHost: app.example.com, user claim: email\n");
    // Same two calls as for a new provider, so an update differs only in the message printed.
    EXPECT_EQ(requestLines(),
              (std::vector<std::string>{"GET /api/identity-providers/okta", "POST /api/identity-providers"}));

    // A raw spec named by --name, without audiences or domains.
    const std::string raw = cli.cwd.write(
        "raw.json", R"({"host":"intranet","identityProvider":{"issuer":"https://sso","jwksUri":"https://sso/k"},)"
                    R"("userIDClaim":"sub"})");
    // The file holds the spec's fields at the top level and no name, so the name comes from the
    // flag, with its blanks trimmed.
    expectSuccess(run({"identity-providers", "apply", "-f", raw, "--name", " azure "}),
                  "Identity provider \"azure\" created.\nHost: intranet, user claim: sub\n");

    // The provider applied second is listed first. Columns are as wide as their longest cell, and
    // the trailing blanks, even of the empty DOMAINS cell, are part of the comparison.
    expectSuccess(run({"identity-providers", "list"}),
                  "  NAME  |      HOST       | USER CLAIM |          ISSUER          |          DOMAINS           \n"
                  "--------+-----------------+------------+--------------------------+----------------------------\n"
                  "  azure | intranet        | sub        | https://sso              |                            \n"
                  "  okta  | app.example.com | email      | https://okta.example.com | example.com, corp.example  \n");
    // The namespace is shown as "default" although neither the file nor the command line gave one.
    expectSuccess(run({"identity-providers", "get", "okta"}),
                  "Name:         okta\n"
                  "Namespace:    default\n"
                  "Host:         app.example.com\n"
                  "User Claim:   email\n"
                  "Issuer:       https://okta.example.com\n"
                  "JWKS URI:     https://okta.example.com/keys\n"
                  "Audiences:    api, web\n"
                  "Domains:      example.com, corp.example\n");
    // Audiences and domains missing from the file are left out of the JSON, not printed as empty
    // lists.
    expectSuccess(run({"identity-providers", "get", "azure", "-o", "json"}),
                  R"({"name":"azure","namespace":"default","spec":{"host":"intranet","identityProvider":)"
                  R"({"issuer":"https://sso","jwksUri":"https://sso/k"},"userIDClaim":"sub"}})"
                  "\n");
    // Another namespace has none.
    expectSuccess(run({"identity-providers", "list", "--namespace", "team-b"}), "No identity providers found.\n");

    expectSuccess(run({"identity-providers", "delete", "okta"}), "Identity provider \"okta\" deleted.\n");
    // Reading and deleting a provider that is gone both fail with the same 404, so a repeated
    // delete is an error and not a silent success.
    expectFailure(run({"identity-providers", "get", "okta"}),
                  R"(API error (HTTP 404): {"error":"identity provider \"okta\" not found"})");
    expectFailure(run({"identity-providers", "delete", "okta"}),
                  R"(API error (HTTP 404): {"error":"identity provider \"okta\" not found"})");
    // The JSON list wraps the same object that "get" printed above, and only the provider not
    // deleted is left in it.
    expectSuccess(run({"identity-providers", "list", "-o", "json"}),
                  R"([{"name":"azure","namespace":"default","spec":{"host":"intranet","identityProvider":)"
                  R"({"issuer":"https://sso","jwksUri":"https://sso/k"},"userIDClaim":"sub"}}])"
                  "\n");
}

// Covers the stages at which an apply can stop: decoding the text, fitting it to the expected
// types, then checking the required fields. Each message is compared in full, with the path filled
// in.
TEST_F(IdentityProviders, BadFilesSendNothing) {
    struct Case {
        std::string file;
        std::string contents;
        std::string message;  // "%s" stands for the file's path
    };
    const std::string named = "name: a\n";
    // Some cases turn on a detail. In notjson.json the "n" of "name" is read as the start of null,
    // so the following "a" is the bad character. In domainsonly.yaml a spec is present, so the
    // host beside it does not count. In blankhost.json a host of only blanks is treated as
    // missing, and it is reported ahead of the missing identity provider.
    const std::vector<Case> cases = {
        {"empty.yaml", "\n \t\n", "failed to decode \"%s\": structured document is empty"},
        {"garbage", "{ [ : nope", "failed to decode \"%s\": unsupported structured document format \"\""},
        {"notjson.json", "name: a\n", "failed to decode \"%s\": invalid character 'a' in literal null (expecting 'u')"},
        {"listfortext.yaml", named + "spec:\n  host: [a, b]\n",
         "failed to decode \"%s\": yaml: unmarshal errors:\n  line 3: cannot unmarshal !!seq into string"},
        {"textforlist.json", R"({"name":"a","spec":{"allowedDomains":"example.com"}})",
         "failed to decode \"%s\": json: cannot unmarshal string into Go struct field "
         "cliIdentityProviderSpec.spec.allowedDomains of type []string"},
        {"numberforspec.json", R"({"name":"a","spec":5})",
         "failed to decode \"%s\": json: cannot unmarshal number into Go struct field "
         "cliIdentityProviderApplyRequest.spec of type commands.cliIdentityProviderSpec"},
        {"mapkey.yaml", named + "spec:\n  host: {a: 1}\n",
         "failed to decode \"%s\": yaml: unmarshal errors:\n  line 3: cannot unmarshal !!map into string"},
        {"scalar.yaml", "just text\n",
         "failed to decode \"%s\": yaml: unmarshal errors:\n"
         "  line 1: cannot unmarshal !!str `just text` into commands.cliIdentityProviderApplyRequest"},
        {"noname.yaml", "host: h\nidentityProvider: {issuer: i, jwksUri: j}\nuserIDClaim: s\n",
         "identity provider name is required; provide it in the file or via --name"},
        {"domainsonly.yaml", named + "spec:\n  allowedDomains: [x]\nhost: h\n", "identity provider spec.host is required"},
        {"nojwks.yaml", named + "spec:\n  host: h\n  identityProvider: {issuer: i}\n",
         "identity provider spec.identityProvider.jwksUri is required"},
        {"blankhost.json", R"({"name":"a","spec":{"host":" \t","userIDClaim":"s"}})",
         "identity provider spec.host is required"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = cli.cwd.write(c.file, c.contents);
        std::string message = c.message;
        // Two characters, the "%s", give way to the path; messages about missing fields have no
        // placeholder and stay as they are.
        if (auto at = message.find("%s"); at != std::string::npos) message.replace(at, 2, path);
        expectFailure(run({"identity-providers", "apply", "-f", path}), message);
    }
    // With no file option at all, the command fails on the missing option itself.
    expectFailure(run({"identity-providers", "apply"}), "--file is required");
    // The log is never cleared in this test, so this one check covers every case above and the run
    // without a file.
    EXPECT_TRUE(sim.requests().empty());
}

TEST_F(IdentityProviders, OddButValidFiles) {
    // Several documents (only the first counts), unknown and non-text keys
    // (ignored), and a huge file: each is read and sent whole.
    std::string domains;
    // Makes 50000 list items, d0 to d49999, about 1.1 MB of YAML, indented to sit under
    // allowedDomains.
    for (int i = 0; i < 50000; ++i) domains += "  - d" + std::to_string(i) + ".example.com\n";
    struct Case {
        std::string file, contents, name;
    };
    const std::vector<Case> cases = {
        {"docs.yaml",
         "name: first\nhost: h\nidentityProvider: {issuer: i, jwksUri: j}\nuserIDClaim: s\n---\nname: second\n", "first"},
        {"keys.yaml",
         "name: keys\n1: one\ntrue: yes\nextra: {x: 1}\nspec:\n  host: h\n  2: two\n"
         "  identityProvider: {issuer: i, jwksUri: j, other: 1}\n  userIDClaim: s\n",
         "keys"},
        {"huge.yaml",
         "name: huge\nspec:\n  host: h\n  identityProvider: {issuer: i, jwksUri: j}\n  userIDClaim: s\n"
         "  allowedDomains:\n" + domains,
         "huge"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Needed for the count of two below, which is meant for this case alone.
        sim.clearRequests();
        expectSuccess(run({"identity-providers", "apply", "-f", cli.cwd.write(c.file, c.contents)}),
                      "Identity provider \"" + c.name + "\" created.\nHost: h, user claim: s\n");
        auto requests = sim.requests();
        ASSERT_EQ(requests.size(), 2u);
        // Fatal, because the checks below dereference the body.
        ASSERT_TRUE(requests[1].body);
        // For the huge file only the two ends are checked: the first two domains in order, then
        // the last one.
        if (c.name == "huge") {
            EXPECT_NE(requests[1].body->find(R"("allowedDomains":["d0.example.com","d1.example.com",)"),
                      std::string::npos);
            // The closing brackets end the list, the spec and the whole object, so a body cut off
            // anywhere would fail here.
            EXPECT_TRUE(requests[1].body->ends_with(R"("d49999.example.com"]}})"));
        } else {
            // The first and second cases must give the same shape: the flat document is sent
            // wrapped in a spec, and the numeric, boolean and unknown keys are gone.
            EXPECT_EQ(*requests[1].body, R"({"name":")" + c.name +
                                             R"(","spec":{"host":"h","identityProvider":{"issuer":"i","jwksUri":"j"},)"
                                             R"("userIDClaim":"s"}})");
        }
    }
    auto huge = run({"identity-providers", "get", "huge"});
    EXPECT_EQ(huge.status, 0);
    // Only the start of the line is matched, enough to show that the large list was stored and can
    // be read back in order.
    EXPECT_NE(huge.out.find("Domains:      d0.example.com, d1.example.com, "), std::string::npos);
}

// Only a probe that finds nothing may lead to a create. A server error or a broken answer says
// nothing about whether the provider exists, so the command must stop before the POST.
TEST_F(IdentityProviders, AProbeThatFailsOtherwiseWritesNothing) {
    const std::string file = cli.cwd.write("okta.yaml", kOkta);
    // The queued answer is taken by the next GET of this path, which is the probe.
    sim.enqueue(answerOf("GET", "/api/identity-providers/okta", "boom", 500));
    expectFailure(run({"identity-providers", "apply", "-f", file}), "API error (HTTP 500): boom");
    EXPECT_EQ(requestLines(), std::vector<std::string>{"GET /api/identity-providers/okta"});

    // Without this the probe of the first half would still be in the log and the last comparison
    // would see two lines.
    sim.clearRequests();
    auto dropped = answerOf("GET", "/api/identity-providers/okta", "", 200);
    // The status is 200, so the failure must come from the unfinished answer and not from the
    // status code.
    dropped.closeConnection = true;
    sim.enqueue(dropped);
    auto r = run({"identity-providers", "apply", "-f", file});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Only the prefix is fixed here; the reason that follows it is left open.
    EXPECT_TRUE(r.err.starts_with("Error: failed to read response: ")) << r.err;
    EXPECT_EQ(requestLines(), std::vector<std::string>{"GET /api/identity-providers/okta"});
    // Looks at the stored state as well as the log: neither attempt left a provider behind.
    expectSuccess(run({"identity-providers", "list"}), "No identity providers found.\n");
}

// Each step queues one answer, for a single method and path, that the command cannot use or that
// leads it on to a refusal.
TEST_F(IdentityProviders, AnswersOfTheWrongShape) {
    // Stores a real provider first, so the probe of the later apply finds it and only the queued
    // POST answer is at fault.
    apply("okta.yaml", kOkta);
    sim.enqueue(answerOf("GET", "/api/identity-providers", R"([{"name":"x","spec":{"host":1}}])"));
    // The element is valid JSON with a number as host, so the error names the field and the type
    // it wanted.
    expectFailure(run({"identity-providers", "list"}),
                  "failed to parse response: json: cannot unmarshal number into Go struct field "
                  "cliIdentityProviderSpec.spec.host of type string");
    sim.enqueue(answerOf("GET", "/api/identity-providers/okta", R"(["okta"])"));
    // Here the outermost value has the wrong type, so the message names the whole response type
    // and no field.
    expectFailure(run({"identity-providers", "get", "okta"}),
                  "failed to parse response: json: cannot unmarshal array into Go value of type "
                  "commands.cliIdentityProviderResponse");
    // The write happened; only its answer could not be read.
    sim.enqueue(answerOf("POST", "/api/identity-providers", "{\"name\":", 200));
    expectFailure(run({"identity-providers", "apply", "-f", cli.cwd.file("okta.yaml")}),
                  "failed to parse response: unexpected end of JSON input");
    // The platform refuses what it cannot store.
    sim.enqueue(answerOf("GET", "/api/identity-providers/x", "{}", 200));
    // The queued "{}" lets the probe succeed, so the command goes on to the POST. No answer is
    // queued for that one, and the 400 is the simulator's own reply to the namespace in the file.
    expectFailure(run({"identity-providers", "apply", "-f",
                       cli.cwd.write("other.json", R"({"name":"x","namespace":"team-b","spec":{"host":"h",)"
                                                   R"("identityProvider":{"issuer":"i","jwksUri":"j"},"userIDClaim":"s"}})")}),
                  R"(API error (HTTP 400): {"error":"namespace \"team-b\" does not match the workspace namespace \"default\""})");
}

}  // namespace
