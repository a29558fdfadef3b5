// The URL parser's acceptance, the parts it keeps and the text it writes
// back. The expected values are what Go's net/url gives for the same input.
#include <gtest/gtest.h>

#include "client/url.h"

namespace vk::client {
namespace {

TEST(URLParse, KeepsDecodedPartsAndWritesThemBack) {
    struct Case {
        std::string text;
        std::string host, hostname, port, path, rawPath, str, redacted;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8092", "127.0.0.1:8092", "127.0.0.1", "8092", "", "", "http://127.0.0.1:8092",
         "http://127.0.0.1:8092"},
        // The scheme is lower-cased, the host kept as written; an empty port
        // stays in the host.
        {"HTTP://Example.COM:/p?q#f%41", "Example.COM:", "Example.COM", "", "/p", "", "http://Example.COM:/p?q#f%41",
         "http://Example.COM:/p?q#f%41"},
        // User information and a zone are decoded, and escaped again in
        // the text form.
        {"http://us%65r:p%40ss@[fe80::1%25en0]:8092/base", "[fe80::1%en0]:8092", "fe80::1%en0", "8092", "/base", "",
         "http://user:p%40ss@[fe80::1%25en0]:8092/base", "http://user:xxxxx@[fe80::1%25en0]:8092/base"},
        {"http://a@b@h/", "h", "h", "", "/", "", "http://a%40b@h/", "http://a%40b@h/"},
        {"http://u:@h/", "h", "h", "", "/", "", "http://u:@h/", "http://u:xxxxx@h/"},
        // A host may escape bytes of 0x80 and above.
        {"http://h%C3%A4x/", "h\xc3\xa4x", "h\xc3\xa4x", "", "/", "", "http://h%C3%A4x/", "http://h%C3%A4x/"},
        {"http://h<\"x/", "h<\"x", "h<\"x", "", "/", "", "http://h<\"x/", "http://h<\"x/"},
        // The written path is kept only when it is a valid escaping that
        // differs from the default one.
        {"http://h/%7e%41", "h", "h", "", "/~A", "/%7e%41", "http://h/%7e%41", "http://h/%7e%41"},
        {"http://h/a%2Fb/c d", "h", "h", "", "/a/b/c d", "/a%2Fb/c d", "http://h/a/b/c%20d", "http://h/a/b/c%20d"},
        {"http://[::1]:8092/a#b c", "[::1]:8092", "::1", "8092", "/a", "", "http://[::1]:8092/a#b%20c",
         "http://[::1]:8092/a#b%20c"},
        {"http://h/x?", "h", "h", "", "/x", "", "http://h/x?", "http://h/x?"},
        {"http:/p", "", "", "", "/p", "", "http:/p", "http:/p"},
        {"//h:1/x", "h:1", "h", "1", "/x", "", "//h:1/x", "//h:1/x"},
        // A port is only digits after the last colon.
        {"http://h:8092:1", "h:8092:1", "h:8092", "1", "", "", "http://h:8092:1", "http://h:8092:1"},
    };
    for (const auto& c : cases) {
        auto u = parseURL(c.text);
        ASSERT_TRUE(u) << c.text << ": " << u.error().message;
        EXPECT_EQ(u->host, c.host) << c.text;
        EXPECT_EQ(u->hostname(), c.hostname) << c.text;
        EXPECT_EQ(u->port(), c.port) << c.text;
        EXPECT_EQ(u->path, c.path) << c.text;
        EXPECT_EQ(u->rawPath, c.rawPath) << c.text;
        EXPECT_EQ(u->str(), c.str) << c.text;
        EXPECT_EQ(u->str(false), c.redacted) << c.text;
    }

    auto opaque = parseURL("localhost:8092");
    ASSERT_TRUE(opaque);
    EXPECT_EQ(opaque->scheme, "localhost");
    EXPECT_EQ(opaque->opaque, "8092");
    EXPECT_EQ(opaque->host, "");
}

TEST(URLParse, QuotesTheTextBeforeTheFragmentUnlessTheFragmentIsAtFault) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://[::1#frag", R"(parse "http://[::1": missing ']' in host)"},
        {"http://h/x\x7f#y", R"(parse "http://h/x\x7f": net/url: invalid control character in URL)"},
        {"http://h/%zz#ok", R"(parse "http://h/%zz": invalid URL escape "%zz")"},
        {"http://h/x#%zz", R"(parse "http://h/x#%zz": invalid URL escape "%zz")"},
        {"http://h/x#%2@", R"(parse "http://h/x#%2@": invalid URL escape "%2@")"},
    };
    for (const auto& [text, want] : cases) {
        auto u = parseURL(text);
        ASSERT_FALSE(u) << text;
        EXPECT_EQ(u.error().message, want);
    }
    // An empty fragment is no fragment.
    auto bare = parseURL("http://h/x#");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->str(), "http://h/x");
}

TEST(URLParse, RequestTargetsAreAbsoluteAndKeepTheirHash) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://h/x#y", ""},
        {"/a:b", ""},
        {"localhost:8092", ""},
        {"", R"(parse "": empty url)"},
        {"h/x", R"(parse "h/x": invalid URI for request)"},
        {"http://[::1", R"(parse "http://[::1": missing ']' in host)"},
        {"http://h/#%zz", R"(parse "http://h/#%zz": invalid URL escape "%zz")"},
    };
    for (const auto& [text, want] : cases) {
        auto u = parseRequestURI(text);
        EXPECT_EQ(u ? std::string() : u.error().message, want) << text;
    }
    // Without a scheme "//" starts a path, not a host.
    auto path = parseRequestURI("//h/x");
    ASSERT_TRUE(path);
    EXPECT_EQ(path->host, "");
    EXPECT_EQ(path->path, "//h/x");
}

TEST(URLResolve, DotSegmentsAndEmptySegments) {
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"/a/b/c", "../../../../g", "/g"},
        {"/a/b/", "..", "/a/"},
        {"/a/b", ".", "/a/"},
        {"/a//b", "../c", "/a/c"},
        {"", "x", "/x"},
        {"/a", "", "/a"},
        {"", "", ""},
        {"/a/b", "//c", "//c"},
    };
    for (const auto& [base, ref, want] : cases) EXPECT_EQ(resolvePath(base, ref), want) << base << " + " << ref;

    // An escaped slash survives resolution as written.
    auto base = parseURL("http://h/base/");
    auto ref = parseURL("a%2Fb/../c");
    ASSERT_TRUE(base && ref);
    EXPECT_EQ(resolveReference(*base, *ref).str(), "http://h/base/c");
    auto kept = parseURL("x/a%2Fb");
    ASSERT_TRUE(kept);
    EXPECT_EQ(resolveReference(*base, *kept).str(), "http://h/base/x/a%2Fb");
}

TEST(URLEscape, QueryComponentsAndPathSegments) {
    EXPECT_EQ(queryEscape("a b&c=d/\xc3\xa4~-._*"), "a+b%26c%3Dd%2F%C3%A4~-._%2A");
    EXPECT_EQ(pathEscape("a b/c;d,e?f:@&=+$~"), "a%20b%2Fc%3Bd%2Ce%3Ff:@&=+$~");
}

}  // namespace
}  // namespace vk::client
