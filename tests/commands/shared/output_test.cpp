#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "commands/shared/output.h"

namespace vk::commands {
namespace {

struct OutputFixture {
    std::ostringstream out, err;
    std::istringstream in;
    Context ctx{out, err, in, [](const std::string&) { return std::string(); }, {}, {}, {}};
};

TEST(FormatOutput, JsonModeOnlyForExactlyJson) {
    OutputFixture f;
    const std::pair<const char*, bool> cases[] = {{"json", true}, {"table", false}, {"JSON", false}, {"", false}};
    for (const auto& [value, json] : cases) {
        f.ctx.globals.output = value;
        EXPECT_EQ(isJSONOutput(f.ctx), json) << value;
    }
}

TEST(FormatOutput, Printers) {
    OutputFixture f;
    const Json v = Json::parse(R"({"b":[1,2],"a":"<x>"})");
    ASSERT_TRUE(printJSONValue(f.ctx, v));
    ASSERT_TRUE(printIndentedJSONValue(f.ctx, v));
    printRawBody(f.ctx, "[ {\"id\" : 1} ]\n");
    EXPECT_EQ(f.out.str(),
              "{\"a\":\"\\u003cx\\u003e\",\"b\":[1,2]}\n"
              "{\n  \"a\": \"\\u003cx\\u003e\",\n  \"b\": [\n    1,\n    2\n  ]\n}\n"
              "[ {\"id\" : 1} ]\n\n");

    std::ostringstream().swap(f.out);
    const Json bad = {{"x", {1.0, std::numeric_limits<double>::quiet_NaN()}}};
    auto status = printJSONValue(f.ctx, bad);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().message, "failed to render json: json: unsupported value: NaN");
    auto inf = printIndentedJSONValue(f.ctx, Json(-std::numeric_limits<double>::infinity()));
    ASSERT_FALSE(inf.has_value());
    EXPECT_EQ(inf.error().message, "failed to render json: json: unsupported value: -Inf");
    EXPECT_EQ(f.out.str(), "");
}

}  // namespace
}  // namespace vk::commands
