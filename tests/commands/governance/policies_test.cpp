// The policies group driven in-process: the requests each invocation sends,
// what it prints from the answers, and how policy files become the body.
#include <gtest/gtest.h>

#include "commands/governance/policies.h"
#include "support/command_cases.h"
#include "support/parsed_options.h"

namespace vk::commands {
namespace {

using testing::CommandCase;
using testing::runCommandCases;

// One policy whose counts all tell the columns apart from zero: 2 rules, 3 approvals, 2 users. The
// approvals cover the naming of routes. The first has groups but no name, the second a name but no
// approvers, the third nothing at all. Unnamed routes are numbered by position, so the third
// prints as approval-3 although it is only the second without a name. The second rule has just a
// permission, which shows that its line ends there with no empty brackets.
const std::string kPolicy =
    R"({"name":"guard","namespace":"team","status":{"ready":true,"message":"active"},)"
    R"("used_by":[{"name":"bot","namespace":"team"},{"name":"billing","namespace":"x"}],)"
    R"("spec":{"policies":[{"permission":"allow","operations":["read","write"],"resource":"db","tags":["a","b"]},)"
    R"({"permission":"deny"}],"approvals":[{"approvers":{"groups":["ops","sec"]}},{"name":"ops"},{}]}})";

// The get layout joins operations with a bare comma but tags and groups with a comma and a blank,
// whereas the translate table uses comma and blank for both. Optional parts disappear when empty:
// a bare policy has no Status, Used by or Approval routes, yet the "Policy rules:" heading stays.
// JSON mode adds a newline to whatever the server sent, so a body already ending in one prints
// two.
TEST(PoliciesCommands, ListGetDeleteTranslate) {
    // The values are positional: name, words, exchanges, exit status, standard output, error
    // output. A failing case therefore needs the empty string before its error text, or the text
    // would be taken for output. For translate, blanks matter in two ways: a --from of blanks only
    // is refused without a request, but any other text is sent with its outer blanks intact. An
    // answer without a rules key is treated as one with no rules.
    runCommandCases({
        {"list table",
         {"policies", "list"},
         {{{"GET", "/api/policies"}, {200, "[" + kPolicy + R"(,{"name":"bare"}])"}}},
         0,
         "  NAME  | READY | RULES | APPROVALS | USED BY  \n"
         "--------+-------+-------+-----------+----------\n"
         "  guard | yes   |     2 |         3 |       2  \n"
         "  bare  | no    |     0 |         0 |       0  \n"},
        {"list of nothing", {"policies", "list"}, {{{"GET", "/api/policies"}, {200, "[]"}}}, 0, "No policies found.\n"},
        {"list of null", {"policies", "list"}, {{{"GET", "/api/policies"}, {200, "null"}}}, 0, "No policies found.\n"},
        {"list in json mode is the body as received",
         {"policies", "list", "-o", "json"},
         {{{"GET", "/api/policies"}, {200, "[ {\"name\": 1} ]\n"}}},
         0,
         "[ {\"name\": 1} ]\n\n"},
        {"list of the wrong shape",
         {"policies", "list"},
         {{{"GET", "/api/policies"}, {200, R"([{"name":5}])"}}},
         1,
         "",
         "Error: failed to parse response: json: cannot unmarshal number into Go struct field "
         "cliPolicyResponse.name of type string\n"},
        {"get detail layout",
         {"policies", "get", "guard"},
         {{{"GET", "/api/policies/guard"}, {200, kPolicy}}},
         0,
         "Name:       guard\n"
         "Namespace:  team\n"
         "Ready:      yes\n"
         "Status:     active\n"
         "Used by:    bot, billing\n"
         "\n"
         "Policy rules:\n"
         "  1. allow read,write db [tags: a, b]\n"
         "  2. deny\n"
         "\n"
         "Approval routes:\n"
         "  1. approval-1 -> groups: ops, sec\n"
         "  2. ops -> groups: \n"
         "  3. approval-3 -> groups: \n"},
        {"get of a bare policy leaves out the optional lines",
         {"policies", "get", "bare"},
         {{{"GET", "/api/policies/bare"}, {200, R"({"name":"bare","status":{"ready":false}})"}}},
         0,
         "Name:       bare\nNamespace:  \nReady:      no\n\nPolicy rules:\n"},
        {"get in json mode is the body as received",
         {"policies", "get", "a b", "-o", "json"},
         {{{"GET", "/api/policies/a%20b"}, {200, "{ \"name\" : \"a b\" }"}}},
         0,
         "{ \"name\" : \"a b\" }\n"},
        {"get with a broken answer",
         {"policies", "get", "x"},
         {{{"GET", "/api/policies/x"}, {200, "{"}}},
         1,
         "",
         "Error: failed to parse response: unexpected end of JSON input\n"},
        {"get of a missing policy",
         {"policies", "get", "nope"},
         {{{"GET", "/api/policies/nope"}, {404, "not found"}}},
         1,
         "",
         "Error: API error (HTTP 404): not found\n"},
        {"delete confirms in both modes",
         {"policies", "delete", "guard", "-o", "json"},
         {{{"DELETE", "/api/policies/guard"}, {204, ""}}},
         0,
         "Policy \"guard\" deleted.\n"},
        {"delete takes one name", {"policies", "delete"}, {}, 1, "", "Error: accepts 1 arg(s), received 0\n"},
        {"translate sends the text untrimmed",
         {"policies", "translate", "--from", " block deletes in production "},
         {{{"POST", "/api/policies/translate", "", R"({"text":" block deletes in production "})"},
           {200, R"({"rules":[{"permission":"deny","operations":["delete","drop"],"tags":["production","eu"]},)"
                 R"({"permission":"allow","resource":"db"}]})"}}},
         0,
         "  PERMISSION |  OPERATIONS  | RESOURCE |      TAGS       \n"
         "-------------+--------------+----------+-----------------\n"
         "  deny       | delete, drop |          | production, eu  \n"
         "  allow      |              | db       |                 \n"},
        {"translate without rules",
         {"policies", "translate", "--from", "hello"},
         {{{"POST", "/api/policies/translate", "", R"({"text":"hello"})"}, {200, "{}"}}},
         0,
         "No rules generated.\n"},
        {"translate in json mode",
         {"policies", "translate", "--from", "x", "-o", "json"},
         {{{"POST", "/api/policies/translate", "", R"({"text":"x"})"}, {200, R"({"rules": []})"}}},
         0,
         "{\"rules\": []}\n"},
        {"translate needs a description", {"policies", "translate", "--from", " \t"}, {}, 1, "",
         "Error: --from is required\n"},
    });
}

// The files the apply cases read, by name.
const std::map<std::string, std::string> kFiles = {
    {"full.yaml",
     "name: a\nnamespace: ignored\nspec:\n  policies:\n    - permission: allow\n      operations: [read]\n"
     "  approvals:\n    - toolIds: [stripe]\n    - name: ops\n      approvers:\n        groups: []\n"
     "        match: any\n      delivery:\n        fallbackToUI: false\n"},
    {"full.json",
     R"({"name":"a","spec":{"policies":[{"permission":"allow","operations":["read"]}],)"
     R"("approvals":[{"toolIds":["stripe"]},{"name":"ops","approvers":{"groups":[],"match":"any"},)"
     R"("delivery":{"fallbackToUI":false}}]}})"},
    {"raw.yml",
     "name: in-file\npolicies:\n  - permission: deny\n    tags: [prod]\n    Resource: db\n"
     "approvals:\n  - name: r\n    defaultDuration: 1h\n    delivery:\n      connectors: [slack]\n"
     "      mode: push\n      fallbackToUI: true\n"},
    {"capital.json", R"({"Spec":{"policies":[{"permission":"allow"}]},"policies":[{"permission":"deny"}]})"},
    {"norules.json", R"({"name":"n","spec":{"policies":[]}})"},
    {"nothing.json", R"({"spec":{}})"},
    {"wrongkind.yaml", "policies:\n  - permission: 5\n"},
    {"empty.yaml", " \n\n"},
    {"list.json", "[1]"},
    {"twodocs.yaml",
     "name: first\nspec:\n  policies:\n    - permission: allow\n      unknown: 1\n  extra: [1]\n"
     "---\nname: second\nspec: {policies: []}\n"},
};

// The cases with the files above in their home folder.
std::vector<CommandCase> withPolicyFiles(std::vector<CommandCase> cases) {
    // Overwrites the files of every case in the list, so cases wanting a different set, such as
    // the malformed YAML ones, must fill the field themselves.
    for (auto& c : cases) c.files = kFiles;
    return cases;
}

// The body that full.yaml and full.json must both produce. The file's namespace is dropped. An
// approval without approvers is sent with groups null, while a written empty list stays []. A
// fallbackToUI of false is left out, leaving "delivery":{}, though raw.yml shows that true is
// sent. One case swaps the name with substr(11), which skips exactly {"name":"a" and so depends on
// the name coming first and being one letter long.
const std::string kFullBody =
    R"({"name":"a","spec":{"policies":[{"permission":"allow","operations":["read"]}],)"
    R"("approvals":[{"toolIds":["stripe"],"approvers":{"groups":null}},)"
    R"({"name":"ops","approvers":{"groups":[],"match":"any"},"delivery":{}}]}})";
// The counts differ from the request on purpose: kFullBody has 1 rule and 2 approvals, this has 2
// and 1. Printing "Rules: 2, approvals: 1" thus proves that the summary is taken from the answer
// and not from the file.
const std::string kApplied = R"({"name":"a","spec":{"policies":[{},{}],"approvals":[{}]}})";

// Unlike identity providers, the probe changes the request as well as the wording: a 404 leads to
// a POST on the collection, a 200 to a PUT on the policy's own path. A document counts as wrapped
// only if it has a key spelled exactly "spec". With "Spec" it is read as a raw spec, so
// capital.json sends its top-level deny rule and not the allow inside. Field names within a rule
// are looser, as "Resource" in raw.yml still fills resource.
TEST(PoliciesCommands, ApplyProbesThenCreatesOrUpdates) {
    // A raw spec's own name is ignored, so raw.yml goes out as r and not in-file. In twodocs.yaml
    // everything after the --- is disregarded, and the keys "unknown" and "extra" do not reach the
    // body. When the answer is {}, the message uses the requested name and counts of zero. The
    // probe's body does not matter either: the last case has an empty one with status 200 and
    // still sends the PUT. Its error arises only when the PUT's answer is decoded, after the write
    // went through.
    runCommandCases(withPolicyFiles({
            {"probe 404 creates (YAML)",
             {"policies", "apply", "-f", "$HOME/full.yaml"},
             {{{"GET", "/api/policies/a"}, {404, "missing"}},
              {{"POST", "/api/policies", "", kFullBody}, {201, kApplied}}},
             0,
             "Policy \"a\" created.\nRules: 2, approvals: 1\n"},
            {"probe 200 updates (JSON gives the same body)",
             {"policies", "apply", "--file", "$HOME/full.json"},
             {{{"GET", "/api/policies/a"}, {200, "{}"}}, {{"PUT", "/api/policies/a", "", kFullBody}, {200, kApplied}}},
             0,
             "Policy \"a\" updated.\nRules: 2, approvals: 1\n"},
            {"--name overrides the file's name, trimmed",
             {"policies", "apply", "-f", "$HOME/full.json", "--name", "  b ", "-o", "json"},
             {{{"GET", "/api/policies/b"}, {404, ""}},
              {{"POST", "/api/policies", "", R"({"name":"b")" + kFullBody.substr(11)}, {201, " {\"odd\" : 1}"}}},
             0,
             " {\"odd\" : 1}\n"},
            {"a raw spec keeps every written field and ignores its name key",
             {"policies", "apply", "-f", "$HOME/raw.yml", "--name", "r"},
             {{{"GET", "/api/policies/r"}, {404, ""}},
              {{"POST", "/api/policies", "",
                R"({"name":"r","spec":{"policies":[{"permission":"deny","resource":"db","tags":["prod"]}],)"
                R"("approvals":[{"name":"r","approvers":{"groups":null},"defaultDuration":"1h",)"
                R"("delivery":{"connectors":["slack"],"mode":"push","fallbackToUI":true}}]}})"},
               {201, "{}"}}},
             0,
             "Policy \"r\" created.\nRules: 0, approvals: 0\n"},
            {"a key Spec is not spec: the document is a raw spec",
             {"policies", "apply", "-f", "$HOME/capital.json", "--name", "c"},
             {{{"GET", "/api/policies/c"}, {404, ""}},
              {{"POST", "/api/policies", "", R"({"name":"c","spec":{"policies":[{"permission":"deny"}]}})"},
               {201, "{}"}}},
             0,
             "Policy \"c\" created.\nRules: 0, approvals: 0\n"},
            {"only the first YAML document counts; unknown keys are left out",
             {"policies", "apply", "-f", "$HOME/twodocs.yaml"},
             {{{"GET", "/api/policies/first"}, {404, ""}},
              {{"POST", "/api/policies", "", R"({"name":"first","spec":{"policies":[{"permission":"allow"}]}})"},
               {201, "{}"}}},
             0,
             "Policy \"first\" created.\nRules: 0, approvals: 0\n"},
            {"a probe failing otherwise writes nothing",
             {"policies", "apply", "-f", "$HOME/full.json"},
             {{{"GET", "/api/policies/a"}, {403, "forbidden"}}},
             1,
             "",
             "Error: API error (HTTP 403): forbidden\n"},
            {"a probe that cannot connect writes nothing",
             {"policies", "apply", "-f", "$HOME/full.json"},
             {{{"GET", "/api/policies/a"}, {0, "", "connection refused"}}},
             1,
             "",
             "Error: request failed: connection refused\n"},
            {"a transport failure naming HTTP 404 is no 404: nothing is created",
             {"policies", "apply", "-f", "$HOME/full.json"},
             {{{"GET", "/api/policies/a"}, {0, "", "Get \"u\": proxy answered HTTP 404"}}},
             1,
             "",
             "Error: request failed: Get \"u\": proxy answered HTTP 404\n"},
            {"a failed write is reported",
             {"policies", "apply", "-f", "$HOME/full.json"},
             {{{"GET", "/api/policies/a"}, {404, ""}}, {{"POST", "/api/policies", "", kFullBody}, {400, "bad"}}},
             1,
             "",
             "Error: API error (HTTP 400): bad\n"},
            {"an unreadable answer after the write",
             {"policies", "apply", "-f", "$HOME/full.json"},
             {{{"GET", "/api/policies/a"}, {200, ""}}, {{"PUT", "/api/policies/a", "", kFullBody}, {200, "[]"}}},
             1,
             "",
             "Error: failed to parse response: json: cannot unmarshal array into Go value of type "
             "commands.cliPolicyResponse\n"},
        }));
}

// No case here lists an exchange, so each refusal must come before the probe. The name is checked
// ahead of the rules: nothing.json lacks both and reports the name. raw.yml fails although it
// contains a name, because only a document with spec may name its policy in the file.
TEST(PoliciesCommands, ApplyValidatesBeforeSendingAnything) {
    // norules.json has a name, which leaves the empty rule list as its only fault, and
    // wrongkind.yaml is given --name for the same reason. Its YAML number is reported in JSON
    // terms, with the field path policies.permission. A file of blank lines is an error of its own
    // and not an empty policy, and a top-level list is refused because the document has to be a
    // mapping.
    runCommandCases(withPolicyFiles({
            {"no file", {"policies", "apply", "-f", "  "}, {}, 1, "", "Error: --file is required\n"},
            {"raw spec without --name",
             {"policies", "apply", "-f", "$HOME/raw.yml"},
             {},
             1,
             "",
             "Error: policy name is required; add it to the file or pass --name\n"},
            {"no rules", {"policies", "apply", "-f", "$HOME/norules.json"}, {}, 1, "",
             "Error: policy spec must include at least one rule\n"},
            {"neither name nor rules: the name comes first",
             {"policies", "apply", "-f", "$HOME/nothing.json"},
             {},
             1,
             "",
             "Error: policy name is required; add it to the file or pass --name\n"},
            {"a value of the wrong kind",
             {"policies", "apply", "-f", "$HOME/wrongkind.yaml", "--name", "w"},
             {},
             1,
             "",
             "Error: decode policy spec: json: cannot unmarshal number into Go struct field "
             "cliPolicyRule.policies.permission of type string\n"},
            {"an empty file",
             {"policies", "apply", "-f", "$HOME/empty.yaml"},
             {},
             1,
             "",
             "Error: failed to decode \"$HOME/empty.yaml\": structured document is empty\n"},
            {"a document that is not a mapping",
             {"policies", "apply", "-f", "$HOME/list.json"},
             {},
             1,
             "",
             "Error: failed to decode \"$HOME/list.json\": json: cannot unmarshal array into Go value of type "
             "map[string]interface {}\n"},
        }));
}

// Hostile YAML is refused while the file is read: nothing is sent. The
// governance commands that apply files all read them the same way.
TEST(PoliciesCommands, ApplyRefusesHostileYamlBeforeSendingAnything) {
    // Level 0 is a list of nine plain strings, and each later level repeats the one before it nine
    // times.
    std::string bomb = "l0: &l0 [lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
    for (int i = 1; i <= 7; ++i) {
        const std::string prev = "*l" + std::to_string(i - 1);
        bomb += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " [" + prev;
        // Eight more aliases after the one already written make nine. Another number here would
        // change the growth, and with it possibly the line at which the document is refused.
        for (int k = 0; k < 8; ++k) bomb += ", " + prev;
        bomb += "]\n";
    }
    // The last two files are ordinary policies apart from their odd bytes, so nothing else can be
    // the cause of the refusal. The NUL is added as a char because a string built from a plain
    // literal would end at it and lose the rest. The literal after \xfe is split because a hex
    // escape takes in every hex digit that follows, and the 1 would become part of it.
    const std::map<std::string, std::string> files = {
        {"self.yaml", "&a [*a]\n"},
        {"spec.yaml", "name: &n x\nspec: &s\n  self: *s\n"},
        {"bomb.yaml", bomb},
        {"nul-byte.yaml", std::string("name: p1") + '\0' + "evil\nspec:\n  policies:\n    - permission: allow\n"},
        {"bytes.yaml", "name: p\xff\xfe" "1\nspec:\n  policies:\n    - permission: allow\n"},
    };
    // The common start of every expected message. Each case adds the file name and the parser's
    // reason, so all three command groups are held to the same wording.
    const std::string refusal = "Error: failed to decode \"$HOME/";
    std::vector<testing::CommandCase> cases =
        {
            {"an alias inside its own anchor",
             {"policies", "apply", "-f", "$HOME/self.yaml"},
             {},
             1,
             "",
             refusal + "self.yaml\": yaml: line 1: anchor 'a' value contains itself\n"},
            {"a spec that contains itself",
             {"policies", "apply", "-f", "$HOME/spec.yaml"},
             {},
             1,
             "",
             refusal + "spec.yaml\": yaml: line 3: anchor 's' value contains itself\n"},
            {"identity providers read files the same way",
             {"identity-providers", "apply", "-f", "$HOME/spec.yaml"},
             {},
             1,
             "",
             refusal + "spec.yaml\": yaml: line 3: anchor 's' value contains itself\n"},
            {"approval connectors read files the same way",
             {"approval-connectors", "apply", "-f", "$HOME/self.yaml"},
             {},
             1,
             "",
             refusal + "self.yaml\": yaml: line 1: anchor 'a' value contains itself\n"},
            {"nine-fold aliases seven levels deep",
             {"policies", "apply", "-f", "$HOME/bomb.yaml"},
             {},
             1,
             "",
             refusal + "bomb.yaml\": yaml: line 4: document contains excessive aliasing\n"},
            {"a NUL in a name",
             {"policies", "apply", "-f", "$HOME/nul-byte.yaml"},
             {},
             1,
             "",
             refusal + "nul-byte.yaml\": yaml: line 1: control characters are not allowed\n"},
            {"bytes that are not UTF-8",
             {"policies", "apply", "-f", "$HOME/bytes.yaml"},
             {},
             1,
             "",
             refusal + "bytes.yaml\": yaml: line 1: invalid leading UTF-8 octet\n"},
        };
    // The files are set here because withPolicyFiles would put its own map in their place.
    for (auto& c : cases) c.files = files;
    runCommandCases(cases);
}

// Parsing must leave values exactly as typed, blanks included. Trimming --name is left to the
// apply run, where "  b " becomes b, and translate has to send its text with the blanks still
// there.
TEST(PoliciesCommands, FlagsAreParsedAsGiven) {
    auto apply = testing::parseOptions<PolicyApplyOptions>(
        [](auto runF) { return newPoliciesApplyCmd(std::move(runF)); }, {"apply", "-f", "p.yaml", "--name", " b "});
    // Stops the test before opts is dereferenced, and prints the command's error text so that a
    // refused parse explains itself.
    ASSERT_TRUE(apply.opts) << apply.result.err;
    EXPECT_EQ(apply.opts->file, "p.yaml");
    EXPECT_EQ(apply.opts->name, " b ");

    // Uses the --from=value form, in which everything after the equals sign belongs to the value,
    // so both leading blanks and the trailing one must survive.
    auto translate = testing::parseOptions<PolicyTranslateOptions>(
        [](auto runF) { return newPoliciesTranslateCmd(std::move(runF)); }, {"translate", "--from=  deny all "});
    ASSERT_TRUE(translate.opts) << translate.result.err;
    EXPECT_EQ(translate.opts->from, "  deny all ");
}

}  // namespace
}  // namespace vk::commands
