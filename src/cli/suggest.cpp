/*
 * Finds the subcommands a mistyped word may have meant: suggestionsFor keeps the available
 * children whose name is within two edits of the word or begins with it, both ignoring ASCII case.
 */
#include <algorithm>
#include <numeric>

#include "cli/framework.h"

namespace vk::cli {
namespace {

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

size_t editDistanceIgnoringCase(std::string_view a, std::string_view b) {
    const std::string s = lowerAscii(a);
    const std::string t = lowerAscii(b);
    // One row of the edit-distance table is enough: after pass i, row[j] is the distance between
    // the first i bytes of s and the first j of t.
    std::vector<size_t> row(t.size() + 1);
    std::iota(row.begin(), row.end(), size_t{0});
    for (size_t i = 1; i <= s.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= t.size(); ++j) {
            size_t above = row[j];
            size_t cost = s[i - 1] == t[j - 1] ? 0 : 1;
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + cost});
            diagonal = above;
        }
    }
    return row[t.size()];
}

std::vector<std::string> suggestionsFor(const Command& root, std::string_view typed) {
    const std::string prefix = lowerAscii(typed);
    std::vector<std::string> out;
    for (const auto& child : root.children()) {
        if (!isAvailable(*child)) continue;
        const std::string name = child->name();
        bool close = editDistanceIgnoringCase(typed, name) <= 2;
        // An empty word is a prefix of every name, so it brings up all available children.
        bool extends = lowerAscii(name).starts_with(prefix);
        if (close || extends) out.push_back(name);
    }
    return out;
}

}  // namespace vk::cli
