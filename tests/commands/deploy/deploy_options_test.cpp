// `deploy` from argv: the options its flags parse into.
#include <gtest/gtest.h>

#include "commands/deploy/deploy.h"
#include "support/parsed_options.h"

namespace vk::commands {
namespace {

using testing::expectRefused;
using testing::parseOptions;
using DeployTexts = std::vector<std::string>;

// The callback's type is left open, so the parsing helpers can pass in whatever callable they
// build; it is moved into the command.
auto makeDeploy = [](auto runF) { return newDeployCmd(std::move(runF)); };

// No two values are the same, so a flag wired to the wrong field shows up as a mismatch. Files, a
// draft and an artifact are given together on purpose: parsing accepts the mix, and the one-source
// rule belongs to the payload builder.
TEST(DeployOptions, EveryFlagLandsInItsField) {
    auto got = parseOptions<DeployOptions>(
        makeDeploy, {"deploy", "--name", "a", "--file", "x.py", "--file", "y,z.py", "--tool", "t1", "--tool", "t2",
                     "--model", "openai/m", "--policy", "p", "--identity-provider", "idp", "--requirements-file", "r.txt",
                     "--entry-point", "main", "--framework", "lg", "--draft-id", "d", "--artifact-id", "art"});
    ASSERT_TRUE(got.opts) << got.result.err;
    const DeployOptions& o = *got.opts;
    EXPECT_EQ(o.name, "a");
    // Repeating the flag appends in order, and a comma does not split: "y,z.py" stays one path.
    EXPECT_EQ(o.files, (DeployTexts{"x.py", "y,z.py"}));
    EXPECT_EQ(o.tools, (DeployTexts{"t1", "t2"}));
    EXPECT_EQ(o.model, "openai/m");
    EXPECT_EQ(o.policies, DeployTexts{"p"});
    EXPECT_EQ(o.identityProvider, "idp");
    EXPECT_EQ(o.requirementsFile, "r.txt");
    EXPECT_EQ(o.entryPoint, "main");
    EXPECT_EQ(o.framework, "lg");
    EXPECT_EQ(o.draftID, "d");
    EXPECT_EQ(o.artifactID, "art");
    EXPECT_TRUE(got.args.empty());
}

TEST(DeployOptions, NameIsRequiredAndUnknownFlagsAreRefused) {
    auto onlyName = parseOptions<DeployOptions>(makeDeploy, {"deploy", "--name="});
    ASSERT_TRUE(onlyName.opts) << onlyName.result.err;  // given but empty: the payload check refuses it
    EXPECT_TRUE(onlyName.opts->files.empty());

    expectRefused<DeployOptions>(makeDeploy, {"deploy", "--file", "a.py"},
                                 "Error: required flag(s) \"name\" not set\n");
    // --files is one letter longer than --file and is refused, not matched to it.
    expectRefused<DeployOptions>(makeDeploy, {"deploy", "--name", "a", "--files", "a.py"},
                                 "Error: unknown flag: --files\n");
}

}  // namespace
}  // namespace vk::commands
