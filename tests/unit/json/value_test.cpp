// The generic value as commands hold and read it without the full type:
// an owned value with deep copies, and the reads that stand in for the
// parser's own interface.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "json/value.h"

namespace vk::json {
namespace {

TEST(GenericValue, OwnsItsValueWithDeepCopies) {
    Value empty;
    EXPECT_TRUE(isNull(empty.get()));
    EXPECT_EQ(empty, Value(Json(nullptr)));

    Value original(Json::parse(R"({"a":[1,{"b":"x"}]})"));
    Value copy = original;
    // The change is made two levels down, so a copy that shared its inner list or object with the
    // original would show up in the next check.
    copy.get()["a"][1]["b"] = "changed";
    EXPECT_EQ(original, Json::parse(R"({"a":[1,{"b":"x"}]})"));
    EXPECT_NE(copy, original);

    Value assigned;
    assigned = original;
    EXPECT_EQ(assigned, original);
    // Source and target are the same object here, so an assignment that dropped its old value
    // before copying would lose it.
    assigned = std::as_const(assigned);  // self-assignment keeps the value
    EXPECT_EQ(assigned, original);

    // A moved-from value reads as null and can be filled again.
    Value moved = std::move(copy);
    EXPECT_EQ(moved.get()["a"][1]["b"], "changed");
    // Being moved from must not leave the value unusable: reading through the const get() still
    // works and gives null, and the reference from the other get() can be assigned to.
    EXPECT_TRUE(isNull(std::as_const(copy).get()));
    copy.get() = Json(3);
    EXPECT_EQ(copy, Json(3));
}

TEST(GenericValue, KindsAndSizes) {
    struct Row {
        Json value;
        Kind kind;
        size_t size;
    };
    // -1, 18446744073709551615 and 0.5 are stored by the library as signed, unsigned and floating
    // numbers, yet share one kind. Sizes count elements or members only, so "abc" has size 0 and
    // not 3. Binary data has no JSON kind and is reported as null.
    const std::vector<Row> rows = {
        {Json(nullptr), Kind::null, 0},
        {Json(false), Kind::boolean, 0},
        {Json(-1), Kind::number, 0},
        {Json(18446744073709551615u), Kind::number, 0},
        {Json(0.5), Kind::number, 0},
        {Json(""), Kind::text, 0},
        {Json("abc"), Kind::text, 0},
        {Json::array(), Kind::list, 0},
        {Json::array({1, 2, 3}), Kind::list, 3},
        {Json::object(), Kind::object, 0},
        {Json::object({{"a", 1}, {"b", nullptr}}), Kind::object, 2},
        {Json::binary({1, 2}), Kind::null, 0},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(kindOf(row.value), row.kind) << row.value.dump();
        EXPECT_EQ(sizeOf(row.value), row.size) << row.value.dump();
        // Lists never count as having members: [1,2,3] has size 3 but gives false, and so does an
        // empty object.
        EXPECT_EQ(hasMembers(row.value), row.kind == Kind::object && row.size > 0) << row.value.dump();
    }
}

TEST(GenericValue, MembersAndTexts) {
    const Json object = Json::parse(R"({"Name":"upper","name":"lower","n":1,"none":null,"list":["x"]})");
    ASSERT_NE(member(object, "name"), nullptr);
    EXPECT_EQ(*member(object, "name"), "lower");
    // The key must match exactly: no case folding, unlike a record's fields.
    EXPECT_EQ(member(object, "NAME"), nullptr);
    EXPECT_EQ(member(object, "missing"), nullptr);
    // A key that holds null gives a pointer to that null, while an absent key gives nullptr, so
    // callers can tell the two apart.
    ASSERT_NE(member(object, "none"), nullptr);
    EXPECT_TRUE(isNull(*member(object, "none")));
    // Only objects have members.
    EXPECT_EQ(member(Json::array({"name"}), "name"), nullptr);
    EXPECT_EQ(member(Json("name"), "name"), nullptr);

    EXPECT_EQ(memberText(object, "Name"), "upper");
    // A number, a null, a list and an absent key all give the same empty text; code that must tell
    // them apart needs member or textOf instead.
    for (const char* key : {"n", "none", "list", "missing"}) EXPECT_EQ(memberText(object, key), "") << key;
    EXPECT_EQ(memberText(Json::array(), "Name"), "");

    ASSERT_NE(textOf(Json("t")), nullptr);
    // The temporary Json lives until the end of the full expression, so a pointer into it may be
    // read here but not kept for a later statement.
    EXPECT_EQ(*textOf(Json("t")), "t");
    EXPECT_EQ(textOf(Json(1)), nullptr);
    EXPECT_EQ(textOf(Json(nullptr)), nullptr);
}

TEST(GenericValue, WalksElementsAndMembersInOrder) {
    const Json value = Json::parse(R"({"b":[3,"x",null],"B":1,"a":{}})");
    std::vector<std::string> seen;
    forEachMember(value, [&](const std::string& key, const Json& v) { seen.push_back(key + "=" + v.dump()); });
    // Members come in the byte order of their keys, not as written: the input has b, B, a, and B
    // (0x42) sorts before a (0x61). Elements, below, keep the order of the input.
    EXPECT_EQ(seen, (std::vector<std::string>{"B=1", "a={}", "b=[3,\"x\",null]"}));

    seen.clear();
    forEachElement(value["b"], [&](const Json& v) { seen.push_back(v.dump()); });
    EXPECT_EQ(seen, (std::vector<std::string>{"3", "\"x\"", "null"}));

    // Each walk hands over nothing for another kind.
    seen.clear();
    // An object has no elements and a list no members. The text matters too: a bare loop over a
    // nlohmann value that is neither list nor object visits that value itself once, so the walk
    // has to look at the kind first.
    forEachElement(value, [&](const Json& v) { seen.push_back(v.dump()); });
    forEachMember(value["b"], [&](const std::string& key, const Json&) { seen.push_back(key); });
    forEachElement(Json("text"), [&](const Json& v) { seen.push_back(v.dump()); });
    EXPECT_TRUE(seen.empty());
}

TEST(GenericValue, BuiltObjects) {
    EXPECT_EQ(emptyObject(), Json::object());
    EXPECT_EQ(objectOf("k", Value(Json::array({1}))), Json::parse(R"({"k":[1]})"));
    // A null member is kept as a member.
    EXPECT_EQ(objectOf("k", Value()), Json::parse(R"({"k":null})"));
}

TEST(GenericValue, ParsedAsAnyValueOrAsAGenericObject) {
    EXPECT_EQ(*parseValue(R"( [1, "x"] )"), Json::parse(R"([1,"x"])"));
    EXPECT_EQ(parseValue("{").error().message, "unexpected end of JSON input");

    // One column serves both outcomes, because the check below turns either the value or the error
    // into a string before comparing.
    struct Row {
        std::string input;
        std::string want;  // the value as compact JSON, or the message
    };
    // null is accepted and stays null instead of becoming {}, so a caller must still expect a
    // value that is no object. Other kinds are refused by name, and a syntax fault keeps the
    // parser's own wording.
    const std::vector<Row> rows = {
        {R"({"a":1})", R"({"a":1})"},
        {"null", "null"},
        {" {} ", "{}"},
        {"[]", "json: cannot unmarshal array into Go value of type map[string]interface {}"},
        {R"("x")", "json: cannot unmarshal string into Go value of type map[string]interface {}"},
        {"1.5", "json: cannot unmarshal number into Go value of type map[string]interface {}"},
        {"true", "json: cannot unmarshal bool into Go value of type map[string]interface {}"},
        {"{]", "invalid character ']' looking for beginning of object key string"},
    };
    for (const auto& row : rows) {
        auto got = parseGenericObject(row.input);
        EXPECT_EQ(got ? got->get().dump() : got.error().message, row.want) << row.input;
    }
}

}  // namespace
}  // namespace vk::json
