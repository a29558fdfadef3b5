/*
 * Splits a wide command line into UTF-8 words in two phases. The program's name is cut out first
 * under its own rule, with backslashes left literal; then readWord builds the remaining words one
 * at a time. Both phases share the index i, which only moves forward.
 */
#include "os/command_line.h"

#include "os/wide_text.h"

namespace vk::os {
namespace {

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// One word after the program's name, from i; i ends after it.
std::u16string readWord(std::u16string_view line, size_t& i) {
    std::u16string word;
    bool quoted = false;
    size_t slashes = 0;
    for (; i < line.size(); ++i) {
        const char16_t c = line[i];
        if (c == u'\\') {
            ++slashes;
            continue;
        }
        if (c == u'"') {
            // Backslashes are held back until the next character decides their meaning. Three
            // before a quote give 3 / 2 = 1 backslash and, 3 being odd, a literal quote.
            word.append(slashes / 2, u'\\');
            if (slashes % 2 == 0) {
                if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
                    word.push_back(u'"');
                    ++i;
                }
                // Reached after a doubled quote too, so "a""b c" yields a"b and then c.
                quoted = !quoted;
            } else {
                word.push_back(u'"');
            }
            slashes = 0;
            continue;
        }
        word.append(slashes, u'\\');
        slashes = 0;
        if (isBlank(c) && !quoted) {
            ++i;
            return word;
        }
        word.push_back(c);
    }
    // Backslashes that end the line have no quote after them and stay literal.
    word.append(slashes, u'\\');
    return word;
}

}  // namespace

std::vector<std::string> splitWindowsCommandLine(std::u16string_view line) {
    std::vector<std::string> words;
    size_t i = 0;
    if (i < line.size() && line[i] == u'"') {
        // Without a closing quote the name takes the rest of the line.
        const size_t end = line.find(u'"', 1);
        words.push_back(toUTF8(line.substr(1, end == std::u16string_view::npos ? std::u16string_view::npos : end - 1)));
        i = end == std::u16string_view::npos ? line.size() : end + 1;
    } else {
        size_t end = i;
        while (end < line.size() && !isBlank(line[end])) ++end;
        words.push_back(toUTF8(line.substr(i, end - i)));
        i = end;
    }
    for (;;) {
        while (i < line.size() && isBlank(line[i])) ++i;
        if (i >= line.size()) break;
        words.push_back(toUTF8(readWord(line, i)));
    }
    return words;
}

}  // namespace vk::os
