#include <gtest/gtest.h>

#include "commands/shared/api_client.h"
#include "support/test_context.h"

namespace vk::commands {
namespace {

using testing::TestContext;

TEST(APIClientSettings, FlagOverEnvironmentOverFileOverDefault) {
    TestContext t;
    Context plain = t.context();
    auto defaults = resolvedAPISettings(plain);
    ASSERT_TRUE(defaults) << defaults.error().message;
    EXPECT_EQ(defaults->endpoint, "http://127.0.0.1:8092");
    EXPECT_EQ(defaults->ns, "default");
    EXPECT_EQ(defaults->apiKey, "");

    t.writeConfig(R"({"endpoint":"http://file","api_key":"file-key","namespace":"file-ns"})");
    t.env["VELKARION_NAMESPACE"] = "env-ns";
    t.env["VELKARION_API_KEY"] = "env-key";
    Context layeredCtx = t.context();
    layeredCtx.globals.apiKey = "flag-key";
    auto layered = resolvedAPISettings(layeredCtx);
    ASSERT_TRUE(layered);
    EXPECT_EQ(layered->endpoint, "http://file");
    EXPECT_EQ(layered->apiKey, "flag-key");
    EXPECT_EQ(layered->ns, "env-ns");

    Context flagged = t.context();
    flagged.globals.endpoint = "http://flag";
    auto client = newAPIClient(flagged);
    ASSERT_TRUE(client);
    EXPECT_EQ((*client)->endpoint(), "http://flag");
    EXPECT_EQ((*client)->apiKey(), "env-key");
    EXPECT_EQ((*client)->ns(), "env-ns");
}

TEST(APIClientSettings, BrokenConfigIsWrapped) {
    TestContext t;
    t.writeConfig("{not json");
    Context ctx = t.context();
    auto got = resolvedAPISettings(ctx);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().message.starts_with("failed to load config: ")) << got.error().message;
    auto client = newAPIClient(ctx);
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().message, got.error().message);
}

}  // namespace
}  // namespace vk::commands
