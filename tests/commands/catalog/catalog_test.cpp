/*
 * Calls the catalog functions directly, without a command line: they resolve a model, build and
 * encode a deploy payload, make a list query, decode and print a manifest, and write a template to
 * disk. Most results are compared as whole strings, so key order, blanks and error wording are
 * held fixed too. The tests that write files share a fixture with a temporary folder and look at
 * what lies on disk after a run, failed runs included. Where the rules for file names differ
 * between systems, the cases ask followsWindowsNames which outcome to expect.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "commands/catalog/catalog.h"
#include "files/windows_names.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace vk::commands;

// A non-blank override wins over the default. A default without a slash gets the provider openai,
// whereas an override without one is refused, and two blank inputs give an empty list without an
// error.
TEST(CatalogLLMConfigs, ResolvesDefaultAndOverride) {
    struct Case {
        const char* defaultModel;
        const char* override;
        // The members are model, provider and role, in that order, so the model comes first
        // although the input has the provider first.
        std::vector<deployLLMConfig> want;
        // Null means that the call must succeed and give want.
        const char* error;
    } cases[] = {
        {"gpt-4o-mini", "", {{"gpt-4o-mini", "openai", "default"}}, nullptr},
        {" anthropic/claude-3 ", "", {{"claude-3", "anthropic", "default"}}, nullptr},
        {"", "", {}, nullptr},
        {"  ", " ", {}, nullptr},
        {"gpt-4o-mini", " azure / deployments/gpt-4 ", {{"deployments/gpt-4", "azure", "default"}}, nullptr},
        {"gpt-4o-mini", "gpt-4o", {}, "catalog deploy model must be in provider/model format; got \"gpt-4o\""},
        {"openai/", "", {}, "catalog deploy model must be in provider/model format; got \"openai/\""},
        {"/m", "", {}, "catalog deploy model must be in provider/model format; got \"/m\""},
    };
    for (const auto& c : cases) {
        // The split is at the first slash and each side is trimmed: " azure / deployments/gpt-4 "
        // gives azure and deployments/gpt-4. An empty side, as in "openai/" or "/m", is an error
        // that quotes the input.
        auto got = resolveCatalogLLMConfigs(c.defaultModel, c.override);
        if (c.error) {
            ASSERT_FALSE(got) << c.defaultModel << " " << c.override;
            EXPECT_EQ(got.error().message, c.error);
            continue;
        }
        ASSERT_TRUE(got) << got.error().message;
        EXPECT_EQ(*got, c.want) << c.defaultModel << " " << c.override;
    }
}

// A manifest with a value for each field the payload draws on. The prompt and the identity
// provider have blanks around them, to show that the payload trims them.
catalogManifest sampleManifest() {
    catalogManifest m;
    m.ID = "support-bot";
    m.DefaultModel = "gpt-4o-mini";
    auto& t = m.DeploymentTemplate;
    t.SystemPrompt = "  Be kind.  ";
    t.RequiredTools = {"a", "b"};
    t.Policies = {"p"};
    t.IdentityProvider = " idp ";
    // Given out of order; the expected bodies list agent.py first.
    t.SourceFiles = {{"lib/util.py", "u"}, {"agent.py", "x"}};
    // Goes with the files set above: whether the object was null is kept apart from the map
    // itself.
    t.SourceFilesNull = false;
    t.WorkflowRef = "wf";  // never sent
    return m;
}

// An empty flag or list leaves the template's value in force, and a non-empty one replaces it
// whole. The agent name comes from the flag, then the template, then the manifest's id.
TEST(CatalogDeployPayload, TemplateValuesAndOverrides) {
    struct Case {
        const char* name;
        std::function<void(catalogManifest&)> edit;
        std::string nameFlag, model, idp;
        std::vector<std::string> tools, policies;
        // Read by its form: a text that starts with "{" is the body, another text is the error,
        // and an empty one asks for a check of the name alone.
        std::string want;  // body, or error message
    } cases[] = {
        {"template defaults", nullptr, "", "", "", {}, {},
         R"({"agent_name":"support-bot","identity_provider":"idp",)"
         R"("llm_configs":[{"model":"gpt-4o-mini","provider":"openai","role":"default"}],"policies":["p"],)"
         R"("required_tools":["a","b"],"source_files":{"agent.py":"x","lib/util.py":"u"},"system_prompt":"Be kind."})"},
        {"overrides replace whole lists, taken as typed", nullptr, " custom ", "anthropic/claude", " other ",
         {" x ", ""}, {"q", "q"},
         R"({"agent_name":"custom","identity_provider":"other",)"
         R"("llm_configs":[{"model":"claude","provider":"anthropic","role":"default"}],"policies":["q","q"],)"
         R"("required_tools":[" x ",""],"source_files":{"agent.py":"x","lib/util.py":"u"},"system_prompt":"Be kind."})"},
        {"template agent name before the id", [](catalogManifest& m) { m.DeploymentTemplate.AgentName = " tmpl "; },
         "", "", "", {}, {}, ""},
        {"no source files and no model",
         [](catalogManifest& m) {
             // Without a model and with a fresh template, the empty members drop out of the body,
             // but source_files is still written, as null.
             m.DefaultModel.clear();
             m.DeploymentTemplate = {};
         },
         "", "", "", {}, {}, R"({"agent_name":"support-bot","source_files":null})"},
        {"no name anywhere",
         [](catalogManifest& m) {
             // A blank id counts as none, and as neither the flag nor the template has a name,
             // nothing is left to fall back on.
             m.ID = "  ";
         },
         "", "", "", {}, {}, "catalog manifest is missing an agent name"},
        {"bad model override", nullptr, "", "gpt-4o", "", {}, {},
         "catalog deploy model must be in provider/model format; got \"gpt-4o\""},
    };
    for (const auto& c : cases) {
        // A new copy for each case, so that one case's edit does not reach the next.
        catalogManifest m = sampleManifest();
        if (c.edit) c.edit(m);
        // Name and identity provider are trimmed (" custom " becomes custom), while list entries
        // stay as typed: " x " and "" both reach the body, and so does a repeated q.
        auto p = buildCatalogDeployPayload(m, c.nameFlag, c.tools, c.model, c.policies, c.idp);
        // Has to come before the test for "{", which an empty want would fail and so be taken for
        // an expected error.
        if (c.want.empty()) {  // only the name is under test
            ASSERT_TRUE(p) << c.name;
            EXPECT_EQ(p->agentName, "tmpl") << c.name;
            continue;
        }
        if (!c.want.starts_with("{")) {
            ASSERT_FALSE(p) << c.name;
            EXPECT_EQ(p.error().message, c.want) << c.name;
            continue;
        }
        ASSERT_TRUE(p) << c.name << ": " << p.error().message;
        EXPECT_EQ(encodeDeployPayload(*p), c.want) << c.name;
    }
}

// Works on lists that are already split, as the flag parser leaves them, and checks what the query
// makes of blanks and zero.
TEST(CatalogListQuery, DefaultsAndCommaSeparatedFilters) {
    EXPECT_EQ(vk::client::encodeQuery(catalogListQuery({})), "page=1&page_size=24");
    CatalogListOptions opts;
    opts.search = "  support bot ";
    // "b " is trimmed and the blank entry dropped, so three values remain, in the order given.
    opts.categories = {"a", " ", "b ", "c"};
    opts.tags = {"  "};
    // A page of 0 leaves the key out of the query instead of sending page=0; the page size is sent
    // independently of it.
    opts.page = 0;
    opts.pageSize = 5;
    const auto q = catalogListQuery(opts);
    EXPECT_EQ(q.at("category"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(q.at("search"), (std::vector<std::string>{"support bot"}));
    // A filter whose entries are all blank sends no key at all, not an empty one.
    EXPECT_FALSE(q.contains("tag"));
    EXPECT_FALSE(q.contains("page"));
    EXPECT_EQ(q.at("page_size"), (std::vector<std::string>{"5"}));
}

// An answer with something for each rule of re-encoding: characters that HTML treats specially,
// unknown keys at two levels, an empty prompt content, and source files and metadata out of
// alphabetical order.
const char* kManifestAnswer = R"({
  "id": "support-bot", "version": "1.1.0", "name": "Support <Bot> & Co",
  "summary": "Answers", "category": "support", "tags": ["a"],
  "defaultModel": "gpt-4o-mini", "requiredIntegrations": ["zendesk", "slack"],
  "governanceTraits": ["pii"], "prompts": [{"title": "Hi", "content": ""}],
  "deploymentTemplate": {"sourceFiles": {"lib/util.py": "u\n", "agent.py": "a"}, "requiredTools": ["t1"],
                         "recommendedTools": ["r1"], "policies": ["p1", "p2"], "identityProvider": "google",
                         "unknownInner": 1},
  "metadata": {"z": 1, "a": {"n": 2000000}}, "changelog": "Fixes.", "publishedAt": "2026-03-02T09:30:00Z",
  "unknownKey": "dropped"
})";

TEST(CatalogManifest, ReencodesInDeclaredOrderDroppingUnknownKeys) {
    auto m = decodeCatalogManifest(kManifestAnswer);
    ASSERT_TRUE(m) << m.error().message;
    EXPECT_EQ(encodeCatalogManifest(*m, 2),
              "{\n"
              "  \"id\": \"support-bot\",\n"
              "  \"version\": \"1.1.0\",\n"
              "  \"name\": \"Support \\u003cBot\\u003e \\u0026 Co\",\n"
              "  \"summary\": \"Answers\",\n"
              "  \"category\": \"support\",\n"
              "  \"tags\": [\n    \"a\"\n  ],\n"
              "  \"defaultModel\": \"gpt-4o-mini\",\n"
              "  \"requiredIntegrations\": [\n    \"zendesk\",\n    \"slack\"\n  ],\n"
              "  \"governanceTraits\": [\n    \"pii\"\n  ],\n"
              "  \"prompts\": [\n    {\n      \"title\": \"Hi\"\n    }\n  ],\n"
              "  \"deploymentTemplate\": {\n"
              "    \"sourceFiles\": {\n      \"agent.py\": \"a\",\n      \"lib/util.py\": \"u\\n\"\n    },\n"
              "    \"requiredTools\": [\n      \"t1\"\n    ],\n"
              "    \"recommendedTools\": [\n      \"r1\"\n    ],\n"
              "    \"policies\": [\n      \"p1\",\n      \"p2\"\n    ],\n"
              "    \"identityProvider\": \"google\"\n"
              "  },\n"
              "  \"metadata\": {\n    \"a\": {\n      \"n\": 2000000\n    },\n    \"z\": 1\n  },\n"
              "  \"changelog\": \"Fixes.\",\n"
              "  \"publishedAt\": \"2026-03-02T09:30:00Z\"\n"
              "}");
    // With indent 0 the output is compact. The id, version, name and template are written even
    // when empty; the other fields are dropped.
    EXPECT_EQ(encodeCatalogManifest(catalogManifest{}, 0),
              R"({"id":"","version":"","name":"","deploymentTemplate":{}})");
}

TEST(CatalogManifest, TextView) {
    auto m = decodeCatalogManifest(kManifestAnswer);
    ASSERT_TRUE(m);
    EXPECT_EQ(printCatalogManifest(*m),
              "Name:          Support <Bot> & Co\n"
              "ID:            support-bot\n"
              "Version:       1.1.0\n"
              "Category:      support\n"
              "Summary:       Answers\n"
              "Default Model: gpt-4o-mini\n"
              "Published:     2026-03-02T09:30:00Z\n"
              "Integrations:  zendesk, slack\n"
              "Governance:    pii\n"
              "Required tools:\n  - t1\n"
              "Recommended:\n  - r1\n"
              "Identity:      google\n"
              "Policies:\n  - p1\n  - p2\n"
              "Source files:\n  - agent.py\n  - lib/util.py\n"
              "Changelog:     Fixes.\n");
    // The first five labels are printed even without a value; the later ones appear only when
    // there is something to show.
    EXPECT_EQ(printCatalogManifest(catalogManifest{}),
              "Name:          \nID:            \nVersion:       \nCategory:      \nSummary:       \n");
}

TEST(CatalogAnswers, WrongKindsFailToDecode) {
    // An error at the top names the Go type alone; one inside the object, as below, also names the
    // path of the field.
    EXPECT_EQ(decodeCatalogManifest("[1]").error().message,
              "json: cannot unmarshal array into Go value of type commands.catalogManifest");
    EXPECT_EQ(decodeCatalogManifest(R"({"deploymentTemplate": "x"})").error().message,
              "json: cannot unmarshal string into Go struct field catalogManifest.deploymentTemplate of type "
              "commands.catalogDeploymentTemplate");
    // A wrong kind deep inside one item fails the whole list; no partial result is returned.
    EXPECT_FALSE(decodeCatalogListResponse(R"({"items": [{"tags": "x"}]})"));
    EXPECT_FALSE(decodeCatalogVersionsResponse("not json"));
    // A null item is no error and keeps its place, so the list has two items and "x" is at index
    // 1.
    auto list = decodeCatalogListResponse(R"({"items": [null, {"ID": "x"}], "total": 2, "page_size": 24})");
    ASSERT_TRUE(list) << list.error().message;
    ASSERT_EQ(list->Items.size(), 2u);
    EXPECT_EQ(list->Items[1].ID, "x");  // keys also match regardless of case
    EXPECT_EQ(list->PageSize, 24);
}

// Gives each test a root of its own with two neighbours: outside, which must stay untouched, and
// work/bot, the target of most runs.
class CatalogTemplate : public ::testing::Test {
protected:
    void SetUp() override {
        // Made beforehand, so that a write that escapes the target would find a folder to land in.
        // The target is not made, so a run has to create it and its parent.
        fs::create_directories(root / "outside");
        target = shown(root / "work" / "bot");
        manifest.ID = "support-bot";
        manifest.Name = "Support Bot";
        manifest.DeploymentTemplate.SourceFiles = {{"agent.py", "print(1)\n"}, {"lib/util.py", "u = 1\n"}};
        // Set together with the map, as for a manifest that was decoded with a sourceFiles object.
        manifest.DeploymentTemplate.SourceFilesNull = false;
    }
    // A path with the system's separator throughout, as the program joins them.
    static std::string shown(fs::path p) { return p.make_preferred().string(); }
    // Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as "",
    // so absence is tested with fs::exists instead.
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Must stay above root, whose initialiser calls tmp.path(): members are initialised in the
    // order they are declared.
    vk::testing::TempDir tmp{"vk-catalog"};
    fs::path root = tmp.path(), target;
    catalogManifest manifest;
};

// A relative target is taken below the working directory the command was
// given, never below the process's own; one that could not be read is
// reported before anything is written.
TEST_F(CatalogTemplate, ARelativeTargetLiesBelowTheGivenWorkingDirectory) {
    // The last argument is the working directory and the error met when reading it. "./out/../bot"
    // is cleaned to bot, and the reported folder shows no trace of out.
    auto summary = writeCatalogTemplate("./out/../bot", manifest, false, {root.string(), ""});
    ASSERT_TRUE(summary) << summary.error().message;
    EXPECT_EQ(summary->TargetDir, shown(root / "bot"));
    EXPECT_EQ(read(root / "bot" / "lib/util.py"), "u = 1\n");
    // Would fail if the relative path had been resolved against the test process's folder.
    EXPECT_FALSE(fs::exists(fs::current_path() / "bot"));

    // The reason is given with a capital and comes back in lower case inside a Go-style message.
    auto unread = writeCatalogTemplate("bot2", manifest, false, {"", "No such file or directory"});
    ASSERT_FALSE(unread);
    EXPECT_EQ(unread.error().message, "resolve target directory: getwd .: no such file or directory");
    EXPECT_FALSE(fs::exists(root / "bot2"));
}

// Goes through one target in stages: a first write, a refusal because of a source file, a refusal
// because of the manifest file, and a forced write. Each stage builds on the files the one before
// left.
TEST_F(CatalogTemplate, WritesFilesThenRefusesToOverwriteWithoutForce) {
    auto summary = writeCatalogTemplate(target.string(), manifest, false, {});
    ASSERT_TRUE(summary) << summary.error().message;
    EXPECT_EQ(summary->TargetDir, target.string());
    EXPECT_EQ(summary->Manifest, shown(target / "velkarion.catalog.json"));
    EXPECT_EQ(summary->SourceFiles, (std::vector<std::string>{"agent.py", "lib/util.py"}));
    EXPECT_EQ(read(target / "lib/util.py"), "u = 1\n");
    // The file holds the encoding with indent 2 and nothing after it, not even a line feed.
    EXPECT_EQ(read(target / "velkarion.catalog.json"), encodeCatalogManifest(manifest, 2));
    // Source files are written without the owner's execute bit.
    EXPECT_EQ(fs::status(target / "agent.py").permissions() & fs::perms::owner_exec, fs::perms::none);

    // New contents, so that the read after the refusal can tell the kept file from an overwritten
    // one.
    manifest.DeploymentTemplate.SourceFiles["agent.py"] = "print(2)\n";
    auto again = writeCatalogTemplate(target.string(), manifest, false, {});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message,
              "target file already exists: " + shown(target / "agent.py") + " (use --force to overwrite)");
    EXPECT_EQ(read(target / "agent.py"), "print(1)\n");

    // A manifest file in the way is found after the source files, which are
    // then taken back, and the folder made for them with them.
    fs::remove(target / "agent.py");
    // With the source files gone, the manifest file is the one obstacle left.
    fs::remove_all(target / "lib");
    again = writeCatalogTemplate(target.string(), manifest, false, {});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "target file already exists: " + shown(target / "velkarion.catalog.json") +
                                         " (use --force to overwrite)");
    EXPECT_FALSE(fs::exists(target / "agent.py"));
    EXPECT_FALSE(fs::exists(target / "lib"));

    // The same call with force succeeds over the manifest file that has just stopped it.
    ASSERT_TRUE(writeCatalogTemplate(target.string(), manifest, true, {}));
    EXPECT_EQ(read(target / "velkarion.catalog.json"), encodeCatalogManifest(manifest, 2));
}

// Keys are judged after cleaning, and force does not lift the refusal.
TEST_F(CatalogTemplate, RefusesKeysThatLeaveTheTarget) {
    // "lib/../.." cleans to ".." and "a/../../outside/x" to "../outside/x", both above the target;
    // an absolute path leaves it outright, and "" and "." name no file within it.
    for (const char* key : {"../outside/evil.py", "/tmp/evil.py", "", ".", "lib/../..", "a/../../outside/x"}) {
        manifest.DeploymentTemplate.SourceFiles = {{key, "evil"}};
        auto result = writeCatalogTemplate(target.string(), manifest, true, {});
        ASSERT_FALSE(result) << key;
        EXPECT_EQ(result.error().message,
                  "catalog source file key \"" + std::string(key) + "\" escapes the target directory");
    }
    // Looks at the disk as well as the error, since an error alone would not show that nothing had
    // been written.
    EXPECT_TRUE(fs::is_empty(root / "outside"));
    EXPECT_FALSE(fs::exists(target / "velkarion.catalog.json"));

    // A NUL would cut the name short and overwrite another file; nothing is
    // written, not even the files whose keys come first.
    manifest.DeploymentTemplate.SourceFiles = {{"a.py", "first"}, {std::string("agent.py\0.txt", 13), "other"}};
    // The key was built with its length, 13 (8 + 1 + 4), because a plain literal would end at the
    // NUL. The error shows that byte as \x00.
    auto cut = writeCatalogTemplate(target.string(), manifest, true, {});
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().message, "catalog source file key \"agent.py\\x00.txt\" contains a NUL byte");
    // a.py sorts before the bad key, so its absence shows that the keys are checked before the
    // first write.
    EXPECT_FALSE(fs::exists(target / "a.py"));
    EXPECT_FALSE(fs::exists(target / "agent.py"));
    // Inside after cleaning is fine.
    manifest.DeploymentTemplate.SourceFiles = {{"lib/../agent.py", "ok"}};
    // Runs without force, so it would also fail if an earlier refused run had left an agent.py
    // behind.
    ASSERT_TRUE(writeCatalogTemplate(target.string(), manifest, false, {}));
    EXPECT_EQ(read(target / "agent.py"), "ok");
}

// Names Linux holds as they are but Windows cannot hold, or takes for one
// another: the Linux program writes them all; the Windows program refuses
// the entry, even with --force, before it creates anything.
TEST_F(CatalogTemplate, WindowsRefusesNamesItCannotHoldBeforeWritingAnything) {
    // Each case pairs the files with the message expected under Windows rules; elsewhere the same
    // files must all be written.
    struct Case {
        std::map<std::string, std::string> files;
        const char* windowsError;
    } cases[] = {
        {{{"agent.py", "a"}, {"lib/aux.py", "b"}},
         R"(catalog source file key "lib/aux.py" is not a valid file name on Windows: "aux.py" names the reserved device AUX)"},
        {{{"README.md", "a"}, {"readme.md", "b"}},
         R"(catalog source file keys "README.md" and "readme.md" name the same file on Windows)"},
        {{{"LIB/x.py", "a"}, {"lib", "b"}},
         R"(catalog source file key "lib" names the same file on Windows as the folder of "LIB/x.py")"},
        {{{"x.py", "a"}, {"x.py.", "b"}},
         R"(catalog source file key "x.py." is not a valid file name on Windows: "x.py." ends in a dot)"},
        {{{"d /x.py", "a"}, {"e.py", "b"}},
         R"(catalog source file key "d /x.py" is not a valid file name on Windows: "d " ends in a blank)"},
        {{{"a.py", "a"}, {"notes:v2.md", "b"}},
         R"(catalog source file key "notes:v2.md" is not a valid file name on Windows: "notes:v2.md" contains ":")"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A folder of its own for each case, so that names from one case cannot clash with those
        // of the next.
        const fs::path dir = target / std::to_string(n++);
        manifest.DeploymentTemplate.SourceFiles = c.files;
        auto result = writeCatalogTemplate(dir.string(), manifest, true, {});
        if (vk::files::followsWindowsNames()) {
            ASSERT_FALSE(result) << c.windowsError;
            EXPECT_EQ(result.error().message, c.windowsError);
            // Not even the target folder may exist after a refusal.
            EXPECT_FALSE(fs::exists(dir)) << c.windowsError;
            continue;
        }
        ASSERT_TRUE(result) << result.error().message;
        // Reads both files back: had two keys shared one file, one of the contents would be wrong.
        for (const auto& [key, contents] : c.files) EXPECT_EQ(read(dir / key), contents) << key;
    }
}

// Sets up three links in the target: escape leads out to a folder, alias leads to a folder inside,
// and agent.py leads to a file outside.
TEST_F(CatalogTemplate, NeverFollowsSymbolicLinksOut) {
#ifdef _WIN32
    GTEST_SKIP() << "not on Windows: the test makes symbolic links, which need a privilege there";
#endif
    fs::create_directories(target / "inner");
    fs::create_directory_symlink(root / "outside", target / "escape");
    fs::create_directory_symlink(target / "inner", target / "alias");
    // The stream is a temporary, closed at the end of the statement, so the contents are on disk
    // before the runs below.
    std::ofstream(root / "outside" / "victim.txt") << "keep";
    fs::create_symlink(root / "outside" / "victim.txt", target / "agent.py");

    manifest.DeploymentTemplate.SourceFiles = {{"escape/evil.py", "evil"}};
    // Force is on, so the refusal is due to the link and not to an existing file.
    auto result = writeCatalogTemplate(target.string(), manifest, true, {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message,
              "catalog source file key \"escape/evil.py\" leads outside the target directory through a symbolic link");
    // Checked at the place the link leads to, where a followed link would have put the file.
    EXPECT_FALSE(fs::exists(root / "outside" / "evil.py"));

    // A link at the file itself is refused even with --force.
    manifest.DeploymentTemplate.SourceFiles = {{"agent.py", "evil"}};
    result = writeCatalogTemplate(target.string(), manifest, true, {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "write agent.py: open " + (target / "agent.py").string() +
                                          ": too many levels of symbolic links");
    // The error could come after the damage, so the contents behind the link are compared too.
    EXPECT_EQ(read(root / "outside" / "victim.txt"), "keep");

    // A link that stays inside the target is an ordinary directory.
    manifest.DeploymentTemplate.SourceFiles = {{"alias/ok.py", "ok"}};
    // Here the link's goal counts, not the link as such: alias resolves to inner, where the file
    // is then found.
    ASSERT_TRUE(writeCatalogTemplate(target.string(), manifest, false, {}));
    EXPECT_EQ(read(target / "inner" / "ok.py"), "ok");
}

// Every entry of the tree below a folder, links not followed: its kind,
// and a file's permission bits and contents.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        // symlink_status describes the link itself; plain status would follow it and report the
        // kind of its goal.
        const fs::file_status st = it->symlink_status();
        // Keys are relative and use forward slashes on each system, so they can be written out in
        // expected lists.
        std::string& shown = entries[fs::relative(it->path(), folder).generic_string()];
        if (fs::is_symlink(st)) {
            shown = "link to " + fs::read_symlink(it->path()).string();
        } else if (fs::is_directory(st)) {
            shown = "folder";
        } else {
            std::ifstream in(it->path(), std::ios::binary);
            // The bits come first, as a decimal number: a file with mode 0600 that holds "old"
            // gives "384 old".
            shown = std::to_string(static_cast<unsigned>(st.permissions())) + " " +
                    std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return entries;
}

// A run that fails, whether a check before the first write or a write
// refuses, leaves the folder it was given as it was: nothing made, nothing
// replaced, no folder left empty, nothing set aside left behind.
TEST_F(CatalogTemplate, AFailedRunLeavesTheTargetAsItWas) {
    // The wording of the messages depends on whose naming rules apply, so the varying parts are
    // chosen once and put into the expected texts below.
    const std::string where = vk::files::followsWindowsNames() ? " on Windows" : "";
    const std::string unit = vk::files::followsWindowsNames() ? "characters" : "bytes";
    const std::string allows = vk::files::followsWindowsNames() ? "Windows allows" : "this system allows";
    const size_t maxPath = vk::files::followsWindowsNames() ? 32767 : 4095;
    std::string deep;
    // 20000 times "a/" and x.py make 40004 characters, over either limit, while each name is
    // short, so the path's length is what gets reported. The expected total adds 1 for the
    // separator behind the target.
    for (int i = 0; i < 20000; ++i) deep += "a/";
    deep += "x.py";
    // With ".py" the name has the 5003 characters that the message gives.
    const std::string longName(5000, 'n');
    const fs::path fresh = root / "work" / "new" / "bot";  // neither it nor its parents exist
    // The cases with the fresh folder check that new parents disappear again; those with target
    // check that existing files come back.
    struct Case {
        const char* name;
        fs::path dir;
        std::map<std::string, std::string> files;
        bool force;
        std::string error;
    } cases[] = {
        {"a name too long", fresh, {{"agent.py", "a"}, {longName + ".py", "b"}}, true,
         "catalog source file key \"" + longName + ".py\" has a name of 5003 " + unit + ", longer than the 255 " + allows},
        {"a path too long", fresh, {{deep, "deep"}}, true,
         "catalog source file key \"" + deep + "\" makes a path of " +
             std::to_string(shown(fresh).size() + 1 + deep.size()) + " " + unit + ", longer than the " +
             std::to_string(maxPath) + " " + allows},
        {"one file under two keys", fresh, {{"a.py", "1"}, {"./a.py", "2"}}, true,
         "catalog source file keys \"./a.py\" and \"a.py\" name the same file" + where},
        {"a file where a folder is needed", fresh, {{"lib", "1"}, {"lib/x.py", "2"}}, true,
         "catalog source file key \"lib\" names the same file" + where + " as the folder of \"lib/x.py\""},
        {"a source folder where the manifest goes", fresh, {{"a.py", "1"}, {"velkarion.catalog.json/x", "2"}}, true,
         "write manifest file: open " + shown(fresh / "velkarion.catalog.json") + ": is a directory"},
        {"a manifest found after the source files", target, {{"new.py", "new"}, {"new/x.py", "x"}}, false,
         "target file already exists: " + shown(target / "velkarion.catalog.json") + " (use --force to overwrite)"},
        {"a folder in a replaced file's way", target, {{"a/x.py", "x"}, {"agent.py", "new"}, {"lib", "file"}}, true,
         "write lib: open " + shown(target / "lib") + ": is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier working copy: a file with modes of its own, a folder,
        // the manifest file.
        fs::remove_all(root);
        // The root has just been removed whole, so each case starts from the same tree, whatever
        // the last one did.
        fs::create_directories(target / "lib");
        std::ofstream(target / "agent.py") << "old";
        // Set explicitly, so that a file put back with the right contents but another mode shows
        // up in the snapshot.
        fs::permissions(target / "agent.py", fs::perms::owner_read | fs::perms::owner_write);
        std::ofstream(target / "lib" / "util.py") << "u = 0\n";
        std::ofstream(target / "velkarion.catalog.json") << "{}";
        // Taken from root, not from the target, so that a leftover parent such as work/new is seen
        // as well.
        const auto before = snapshot(root);

        manifest.DeploymentTemplate.SourceFiles = c.files;
        // In the last case a/x.py and agent.py come before lib, where a folder is in the way; the
        // new folder a must be gone afterwards and agent.py must hold "old" with its former mode.
        auto result = writeCatalogTemplate(c.dir.string(), manifest, c.force, {});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, c.error);
        EXPECT_EQ(snapshot(root), before);
    }
}

// --force replaces the files the entry names and keeps the rest; a replaced
// file keeps its permission bits, and nothing set aside stays behind.
TEST_F(CatalogTemplate, ForceReplacesNamedFilesAndKeepsTheirModes) {
    // notes is not part of the entry, and its file must survive a forced run.
    fs::create_directories(target / "notes");
    std::ofstream(target / "agent.py") << "old";
    // Mode 0640, which the replaced file must still have after the run.
    const auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(target / "agent.py", mode);
    std::ofstream(target / "notes" / "mine.md") << "keep";
    std::ofstream(target / "velkarion.catalog.json") << "{}";

    auto summary = writeCatalogTemplate(target.string(), manifest, true, {});
    ASSERT_TRUE(summary) << summary.error().message;
    EXPECT_EQ(read(target / "agent.py"), "print(1)\n");
    // The comparison is skipped under Windows rules.
    if (!vk::files::followsWindowsNames()) {
        EXPECT_EQ(fs::status(target / "agent.py").permissions(), mode);
    }
    EXPECT_EQ(read(target / "notes" / "mine.md"), "keep");
    EXPECT_EQ(read(target / "velkarion.catalog.json"), encodeCatalogManifest(manifest, 2));
    std::vector<std::string> names;
    for (const auto& [name, entry] : snapshot(target)) names.push_back(name);
    // The full list of names, in the map's sorted order, so a leftover file under any name would
    // make it fail.
    EXPECT_EQ(names, (std::vector<std::string>{"agent.py", "lib", "lib/util.py", "notes", "notes/mine.md",
                                               "velkarion.catalog.json"}));
}

// An empty map is refused even though SourceFilesNull is still false, and without creating the
// target folder; the message names the entry by its id.
TEST_F(CatalogTemplate, NeedsSourceFiles) {
    manifest.DeploymentTemplate.SourceFiles.clear();
    auto result = writeCatalogTemplate(target.string(), manifest, false, {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "catalog entry \"support-bot\" does not include source files");
    EXPECT_FALSE(fs::exists(target));
}

}  // namespace
