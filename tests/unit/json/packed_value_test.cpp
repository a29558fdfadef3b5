// Packed values must come back as the very values that were packed: the
// same kinds, number types, bits and members, also for values nested as
// deep as the parser allows.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "json/packed_value.h"
#include "json/parse.h"

namespace vk::json {
namespace {

using namespace std::string_literals;

// Node by node, without recursion.
void expectSamePacked(const Json& got, const Json& want, const std::string& where) {
    // Pairs still to be compared wait on this heap-held stack, so a value nested thousands of
    // levels deep cannot exhaust the call stack. The pointers refer into the caller's two values,
    // which must outlive the call.
    std::vector<std::pair<const Json*, const Json*>> pairs{{&got, &want}};
    while (!pairs.empty()) {
        const auto [g, w] = pairs.back();
        pairs.pop_back();
        // The kinds are compared first because Json equality treats 1 and 1.0 as equal across
        // number types. A failed ASSERT returns from this function, which is why it returns void
        // and why the reads below can rely on matching kinds.
        ASSERT_EQ(g->type(), w->type()) << where;
        if (g->is_object()) {
            // Equal sizes let the loop test one iterator alone without the other running past its
            // end.
            ASSERT_EQ(g->size(), w->size()) << where;
            for (auto it = g->begin(), jt = w->begin(); it != g->end(); ++it, ++jt) {
                ASSERT_EQ(it.key(), jt.key()) << where;
                pairs.emplace_back(&*it, &*jt);
            }
        } else if (g->is_array()) {
            ASSERT_EQ(g->size(), w->size()) << where;
            for (size_t i = 0; i < g->size(); ++i) pairs.emplace_back(&(*g)[i], &(*w)[i]);
        } else if (g->is_number_float()) {
            // Comparing bytes tells -0.0 from 0.0, which == would call equal.
            const double a = g->get<double>(), b = w->get<double>();
            EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << where << ": " << a << " vs " << b;
        } else {
            EXPECT_EQ(*g, *w) << where;
        }
    }
}

Json roundTrip(const Json& value) {
    std::string bytes;
    packValue(bytes, value);
    std::string_view view = bytes;
    Json back = unpackValue(view).get();
    // unpackValue moves the view past what it reads, so leftover bytes mean that packing and
    // unpacking disagree about the length.
    EXPECT_TRUE(view.empty()) << value.dump();
    return back;
}

TEST(PackedValue, EveryKindComesBackAsItWas) {
    const std::vector<Json> values = {
        nullptr,
        true,
        false,
        Json(uint64_t{0}),
        Json(uint64_t{127}),
        Json(uint64_t{128}),
        Json(std::numeric_limits<uint64_t>::max()),
        // A signed value keeps its kind whatever its sign.
        Json(int64_t{0}),
        Json(int64_t{5}),
        Json(int64_t{-1}),
        Json(std::numeric_limits<int64_t>::min()),
        Json(std::numeric_limits<int64_t>::max()),
        // Floats keep their bits: negative zero, whole values that an
        // integer would also hold, the extremes.
        Json(-0.0),
        Json(1e19),
        Json(200.0),
        Json(0.1),
        Json(5e-324),
        Json(std::numeric_limits<double>::max()),
        Json(""),
        Json("a\0b\xff\xfe text past the short-string size"s),
        Json::array(),
        Json::object(),
        Json::parse(R"({"b":[1,-2,2.5,"x",null,true,{},[]],"a":{"z":{"y":"deep"}},"":0,"\u00e9":"key"})"),
    };
    // The label is built for every value, even when nothing fails. One text holds the bytes FF FE,
    // on which a default dump throws, hence the replace handler.
    for (const auto& v : values) expectSamePacked(roundTrip(v), v, v.dump(-1, ' ', false, Json::error_handler_t::replace));
}

TEST(PackedValue, ValuesPackBackToBackAndReadInTurn) {
    const std::vector<Json> values = {Json::parse(R"({"k":[1,2]})"), Json(-7), Json("t"), Json::array({Json::object()})};
    std::string bytes;
    for (const auto& v : values) packValue(bytes, v);
    std::string_view view = bytes;
    // Each call starts where the one before stopped. Nothing separates the values, so a single
    // misread length would spoil all that follow.
    for (const auto& v : values) expectSamePacked(unpackValue(view).get(), v, v.dump());
    EXPECT_TRUE(view.empty());
}

TEST(PackedValue, NestingAsDeepAsTheParserAllows) {
    // The innermost object and list are the last two levels.
    const std::string text =
        std::string(kMaxNestingDepth - 2, '[') + R"({"a":[1.5]})" + std::string(kMaxNestingDepth - 2, ']');
    auto parsed = parseJson(text);
    ASSERT_TRUE(parsed) << parsed.error().message;
    const Json back = roundTrip(*parsed);
    expectSamePacked(back, *parsed, "deep");
    size_t depth = 0;
    // Steps into the first element of a list or the member "a" of an object until it reaches 1.5.
    // The outer lists give kMaxNestingDepth - 2 steps, the object and the inner list one each.
    for (const Json* v = &back; v->is_array() || v->is_object(); v = v->is_array() ? &(*v)[0] : &(*v)["a"]) ++depth;
    EXPECT_EQ(depth, kMaxNestingDepth);
}

TEST(PackedValue, Varints) {
    // The values sit on both sides of the points where another byte is needed: 127 and 128, 16383
    // and 16384.
    for (uint64_t v : {uint64_t{0}, uint64_t{1}, uint64_t{127}, uint64_t{128}, uint64_t{16383}, uint64_t{16384},
                       std::numeric_limits<uint64_t>::max()}) {
        std::string bytes;
        packVarint(bytes, v);
        // A byte carries 7 bits of the value, so the size is the bit length divided by 7, rounded
        // up: 127 has 7 bits and takes 1 byte, 128 has 8 and takes 2, the maximum has 64 and takes
        // 10. Zero is handled apart because __builtin_clzll(0) is undefined.
        EXPECT_EQ(bytes.size(), v == 0 ? 1 : (64 - static_cast<size_t>(__builtin_clzll(v)) + 6) / 7) << v;
        std::string_view view = bytes;
        EXPECT_EQ(unpackVarint(view), v);
        EXPECT_TRUE(view.empty());
    }
}

}  // namespace
}  // namespace vk::json
