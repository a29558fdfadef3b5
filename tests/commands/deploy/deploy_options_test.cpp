// `deploy` from argv: the options its flags parse into.
#include <gtest/gtest.h>

#include "commands/deploy/deploy.h"
#include "support/parsed_options.h"

namespace vk::commands {
namespace {

using testing::expectRefused;
using testing::parseOptions;
using DeployTexts = std::vector<std::string>;

auto makeDeploy = [](auto runF) { return newDeployCmd(std::move(runF)); };

TEST(DeployOptions, EveryFlagLandsInItsField) {
    auto got = parseOptions<deployOptions>(
        makeDeploy, {"deploy", "--name", "a", "--file", "x.py", "--file", "y,z.py", "--tool", "t1", "--tool", "t2",
                     "--model", "openai/m", "--policy", "p", "--identity-provider", "idp", "--requirements-file", "r.txt",
                     "--entry-point", "main", "--framework", "lg", "--draft-id", "d", "--artifact-id", "art"});
    ASSERT_TRUE(got.opts) << got.result.err;
    const deployOptions& o = *got.opts;
    EXPECT_EQ(o.Name, "a");
    EXPECT_EQ(o.Files, (DeployTexts{"x.py", "y,z.py"}));
    EXPECT_EQ(o.Tools, (DeployTexts{"t1", "t2"}));
    EXPECT_EQ(o.ModelFlag, "openai/m");
    EXPECT_EQ(o.Policies, DeployTexts{"p"});
    EXPECT_EQ(o.IdentityProvider, "idp");
    EXPECT_EQ(o.RequirementsFile, "r.txt");
    EXPECT_EQ(o.EntryPoint, "main");
    EXPECT_EQ(o.Framework, "lg");
    EXPECT_EQ(o.DraftID, "d");
    EXPECT_EQ(o.ArtifactID, "art");
    EXPECT_TRUE(got.args.empty());
}

TEST(DeployOptions, NameIsRequiredAndUnknownFlagsAreRefused) {
    auto onlyName = parseOptions<deployOptions>(makeDeploy, {"deploy", "--name="});
    ASSERT_TRUE(onlyName.opts) << onlyName.result.err;  // given but empty: the payload check refuses it
    EXPECT_TRUE(onlyName.opts->Files.empty());

    expectRefused<deployOptions>(makeDeploy, {"deploy", "--file", "a.py"},
                                 "Error: required flag(s) \"name\" not set\n");
    expectRefused<deployOptions>(makeDeploy, {"deploy", "--name", "a", "--files", "a.py"},
                                 "Error: unknown flag: --files\n");
}

}  // namespace
}  // namespace vk::commands
