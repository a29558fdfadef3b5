// The text form of resolved URLs reads back as the same URL: a path that
// begins with "//" never turns into a host.
#include <gtest/gtest.h>

#include "client/url.h"

namespace vk::client {
namespace {

TEST(URLTextForm, PathWithoutHostNeverBecomesHost) {
    struct Case {
        const char* base;
        const char* reference;
    };
    const Case cases[] = {
        {"hhttp:/'h", ".//other.example/h"},
        {"http:/a/b", "..//evil.example/x"},
        {"http:a", "/.//evil.example/x"},
    };
    for (const auto& c : cases) {
        auto base = parseURL(c.base);
        auto ref = parseURL(c.reference);
        ASSERT_TRUE(base && ref) << c.base << " " << c.reference;
        const URL target = resolveReference(*base, *ref);
        const std::string text = target.str();
        auto again = parseURL(text);
        ASSERT_TRUE(again) << text;
        EXPECT_EQ(again->origin(), base->origin()) << text;
        EXPECT_EQ(again->str(), text);
    }
}

}  // namespace
}  // namespace vk::client
