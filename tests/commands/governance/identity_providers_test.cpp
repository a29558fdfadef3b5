// The identity-providers group driven in-process: the requests each
// invocation sends, the verb the probe picks, and what it prints.
#include <gtest/gtest.h>

#include "commands/governance/identity_providers.h"
#include "support/command_cases.h"
#include "support/parsed_options.h"

namespace vk::commands {
namespace {

using testing::CommandCase;
using testing::failing;
using testing::runCommandCases;

// One provider as the server answers it, with both lists filled, so that get prints its Audiences
// and Domains lines. The same string serves as a list element, as the get answer and as the answer
// to two of the apply POSTs. A change to the host or claim here has to be carried into the
// expected table, the detail lines and the "Host: ..., user claim: ..." line. It holds a bare
// object, so the list case adds the array brackets itself.
const std::string kOkta =
    R"({"name":"okta","namespace":"team","spec":{"host":"app.example.com","identityProvider":)"
    R"({"issuer":"https://okta.example.com","jwksUri":"https://okta.example.com/keys","audiences":["api","web"]},)"
    R"("userIDClaim":"email","allowedDomains":["example.com","corp.example"]}})";

// Table and detail output decode the body into typed fields, while -o json prints the body
// untouched plus a newline. The numeric name in [ {"name": 5} ] therefore goes through in JSON
// mode, and a string in allowedDomains fails in table mode. Decoding is lenient about what is
// absent: the unknown key "extra" is skipped, a null element becomes a row of blanks, and a body
// of null counts as an empty list. Delete has no body to show, so it prints its confirmation
// sentence in JSON mode too.
TEST(IdentityProvidersCommands, ListGetDelete) {
    // An empty exchange list means that no request is expected, which is how the argument count
    // checks are shown to come before any traffic. The paths are written as they are sent: the
    // typed name "a b" must arrive as a%20b. Texts given to failing leave out the "Error: " prefix
    // and the final newline, which a case spelling out .err has to include. In the six-line get
    // case, an empty audiences list and a null allowedDomains both drop their line, while empty
    // single values keep their label.
    runCommandCases({
        {.name = "list table in the order received",
         .words = {"identity-providers", "list"},
         .exchanges = {{{"GET", "/api/identity-providers"},
                        {200, "[" + kOkta + R"(,{"name":"bare","extra":1},null])"}}},
         .out = "  NAME |      HOST       | USER CLAIM |          ISSUER          |          DOMAINS           \n"
                "-------+-----------------+------------+--------------------------+----------------------------\n"
                "  okta | app.example.com | email      | https://okta.example.com | example.com, corp.example  \n"
                "  bare |                 |            |                          |                            \n"
                "       |                 |            |                          |                            \n"},
        {.name = "list of nothing",
         .words = {"identity-providers", "list"},
         .exchanges = {{{"GET", "/api/identity-providers"}, {200, "[]"}}},
         .out = "No identity providers found.\n"},
        {.name = "list of null",
         .words = {"identity-providers", "list"},
         .exchanges = {{{"GET", "/api/identity-providers"}, {200, " null "}}},
         .out = "No identity providers found.\n"},
        {.name = "list in JSON mode is the body as received",
         .words = {"identity-providers", "list", "-o", "json"},
         .exchanges = {{{"GET", "/api/identity-providers"}, {200, "[ {\"name\": 5} ]"}}},
         .out = "[ {\"name\": 5} ]\n"},
        failing("list of the wrong shape", {"identity-providers", "list"},
                {{{"GET", "/api/identity-providers"}, {200, R"([{"spec":{"allowedDomains":"x"}}])"}}},
                "failed to parse response: json: cannot unmarshal string into Go struct field "
                "cliIdentityProviderSpec.spec.allowedDomains of type []string"),
        failing("list answered with an object", {"identity-providers", "list"},
                {{{"GET", "/api/identity-providers"}, {200, "{}"}}},
                "failed to parse response: json: cannot unmarshal object into Go value of type "
                "[]commands.cliIdentityProviderResponse"),
        failing("list fails", {"identity-providers", "list"},
                {{{"GET", "/api/identity-providers"}, {503, "down"}}}, "API error (HTTP 503): down"),
        {.name = "get shows every line",
         .words = {"identity-providers", "get", "okta"},
         .exchanges = {{{"GET", "/api/identity-providers/okta"}, {200, kOkta}}},
         .out = "Name:         okta\n"
                "Namespace:    team\n"
                "Host:         app.example.com\n"
                "User Claim:   email\n"
                "Issuer:       https://okta.example.com\n"
                "JWKS URI:     https://okta.example.com/keys\n"
                "Audiences:    api, web\n"
                "Domains:      example.com, corp.example\n"},
        {.name = "get without audiences and domains prints six lines",
         .words = {"identity-providers", "get", "bare"},
         .exchanges = {{{"GET", "/api/identity-providers/bare"},
                        {200, R"({"name":"bare","spec":{"identityProvider":{"audiences":[]},"allowedDomains":null}})"}}},
         .out = "Name:         bare\nNamespace:    \nHost:         \nUser Claim:   \nIssuer:       \nJWKS URI:     \n"},
        {.name = "get in JSON mode; the name goes into the path as typed",
         .words = {"identity-providers", "get", "a b", "-o", "json"},
         .exchanges = {{{"GET", "/api/identity-providers/a%20b"}, {200, "{ }"}}},
         .out = "{ }\n"},
        failing("get of a broken answer", {"identity-providers", "get", "x"},
                {{{"GET", "/api/identity-providers/x"}, {200, R"({"name":)"}}},
                "failed to parse response: unexpected end of JSON input"),
        failing("get of a missing provider", {"identity-providers", "get", "x"},
                {{{"GET", "/api/identity-providers/x"}, {404, "no such provider"}}},
                "API error (HTTP 404): no such provider"),
        failing("get takes one name", {"identity-providers", "get"}, {}, "accepts 1 arg(s), received 0"),
        {.name = "delete confirms in both modes",
         .words = {"identity-providers", "delete", "okta", "-o", "json"},
         .exchanges = {{{"DELETE", "/api/identity-providers/okta"}, {204, ""}}},
         .out = "Identity provider \"okta\" deleted.\n"},
        failing("delete of a missing provider", {"identity-providers", "delete", "x"},
                {{{"DELETE", "/api/identity-providers/x"}, {404, "gone"}}}, "API error (HTTP 404): gone"),
        failing("delete takes one name", {"identity-providers", "delete", "a", "b"}, {},
                "accepts 1 arg(s), received 2"),
    });
}

// Inputs in the two accepted layouts. okta.yaml keeps its fields under spec, with the name beside
// it, and raw.json has them all at the top level. The blanks around the host in okta.yaml are
// deliberate, because the expected body has them trimmed. noname.json lacks only the name.
// noclaim.json lacks the name and the user claim, so its case passes --name b to leave the claim
// as the one thing missing.
const std::map<std::string, std::string> kIdpFiles = {
    {"okta.yaml",
     "name: okta\nspec:\n  host: ' app.example.com '\n  identityProvider:\n    issuer: https://okta.example.com\n"
     "    jwksUri: https://okta.example.com/keys\n  userIDClaim: email\n"},
    {"raw.json", R"({"name":"a","host":"h","identityProvider":{"issuer":"i","jwksUri":"j"},"userIDClaim":"s"})"},
    {"noname.json", R"({"host":"h","identityProvider":{"issuer":"i","jwksUri":"j"},"userIDClaim":"s"})"},
    {"noclaim.json", R"({"host":"h","identityProvider":{"issuer":"i","jwksUri":"j"}})"},
};
// The request expected from okta.yaml. The host has lost its surrounding blanks, and the file has
// no audiences or allowedDomains, so neither key is sent, not even as null or an empty list. It is
// the same whether the probe finds the provider or not.
const std::string kOktaBody =
    R"({"name":"okta","spec":{"host":"app.example.com","identityProvider":{"issuer":"https://okta.example.com",)"
    R"("jwksUri":"https://okta.example.com/keys"},"userIDClaim":"email"}})";
// The request expected from raw.json with --name b: the flat fields have moved under spec, and the
// flag's name has replaced the file's "a". Both "  b  " and "b" lead to this body, so the flag is
// trimmed before it is used in the probe path and here.
const std::string kRawAsB =
    R"({"name":"b","spec":{"host":"h","identityProvider":{"issuer":"i","jwksUri":"j"},"userIDClaim":"s"}})";

// Takes the case by value and hands it back, so it can wrap a braced case as well as the result of
// failing inside the same list.
CommandCase idpApplyCase(CommandCase c) {
    // This assignment replaces the whole map, so files set on the case beforehand would be lost. A
    // case needing other files has to stay unwrapped.
    c.files = kIdpFiles;
    return c;
}

// Apply first asks for the provider by name, then POSTs to the collection whether or not it
// exists; the probe only decides between "created" and "updated". Its body is not decoded, so a
// 200 with "not even JSON" still goes on to the write. The printed name comes from the answer
// unless that is blank: {"name":"  "} falls back to the requested b, while " B\"1 " is kept with
// its blanks and its quote escaped. Host and claim come from the answer alone and print empty when
// it lacks them.
TEST(IdentityProvidersCommands, ApplyProbesThenPosts) {
    // An exchange with status 0 and a third value stands for a request that got no answer. Only a
    // real 404 status lets a failed probe go on to the POST. The two cases with "HTTP 404" inside
    // a transport error or a 502 body guard this, since matching on message text would write after
    // a failure that says nothing about the provider. In the last case the POST has already
    // succeeded, so the parse error does not mean that nothing was stored. JSON mode skips that
    // decoding and prints even [1, 2].
    runCommandCases({
        idpApplyCase({.name = "probe 404: created",
                   .words = {"identity-providers", "apply", "-f", "$HOME/okta.yaml"},
                   .exchanges = {{{"GET", "/api/identity-providers/okta"}, {404, "not found"}},
                                 {{"POST", "/api/identity-providers", "", kOktaBody}, {201, kOkta}}},
                   .out = "Identity provider \"okta\" created.\nHost: app.example.com, user claim: email\n"}),
        idpApplyCase({.name = "probe 200: updated, by the same POST",
                   .words = {"identity-providers", "apply", "--file", "$HOME/okta.yaml"},
                   .exchanges = {{{"GET", "/api/identity-providers/okta"}, {200, "not even JSON"}},
                                 {{"POST", "/api/identity-providers", "", kOktaBody}, {200, kOkta}}},
                   .out = "Identity provider \"okta\" updated.\nHost: app.example.com, user claim: email\n"}),
        idpApplyCase({.name = "--name of b in blanks over a file naming a: b throughout",
                   .words = {"identity-providers", "apply", "-f", "$HOME/raw.json", "--name", "  b  "},
                   .exchanges = {{{"GET", "/api/identity-providers/b"}, {404, ""}},
                                 {{"POST", "/api/identity-providers", "", kRawAsB}, {201, R"({"name":"  "})"}}},
                   .out = "Identity provider \"b\" created.\nHost: , user claim: \n"}),
        idpApplyCase({.name = "the answer's name, untrimmed, outranks the request's",
                   .words = {"identity-providers", "apply", "-f", "$HOME/raw.json", "--name", "b"},
                   .exchanges = {{{"GET", "/api/identity-providers/b"}, {200, "{}"}},
                                 {{"POST", "/api/identity-providers", "", kRawAsB},
                                  {200, R"({"name":" B\"1 ","spec":{"host":"x","userIDClaim":"y"}})"}}},
                   .out = "Identity provider \" B\\\"1 \" updated.\nHost: x, user claim: y\n"}),
        idpApplyCase({.name = "JSON mode prints the answer as received",
                   .words = {"identity-providers", "apply", "-f", "$HOME/okta.yaml", "-o", "json"},
                   .exchanges = {{{"GET", "/api/identity-providers/okta"}, {404, ""}},
                                 {{"POST", "/api/identity-providers", "", kOktaBody}, {201, "[1, 2]"}}},
                   .out = "[1, 2]\n"}),
        idpApplyCase(failing("a probe answering 500 writes nothing", {"identity-providers", "apply", "-f", "$HOME/okta.yaml"},
                          {{{"GET", "/api/identity-providers/okta"}, {500, "boom"}}}, "API error (HTTP 500): boom")),
        idpApplyCase(failing("a probe without an answer writes nothing",
                          {"identity-providers", "apply", "-f", "$HOME/okta.yaml"},
                          {{{"GET", "/api/identity-providers/okta"}, {0, "", "connection refused"}}},
                          "request failed: connection refused")),
        idpApplyCase(failing("a transport failure naming HTTP 404 is no 404: nothing is written",
                          {"identity-providers", "apply", "-f", "$HOME/okta.yaml"},
                          {{{"GET", "/api/identity-providers/okta"}, {0, "", "read: HTTP 404 from proxy"}}},
                          "request failed: read: HTTP 404 from proxy")),
        idpApplyCase(failing("a body naming HTTP 404 under another status is that status",
                          {"identity-providers", "apply", "-f", "$HOME/okta.yaml"},
                          {{{"GET", "/api/identity-providers/okta"}, {502, "upstream: HTTP 404"}}},
                          "API error (HTTP 502): upstream: HTTP 404")),
        idpApplyCase(failing("a failed write", {"identity-providers", "apply", "-f", "$HOME/okta.yaml"},
                          {{{"GET", "/api/identity-providers/okta"}, {404, ""}},
                           {{"POST", "/api/identity-providers", "", kOktaBody}, {409, "conflict"}}},
                          "API error (HTTP 409): conflict")),
        idpApplyCase(failing("an answer of the wrong shape after the write",
                          {"identity-providers", "apply", "-f", "$HOME/okta.yaml"},
                          {{{"GET", "/api/identity-providers/okta"}, {404, ""}},
                           {{"POST", "/api/identity-providers", "", kOktaBody}, {201, R"({"spec":{"host":[]}})"}}},
                          "failed to parse response: json: cannot unmarshal array into Go struct field "
                          "cliIdentityProviderSpec.spec.host of type string")),
    });
}

// Pins the order of the checks: the flag, the file, its contents, then the configuration. The two
// cases with the unfinished configuration "{" belong together. With a missing file the file error
// is reported, and with a valid file the same configuration fails, which proves that the first
// case stopped earlier and did not merely ignore the configuration. The second also shows that the
// name inside raw.json is enough without --name.
TEST(IdentityProvidersCommands, ApplyChecksItsInputBeforeAnything) {
    // The first two cases need no files because they stop at the flag itself. A value of blanks
    // and tabs counts as no value, so it gives the same message as leaving --file out.
    runCommandCases({
        failing("no --file", {"identity-providers", "apply"}, {}, "--file is required"),
        failing("a blank --file", {"identity-providers", "apply", "-f", " \t "}, {}, "--file is required"),
        idpApplyCase(failing("a raw spec without a name", {"identity-providers", "apply", "-f", "$HOME/noname.json"}, {},
                          "identity provider name is required; provide it in the file or via --name")),
        idpApplyCase(failing("a file without a user claim",
                          {"identity-providers", "apply", "-f", "$HOME/noclaim.json", "--name", "b"}, {},
                          "identity provider spec.userIDClaim is required")),
        // The file is read before the configuration, so a broken configuration is not reached.
        {.name = "file errors come before configuration errors",
         .words = {"identity-providers", "apply", "-f", "$HOME/none.yaml"},
         .exchanges = {},
         .status = 1,
         .err = "Error: failed to read file \"$HOME/none.yaml\": open $HOME/none.yaml: no such file or directory\n",
         .config = "{"},
        {.name = "a valid file reaches the configuration",
         .words = {"identity-providers", "apply", "-f", "$HOME/raw.json"},
         .exchanges = {},
         .status = 1,
         .err = "Error: failed to load config: failed to parse config file: unexpected end of JSON input\n",
         .files = kIdpFiles,
         .config = "{"},
    });
}

TEST(IdentityProvidersCommands, ApplyFlags) {
    // Only the parsing is examined here: the words start at apply, without the group name, and the
    // result is the filled options struct.
    auto parsed = testing::parseOptions<IdentityProviderApplyOptions>(
        newIdentityProvidersApplyCmd, {"apply", "-f", "x.yaml", "--name", "n"});
    // Must be an ASSERT, as the next lines dereference opts. After a refused parse there would be
    // nothing to read, and an EXPECT would carry on into it.
    ASSERT_TRUE(parsed.opts);
    EXPECT_EQ(parsed.opts->file, "x.yaml");
    EXPECT_EQ(parsed.opts->name, "n");
    // Apply takes its input from flags only, so a stray word is refused instead of being taken for
    // a provider name. The command path in the message has no group in it because the command is
    // parsed on its own.
    testing::expectRefused<IdentityProviderApplyOptions>(newIdentityProvidersApplyCmd, {"apply", "extra"},
                                                         "Error: unknown command \"extra\" for \"velkarion apply\"\n");
}

}  // namespace
}  // namespace vk::commands
