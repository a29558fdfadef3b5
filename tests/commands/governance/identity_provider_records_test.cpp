// Reading identity-provider files into the apply request: the two forms,
// trimming, the order of the required-field checks, and the request body.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/governance/identity_provider_records.h"
#include "support/temp_dir.h"

namespace vk::commands {
namespace {

using testing::TempDir;

// Feeds identity-provider files to loadIdentityProviderApplyRequest and compares the encoded
// request, or the error, with one expected text. Each row is written to a temporary directory,
// loaded together with its name override, and turned back into text by runFileCases. Most tests
// are tables for that helper: accepted files in several spellings, incomplete requests, and files
// that cannot be decoded. A path that does not exist is tried on its own, and
// identityProviderSpecIsZero is called directly with specs built in memory.
struct FileCase {
    std::string name;
    std::string file;  // its extension picks the reader
    std::string contents;
    // Stands for the value of --name. A blank text leaves the name from the file in place.
    std::string nameOverride;
    // The request body when the file is accepted, or "Error: " and the
    // message, where %s stands for the file's path.
    std::string want;
};

// The tail of a request body: it begins at the spec key and its last two braces close the spec and
// the whole request. Rows put only the opening brace, the name and perhaps the namespace in front.
// Sharing it shows that YAML, JSON and the raw form lead to the same spec.
const std::string kSpecBody =
    R"("spec":{"host":"app.example.com","identityProvider":{"issuer":"https://issuer.example.com",)"
    R"("jwksUri":"https://issuer.example.com/jwks","audiences":["api"]},"userIDClaim":"sub",)"
    R"("allowedDomains":["example.com","corp.example"]}})";

// Checks a whole table; accepted and rejected files go through the same steps, and only the form
// of the final text differs.
void runFileCases(const std::vector<FileCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for every row lets rows reuse names such as "idp.yaml" without seeing
        // each other's files.
        TempDir dir;
        const std::string path = dir.write(c.file, c.contents);
        auto got = loadIdentityProviderApplyRequest(path, c.nameOverride);
        std::string want = c.want;
        // Puts the real path where the expected message has %s, which is possible only after the
        // write. Rows without the mark are left alone, as replace would throw at npos.
        if (auto at = want.find("%s"); at != std::string::npos) want.replace(at, 2, path);
        if (got)
            EXPECT_EQ(encodeIdentityProviderApplyRequest(*got), want);
        else
            EXPECT_EQ("Error: " + got.error().message, want);
    }
}

// In the full form the settings sit under spec; in the raw form they are top-level keys beside the
// name and namespace. The raw reading is used only when the first reading finds an empty spec.
TEST(IdentityProviderFile, BothFormsAndBothReaders) {
    runFileCases({
        {"full request in YAML", "idp.yaml",
         "name: okta\nnamespace: team\nspec:\n  host: app.example.com\n  identityProvider:\n"
         "    issuer: https://issuer.example.com\n    jwksUri: https://issuer.example.com/jwks\n"
         "    audiences: [api]\n  userIDClaim: sub\n  allowedDomains: [example.com, corp.example]\n",
         "", R"({"name":"okta","namespace":"team",)" + kSpecBody},
        {"full request in JSON, keys matched regardless of case", "idp.json",
         R"({"NAME":"okta","Spec":{"HOST":"app.example.com","identityprovider":{"Issuer":"https://issuer.example.com",)"
         R"("jwksURI":"https://issuer.example.com/jwks","audiences":["api"]},"userIdClaim":"sub",)"
         R"("allowedDomains":["example.com","corp.example"]},"unknown":[1,{"x":null}]})",
         "", R"({"name":"okta",)" + kSpecBody},
        {"YAML keys match exactly: Name is not name", "idp.yml",
         "Name: okta\nspec:\n  host: h\n  identityProvider: {issuer: i, jwksUri: j}\n  userIDClaim: sub\n", "",
         "Error: identity provider name is required; provide it in the file or via --name"},
        {"raw spec with top-level name and namespace", "raw.yaml",
         "name: okta\nnamespace: team\nhost: app.example.com\nidentityProvider:\n"
         "  issuer: https://issuer.example.com\n  jwksUri: https://issuer.example.com/jwks\n  audiences: [api]\n"
         "userIDClaim: sub\nallowedDomains: [example.com, corp.example]\n",
         "", R"({"name":"okta","namespace":"team",)" + kSpecBody},
        {"raw spec in JSON named by --name", "raw.json",
         R"({"host":"h","identityProvider":{"issuer":"i","jwksUri":"j"},"userIDClaim":"sub"})", "okta",
         R"({"name":"okta","spec":{"host":"h","identityProvider":{"issuer":"i","jwksUri":"j"},"userIDClaim":"sub"}})"},
        {"raw spec without any name", "raw.json",
         R"({"host":"h","identityProvider":{"issuer":"i","jwksUri":"j"},"userIDClaim":"sub"})", "",
         "Error: identity provider name is required; provide it in the file or via --name"},
        {"a spec holding only domains is not read again as a raw spec", "idp.yaml",
         "name: a\nspec:\n  allowedDomains: [x]\nhost: h\nidentityProvider: {issuer: i, jwksUri: j}\nuserIDClaim: s\n",
         "", "Error: identity provider spec.host is required"},
        {"a spec of blanks is empty: the top-level keys are read instead", "idp.yaml",
         "name: a\nspec:\n  host: '  '\nhost: h\nidentityProvider: {issuer: i, jwksUri: j}\nuserIDClaim: s\n", "",
         R"({"name":"a","spec":{"host":"h","identityProvider":{"issuer":"i","jwksUri":"j"},"userIDClaim":"s"}})"},
        {"--name, trimmed, replaces the file's name", "idp.json",
         R"({"name":"a","spec":{"host":"h","identityProvider":{"issuer":"i","jwksUri":"j"},"userIDClaim":"s"}})",
         " b \t", R"({"name":"b","spec":{"host":"h","identityProvider":{"issuer":"i","jwksUri":"j"},"userIDClaim":"s"}})"},
        {"a blank --name keeps the file's name", "idp.json",
         R"({"name":"a","spec":{"host":"h","identityProvider":{"issuer":"i","jwksUri":"j"},"userIDClaim":"s"}})",
         "   ", R"({"name":"a","spec":{"host":"h","identityProvider":{"issuer":"i","jwksUri":"j"},"userIDClaim":"s"}})"},
        {"texts are trimmed of Unicode white space, lists are kept as given", "idp.json",
         "{\"name\":\" a\\u00a0\",\"namespace\":\" \",\"spec\":{\"host\":\"\\th \",\"identityProvider\":"
         "{\"issuer\":\" i\\n\",\"jwksUri\":\"\\u2003j\",\"audiences\":[\" x \",\"\"]},\"userIDClaim\":\" s \","
         "\"allowedDomains\":[\" d \"]}}",
         "",
         R"({"name":"a","spec":{"host":"h","identityProvider":{"issuer":"i","jwksUri":"j","audiences":[" x ",""]},)"
         R"("userIDClaim":"s","allowedDomains":[" d "]}})"},
        {"empty lists are left out", "idp.yaml",
         "name: a\nspec: {host: h, identityProvider: {issuer: i, jwksUri: j, audiences: []}, userIDClaim: s, "
         "allowedDomains: []}\n",
         "", R"({"name":"a","spec":{"host":"h","identityProvider":{"issuer":"i","jwksUri":"j"},"userIDClaim":"s"}})"},
        {"YAML scalars of other kinds read as their text", "idp.yaml",
         "name: 42\nspec: {host: true, identityProvider: {issuer: 1.5, jwksUri: j}, userIDClaim: s}\n", "",
         R"({"name":"42","spec":{"host":"true","identityProvider":{"issuer":"1.5","jwksUri":"j"},"userIDClaim":"s"}})"},
        {"only the first YAML document is read; non-text keys are unknown keys", "idp.yaml",
         "name: a\n1: one\ntrue: yes\nspec: {host: h, identityProvider: {issuer: i, jwksUri: j}, userIDClaim: s}\n"
         "---\nname: b\n",
         "", R"({"name":"a","spec":{"host":"h","identityProvider":{"issuer":"i","jwksUri":"j"},"userIDClaim":"s"}})"},
    });
}

// The checks run in a fixed order and stop at the first gap: name, host, issuer, JWKS URI, user
// claim. Each row leaves a different first gap or reaches the same one by another route.
TEST(IdentityProviderFile, RequiredFieldsInOrder) {
    // Opens both the request and its spec and already gives a name, so rows that use it get past
    // the name check. They must close two braces themselves.
    const std::string head = R"({"name":"a","spec":{)";
    // Blanks count as missing: a host of two spaces gives the host error, and a user claim of one
    // space the last error. An empty object and a null document both decode without error, and
    // fail only because no name is found. The third row gives a user claim but neither name nor
    // host, and it is the name that gets reported.
    runFileCases({
        {"nothing at all", "a.json", "{}", "",
         "Error: identity provider name is required; provide it in the file or via --name"},
        {"a null document", "a.yaml", "null\n", "",
         "Error: identity provider name is required; provide it in the file or via --name"},
        {"the name comes before the host", "a.json", R"({"spec":{"userIDClaim":"s"}})", "",
         "Error: identity provider name is required; provide it in the file or via --name"},
        {"a host of blanks", "a.json", head + R"("host":"  ","userIDClaim":"s"}})", "",
         "Error: identity provider spec.host is required"},
        {"the issuer before the JWKS URI", "a.json", head + R"("host":"h","userIDClaim":"s"}})", "",
         "Error: identity provider spec.identityProvider.issuer is required"},
        {"the JWKS URI before the user claim", "a.json",
         head + R"("host":"h","identityProvider":{"issuer":"i"}}})", "",
         "Error: identity provider spec.identityProvider.jwksUri is required"},
        {"the user claim last", "a.json",
         head + R"("host":"h","identityProvider":{"issuer":"i","jwksUri":"j"},"userIDClaim":" "}})", "",
         "Error: identity provider spec.userIDClaim is required"},
    });
}

// These files fail while being decoded, before the required fields are looked at, so each message
// names the path and then the reader's own complaint.
TEST(IdentityProviderFile, UnreadableFiles) {
    runFileCases({
        {"empty", "a.yaml", " \n\t\n", "", "Error: failed to decode \"%s\": structured document is empty"},
        {"neither JSON nor YAML", "a.txt", "{ [ nope", "",
         "Error: failed to decode \"%s\": unsupported structured document format \".txt\""},
        {"YAML in a .json file", "a.json", "name: a\n", "",
         "Error: failed to decode \"%s\": invalid character 'a' in literal null (expecting 'u')"},
        {"a list where a text belongs (full form)", "a.yaml", "name: a\nspec:\n  host: [h]\n", "",
         "Error: failed to decode \"%s\": yaml: unmarshal errors:\n  line 3: cannot unmarshal !!seq into string"},
        {"a list where a text belongs (raw form, found on the second reading)", "a.yaml",
         "name: a\nhost: h\nuserIDClaim: [s]\n", "",
         "Error: failed to decode \"%s\": yaml: unmarshal errors:\n  line 3: cannot unmarshal !!seq into string"},
        {"a text where a list belongs", "a.json", R"({"spec":{"identityProvider":{"audiences":"api"}}})", "",
         "Error: failed to decode \"%s\": json: cannot unmarshal string into Go struct field "
         "cliIdentityProviderConfig.spec.identityProvider.audiences of type []string"},
        {"a number where a text belongs", "a.json", R"({"name":7})", "",
         "Error: failed to decode \"%s\": json: cannot unmarshal number into Go struct field "
         "cliIdentityProviderApplyRequest.name of type string"},
        {"a spec that is not a mapping", "a.yaml", "name: a\nspec: text\n", "",
         "Error: failed to decode \"%s\": yaml: unmarshal errors:\n"
         "  line 2: cannot unmarshal !!str `text` into commands.cliIdentityProviderSpec"},
        {"a document that is a list", "a.json", "[1]", "",
         "Error: failed to decode \"%s\": json: cannot unmarshal array into Go value of type "
         "commands.cliIdentityProviderApplyRequest"},
        {"a repeated key", "a.yaml", "name: a\nname: b\n", "",
         "Error: failed to decode \"%s\": yaml: unmarshal errors:\n  line 2: mapping key \"name\" already defined at "
         "line 1"},
    });
}

TEST(IdentityProviderFile, MissingFile) {
    // The directory exists and only the file in it is absent, so the error comes from opening the
    // file itself.
    TempDir dir;
    auto got = loadIdentityProviderApplyRequest(dir.path() + "/none.yaml", "");
    ASSERT_FALSE(got);
    // A failed read has its own prefix, separate from the decoding errors. The path appears twice,
    // quoted in the loader's part and bare in the system's part of the message.
    EXPECT_EQ(got.error().message, "failed to read file \"" + dir.path() + "/none.yaml\": open " + dir.path() +
                                       "/none.yaml: no such file or directory");
}

// Texts and lists are judged differently: a text of blanks counts as nothing, but a list counts as
// soon as it has an entry, even an empty text.
TEST(IdentityProviderFile, SpecIsZero) {
    struct Case {
        std::string name;
        cliIdentityProviderSpec spec;
        bool zero;
    };
    // Each non-zero row sets a single field, so a field dropped from the check would make exactly
    // its own row fail. The designated initializers have to follow the order in which the members
    // are declared.
    const std::vector<Case> cases = {
        {"nothing", {}, true},
        {"only blanks", {.Host = " ", .IdentityProvider = {.Issuer = "\t", .JWKSURI = "\n"}, .UserIDClaim = "  "}, true},
        {"a host", {.Host = "h"}, false},
        {"a user claim", {.UserIDClaim = "s"}, false},
        {"an issuer", {.IdentityProvider = {.Issuer = "i"}}, false},
        {"a JWKS URI", {.IdentityProvider = {.JWKSURI = "j"}}, false},
        {"an audience, even an empty one", {.IdentityProvider = {.Audiences = {""}}}, false},
        {"a domain", {.AllowedDomains = {"d"}}, false},
    };
    // A plain EXPECT lets the remaining rows run after a mismatch, and the row's name in the
    // message tells which field was misjudged.
    for (const auto& c : cases) EXPECT_EQ(identityProviderSpecIsZero(c.spec), c.zero) << c.name;
}

}  // namespace
}  // namespace vk::commands
