// The Windows command line split into words, tested on every system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/command_line.h"

namespace {

TEST(WindowsCommandLine, SplitsAsTheCRuntimeDoes) {
    using Words = std::vector<std::string>;
    struct Case {
        std::u16string line;
        Words words;
    } cases[] = {
        {u"velkarion.exe agents list", {"velkarion.exe", "agents", "list"}},
        {u"  velkarion.exe", {"", "velkarion.exe"}},
        {u"\"C:\\Program Files\\velkarion.exe\" version", {"C:\\Program Files\\velkarion.exe", "version"}},
        {u"\"C:\\dir\\\"x version", {"C:\\dir\\", "x", "version"}},  // no escapes in the name
        {u"v  a\t\tb ", {"v", "a", "b"}},
        {u"v \"a b\" c", {"v", "a b", "c"}},
        {u"v a\"b c\"d", {"v", "ab cd"}},
        {u"v \"\"", {"v", ""}},
        {u"v a\\\\b", {"v", "a\\\\b"}},                  // backslashes alone are literal
        {u"v a\\\"b", {"v", "a\"b"}},                    // 2n+1 before a quote: a literal quote
        {u"v a\\\\\"b c\"", {"v", "a\\b c"}},           // 2n before a quote: n, and the quote opens
        {u"v \"a\"\"b\" c", {"v", "a\"b c"}},           // a doubled quote inside quotes
        {u"v C:\\dir\\", {"v", "C:\\dir\\"}},
        {u"v \"C:\\dir\\\\\"", {"v", "C:\\dir\\"}},
        {u"v \"unterminated arg", {"v", "unterminated arg"}},
        {u"v \u00fc \u65e5\u672c \xD83D\xDE00", {"v", "\xC3\xBC", "\xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x98\x80"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vk::os::splitWindowsCommandLine(c.line), c.words) << ::testing::PrintToString(c.words);
    }
}

}  // namespace
