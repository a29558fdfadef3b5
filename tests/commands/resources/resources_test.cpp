#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/shared/resource_commands.h"

namespace vk::commands {
namespace {

TEST(ResourcesFormatModels, EachKindOfValue) {
    struct Case {
        const char* json;
        std::string want;
    };
    const std::vector<Case> cases = {
        {R"(null)", ""},
        {R"("gpt-x")", "gpt-x"},
        {R"(["a","b"])", "a, b"},
        {R"([])", ""},
        {R"(["a",null,3,2000000,true,["x","y"],{"k":1}])", "a, <nil>, 3, 2e+06, true, [x y], map[k:1]"},
        {R"(42)", "42"},
        {R"(1000000)", "1e+06"},
        {R"(false)", "false"},
        {R"({"b":2,"a":"x"})", "map[a:x b:2]"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatModels(Json::parse(c.json)), c.want) << c.json;
}

TEST(ResourcesFields, AbsentKeysGiveEmptyTextPresentNullDoesNot) {
    const Json provider = Json::parse(R"({"models":null,"auth":{"type":"none"},"count":5})");
    EXPECT_EQ(modelsField(provider, "models"), "");
    EXPECT_EQ(modelsField(provider, "missing"), "");
    EXPECT_EQ(valueField(provider, "auth"), "map[type:none]");
    EXPECT_EQ(valueField(provider, "count"), "5");
    EXPECT_EQ(valueField(provider, "missing"), "");
    EXPECT_EQ(valueField(Json::parse(R"({"x":null})"), "x"), "<nil>");
}

const std::vector<Column> kColumns = {{"NAME", "name"}, {"MODELS", "models", modelsField}};

TEST(ResourcesTableFromList, RowsInAnswerOrderWithNullElementsAsEmptyRows) {
    auto table = tableFromList(R"([{"name":"zeta","models":["a","b"]}, null, {"name":"alpha","models":7}])",
                               kColumns);
    ASSERT_TRUE(table) << table.error().message;
    EXPECT_EQ(table->render(),
              "  NAME  | MODELS  \n"
              "--------+---------\n"
              "  zeta  | a, b    \n"
              "        |         \n"
              "  alpha |      7  \n");
}

TEST(ResourcesTableFromList, EmptyAndNullAnswersGiveOnlyTheHeader) {
    for (const char* body : {"[]", "null", " null\n", "[ ]\n"}) {
        auto table = tableFromList(body, kColumns);
        ASSERT_TRUE(table) << body << ": " << table.error().message;
        EXPECT_EQ(table->render(),
                  "  NAME | MODELS  \n"
                  "-------+---------\n")
            << body;
    }
}

TEST(ResourcesTableFromList, AnswersThatAreNotListsOfObjects) {
    struct Case {
        const char* body;
        std::string want;
    };
    const std::vector<Case> cases = {
        {R"({"name":"x"})",
         "failed to parse response: json: cannot unmarshal object into Go value of type []map[string]interface {}"},
        {R"(["x"])",
         "failed to parse response: json: cannot unmarshal string into Go value of type map[string]interface {}"},
        {R"([{"name":"a"}, 5, "x"])",
         "failed to parse response: json: cannot unmarshal number into Go value of type map[string]interface {}"},
        {R"([[1]])",
         "failed to parse response: json: cannot unmarshal array into Go value of type map[string]interface {}"},
        {"", "failed to parse response: unexpected end of JSON input"},
        {"<html>", "failed to parse response: invalid character '<' looking for beginning of value"},
        // A broken document outranks an element of the wrong kind before the break.
        {R"(["x", {"name":)", "failed to parse response: unexpected end of JSON input"},
    };
    for (const auto& c : cases) {
        auto table = tableFromList(c.body, kColumns);
        ASSERT_FALSE(table) << c.body;
        EXPECT_EQ(table.error().message, c.want) << c.body;
    }
}

const std::vector<DetailLine> kLines = {
    {"Name", "name"},
    {"Models", "models", modelsField},
    {"Auth", "auth", valueField, true},
};

TEST(ResourcesDetailFromObject, OptionalLineOnlyWhenKeyPresent) {
    struct Case {
        const char* body;
        std::string want;
    };
    const std::vector<Case> cases = {
        {R"({"name":"t","models":"m"})", "Name:   t\nModels: m\n"},
        {R"({"name":"t","auth":null})", "Name:   t\nModels: \nAuth:   <nil>\n"},
        {R"({"name":5,"auth":{"b":[1,2],"a":"k"}})", "Name:   5\nModels: \nAuth:   map[a:k b:[1 2]]\n"},
        {"null", "Name:   \nModels: \n"},
    };
    for (const auto& c : cases) {
        auto detail = detailFromObject(c.body, kLines);
        ASSERT_TRUE(detail) << c.body << ": " << detail.error().message;
        EXPECT_EQ(*detail, c.want) << c.body;
    }
}

TEST(ResourcesDetailFromObject, AnswersThatAreNotObjects) {
    struct Case {
        const char* body;
        std::string want;
    };
    const std::vector<Case> cases = {
        {R"([{"name":"t"}])",
         "failed to parse response: json: cannot unmarshal array into Go value of type map[string]interface {}"},
        {R"("t")",
         "failed to parse response: json: cannot unmarshal string into Go value of type map[string]interface {}"},
        {"", "failed to parse response: unexpected end of JSON input"},
        {R"({"name":"t"} x)", "failed to parse response: invalid character 'x' after top-level value"},
    };
    for (const auto& c : cases) {
        auto detail = detailFromObject(c.body, kLines);
        ASSERT_FALSE(detail) << c.body;
        EXPECT_EQ(detail.error().message, c.want) << c.body;
    }
}

class ResourcesDefinitionFile : public ::testing::Test {
protected:
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("vk-resources-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                 "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string write(const std::string& name, const std::string& contents) {
        auto path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }
};

TEST_F(ResourcesDefinitionFile, ReencodesCompactlyWithSortedKeys) {
    struct Case {
        const char* contents;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"{\n  \"name\": \"echo\",\n  \"base_url\": \"http://x\",\n  \"auth\": {\"z\": 1, \"a\": 2.50}\n}\n",
         R"({"auth":{"a":2.5,"z":1},"base_url":"http://x","name":"echo"})"},
        {R"([{"name":"a"}, 1e3, "<b>&"])", R"([{"name":"a"},1000,"\u003cb\u003e\u0026"])"},
        {R"("just text")", R"("just text")"},
        {R"(12345678901234567890)", R"(12345678901234567000)"},
    };
    for (const auto& c : cases) {
        auto body = readDefinitionFile(write("def.json", c.contents));
        ASSERT_TRUE(body) << c.contents << ": " << body.error().message;
        ASSERT_TRUE(body->has_value()) << c.contents;
        EXPECT_EQ(**body, c.want) << c.contents;
    }
}

TEST_F(ResourcesDefinitionFile, NullMeansNoBody) {
    auto body = readDefinitionFile(write("null.json", " null \n"));
    ASSERT_TRUE(body) << body.error().message;
    EXPECT_FALSE(body->has_value());
}

TEST_F(ResourcesDefinitionFile, UnreadableOrInvalidFiles) {
    const std::string missing = (dir / "missing.json").string();
    auto notThere = readDefinitionFile(missing);
    ASSERT_FALSE(notThere);
    EXPECT_EQ(notThere.error().message,
              "failed to read file \"" + missing + "\": open " + missing + ": no such file or directory");

    const std::string bad = write("bad.json", "{\"name\": ");
    auto invalid = readDefinitionFile(bad);
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().message, "invalid JSON in \"" + bad + "\": unexpected end of JSON input");

    const std::string empty = write("empty.json", "");
    auto nothing = readDefinitionFile(empty);
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error().message, "invalid JSON in \"" + empty + "\": unexpected end of JSON input");
}

}  // namespace
}  // namespace vk::commands
