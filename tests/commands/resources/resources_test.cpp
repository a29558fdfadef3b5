/*
 * Checks the functions that turn an API answer into a table or detail text and a definition file
 * into a request body, calling them directly without a command or a request. Column and DetailLine
 * lists say which member fills which place and may name a formatter such as modelsField or
 * valueField; tableFromList and detailFromObject apply them to the body or give back an error.
 * writeListTable is compared with tableFromList, so the fixed expectations for the second also
 * hold the first. Definition files end in one of three ways: an error, an encoded body, or success
 * without a body.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "commands/shared/resource_commands.h"
#include "json/fast_parse.h"
#include "support/temp_dir.h"

namespace vk::commands {
namespace {

using namespace std::string_literals;

// Null gives empty text at the top level but <nil> inside a list. Likewise the outer list is
// joined with commas, while a list within it keeps the bracketed form, so ["x","y"] as an element
// reads [x y].
TEST(ResourcesFormatModels, EachKindOfValue) {
    struct Case {
        const char* json;
        std::string want;
    };
    // Numbers change form with size: 42 stays plain, while 1000000 and the element 2000000 become
    // 1e+06 and 2e+06.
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

// The two formatters part ways on null: modelsField treats it like a missing key, whereas
// valueField leaves the text empty for a missing key and prints <nil> for a null.
TEST(ResourcesFields, AbsentKeysGiveEmptyTextPresentNullDoesNot) {
    const Json provider = Json::parse(R"({"models":null,"auth":{"type":"none"},"count":5})");
    EXPECT_EQ(modelsField(provider, "models"), "");
    EXPECT_EQ(modelsField(provider, "missing"), "");
    EXPECT_EQ(valueField(provider, "auth"), "map[type:none]");
    EXPECT_EQ(valueField(provider, "count"), "5");
    EXPECT_EQ(valueField(provider, "missing"), "");
    EXPECT_EQ(valueField(Json::parse(R"({"x":null})"), "x"), "<nil>");
}

// A column without a third entry uses the default formatting of its member. The tableFromList
// tests below share this list.
const std::vector<Column> kColumns = {{"NAME", "name"}, {"MODELS", "models", modelsField}};

// A null element still takes up a row, with blank cells, and zeta stays ahead of alpha because
// rows are not sorted. The models value 7 is a number and moves to the right edge of the six
// places that MODELS sets.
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

// White space around the value makes no difference. An answer with no text at all is not among
// these bodies, as it is an error.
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
    // With several wrong elements the first one decides the message: in the third case 5 comes
    // before "x", so the error speaks of a number.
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

// Written straight from the answer, a table reads exactly as the one made by
// tableFromList, and an answer the quick walk declines gets the same table
// or the same error through it.
TEST(ResourcesWriteListTable, SameTableOrErrorAsTheDecodedList) {
    // The list covers default cells and both formatters, and reads name twice, so one member has
    // to fill two columns of the same row.
    const std::vector<Column> columns = {{"NAME", "name"},
                                         {"COUNT", "count"},
                                         {"MODELS", "models", modelsField},
                                         {"AUTH", "auth", valueField},
                                         {"AGAIN", "name"}};
    struct Case {
        std::string body;
        bool quick;  // read by the quick walk, not by tableFromList
    };
    const std::vector<Case> cases = {
        {R"([{"name":"zeta","count":3,"models":["a","b"],"auth":{"type":"none"}},null,{"name":"alpha"}])", true},
        {"[]", true},
        // Cells of every kind in a text column; numbers align right.
        {R"([{"name":12},{"name":-7.5},{"name":true},{"name":null},{"name":{"k":[1,"x"]}},{"name":"1,234"}])", true},
        {R"([{"count":1e21},{"count":0.000001},{"count":18446744073709551615},{"count":"  42 "}])", true},
        // Escapes, lines, wide characters, repeated and escaped keys.
        {R"([{"name":"two\nlines","auth":"x\ty"},{"name":"\u4e2d\u6587 wide","count":"\u00e9"}])", true},
        {"[{\"name\":\"\xe4\xb8\xad\xe6\x96\x87\",\"models\":\"caf\xc3\xa9\"}]", true},
        {R"([{"name":"first","name":"last","na\u006de":"escaped","Name":"other"}])", true},
        {R"([{"name":"a","models":"one\ntwo\nthree","auth":null}])", true},
        // The exact decoder's: nulls, repairs and refusals.
        {"null", false},
        {" null\n", false},
        {"[{\"name\":\"bad \xff byte\"},{\"name\":\"b\"}]", false},
        {"[{\"other\":\"bad \xff byte\"},{\"name\":\"b\"}]", false},
        {R"([{"name":"lone \ud800 half"}])", false},
        {R"([{"count":-0},{"count":-0.0}])", false},
        {R"([{"count":18446744073709551616},{"count":-9223372036854775809}])", false},
        {R"([{"count":1e400}])", false},
        {"[{\"name\":\"a\"}]\0"s, false},
        {"\xEF\xBB\xBF[{\"name\":\"a\"}]", false},
        {R"([{"name":"a"},5])", false},
        {R"([{"name":"a"},"x",{"name":)", false},
        {R"({"name":"a"})", false},
        {"", false},
        {"[{\"name\":\"a\",\"deep\":" + std::string(600, '[') + std::string(600, ']') + "}]", false},
        {"[{\"name\":\"a\",\"deep\":" + std::string(10000, '[') + std::string(10000, ']') + "}]", false},
    };
    // The keys are views, so columns has to outlive them; name appears twice, just as in the
    // columns.
    std::vector<std::string_view> keys;
    for (const auto& column : columns) keys.push_back(column.key);
    for (const auto& c : cases) {
        // Failure messages show at most 60 bytes, since the deepest body runs to more than 20000.
        // A shorter body is shown whole.
        const std::string shown = c.body.substr(0, 60);
        // The callback accepts whatever it is given, so a false result means that the walk itself
        // declined the body.
        EXPECT_EQ(json::quick::forEachRawElement(c.body, keys, [](auto) { return true; }), c.quick) << shown;
        std::ostringstream written;
        const auto status = writeListTable(written, c.body, columns);
        const auto table = tableFromList(c.body, columns);
        // Both must agree on success before either the table or the error is read below.
        ASSERT_EQ(status.has_value(), table.has_value()) << shown;
        if (table) {
            EXPECT_EQ(written.str(), table->render()) << shown;
        } else {
            EXPECT_EQ(status.error().message, table.error().message) << shown;
            // An error leaves the stream untouched even when good rows come first, as in
            // [{"name":"a"},5], so a caller never has half a table to take back.
            EXPECT_EQ(written.str(), "") << shown;
        }
    }
}

// The fourth value, true, marks a line that is left out when its key is absent. Models: is the
// longest label, so the values after Name: and Auth: are padded to line up with it.
const std::vector<DetailLine> kLines = {
    {"Name", "name"},
    {"Models", "models", modelsField},
    {"Auth", "auth", valueField, true},
};

// The optional Auth line follows the key and not the value, so a null auth still prints <nil>. A
// body of null is accepted and reads like an object without members: the two fixed lines stay,
// with nothing after their labels.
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
        // Members no line shows are never built; repeated keys keep the last.
        {R"({"auth":1,"x":{"deep":[1,{}]},"name":"first","name":"last","Name":"other"})",
         "Name:   last\nModels: \nAuth:   1\n"},
    };
    for (const auto& c : cases) {
        auto detail = detailFromObject(c.body, kLines);
        ASSERT_TRUE(detail) << c.body << ": " << detail.error().message;
        EXPECT_EQ(*detail, c.want) << c.body;
    }
}

// A complete object is not enough: text after it is refused too. The number 1e999 is valid JSON
// but exceeds the range of a double, which makes it a decoding error.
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
        // A member no line shows is checked all the same.
        {R"({"name":"t","x":[{},{"y":1e999}]})",
         "failed to parse response: json: cannot unmarshal number 1e999 into Go value of type float64"},
    };
    for (const auto& c : cases) {
        auto detail = detailFromObject(c.body, kLines);
        ASSERT_FALSE(detail) << c.body;
        EXPECT_EQ(detail.error().message, c.want) << c.body;
    }
}

// GoogleTest builds a new fixture object for each test, so each has its own temporary directory.
// The member tmp is declared before dir because members are initialized in that order and dir
// takes its path from tmp. The write helper returns the path of the new file, ready to be passed
// to readDefinitionFile.
class ResourcesDefinitionFile : public ::testing::Test {
protected:
    testing::TempDir tmp{"vk-resources"};
    std::filesystem::path dir = tmp.path();
    std::string write(const std::string& name, const std::string& contents) { return tmp.write(name, contents); }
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
        // What needs repair goes through the generic value.
        {R"({"b":"\ud800","a":"x\u00e9"})", "{\"a\":\"x\xc3\xa9\",\"b\":\"\xef\xbf\xbd\"}"},
    };
    for (const auto& c : cases) {
        auto body = readDefinitionFile(write("def.json", c.contents));
        ASSERT_TRUE(body) << c.contents << ": " << body.error().message;
        // The result has two layers: the first says whether the file could be used, the second
        // whether there is a body to send. Both must hold before the double dereference below.
        ASSERT_TRUE(body->has_value()) << c.contents;
        EXPECT_EQ(**body, c.want) << c.contents;
    }
}

// Null is a success with an empty inner value, which keeps it apart from a file that cannot be
// used.
TEST_F(ResourcesDefinitionFile, NullMeansNoBody) {
    auto body = readDefinitionFile(write("null.json", " null \n"));
    ASSERT_TRUE(body) << body.error().message;
    EXPECT_FALSE(body->has_value());
}

TEST_F(ResourcesDefinitionFile, UnreadableOrInvalidFiles) {
    // The forward-slash form is used because the message must repeat the path exactly, once in
    // quotes and once after open.
    const std::string missing = (dir / "missing.json").generic_string();
    auto notThere = readDefinitionFile(missing);
    ASSERT_FALSE(notThere);
    EXPECT_EQ(notThere.error().message,
              "failed to read file \"" + missing + "\": open " + missing + ": no such file or directory");

    // The file can be read but breaks off after the key, so the message speaks of invalid JSON and
    // not of reading.
    const std::string bad = write("bad.json", "{\"name\": ");
    auto invalid = readDefinitionFile(bad);
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().message, "invalid JSON in \"" + bad + "\": unexpected end of JSON input");

    // An empty file is an error and does not count as null.
    const std::string empty = write("empty.json", "");
    auto nothing = readDefinitionFile(empty);
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error().message, "invalid JSON in \"" + empty + "\": unexpected end of JSON input");
}

}  // namespace
}  // namespace vk::commands
