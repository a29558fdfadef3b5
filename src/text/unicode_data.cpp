/*
 * Looks runes up in constant tables: a two-stage table holds category and width packed in a byte,
 * and sorted lists hold the case mappings.
 */
#include "text/unicode_data.h"

#include <algorithm>
#include <iterator>

namespace vk::text::unicode {
namespace {

struct CaseMapping {
    char32_t from;
    char32_t to;
};

// kBlockShift, kBlockIndex, kBlocks and the three mapping lists.
#include "unicode_tables.inc"

uint8_t properties(char32_t rune) {
    // Runes past the index read as 0, which is Cn and Neutral.
    if (rune >= std::size(kBlockIndex) << kBlockShift) return 0;
    const size_t block = kBlockIndex[rune >> kBlockShift];
    return kBlocks[(block << kBlockShift) | (rune & ((1u << kBlockShift) - 1))];
}

template <size_t N>
char32_t mapped(const CaseMapping (&mappings)[N], char32_t rune) {
    // Binary search, so each list must be sorted by from.
    const auto it = std::lower_bound(std::begin(mappings), std::end(mappings), rune,
                                     [](const CaseMapping& m, char32_t r) { return m.from < r; });
    return it != std::end(mappings) && it->from == rune ? it->to : rune;
}

}  // namespace

// The low five bits hold the category (30 values fit in 32), the upper three the width.
Category category(char32_t rune) { return static_cast<Category>(properties(rune) & 0x1F); }

EastAsianWidth eastAsianWidth(char32_t rune) { return static_cast<EastAsianWidth>(properties(rune) >> 5); }

char32_t foldCase(char32_t rune) { return mapped(kFoldMappings, rune); }
char32_t toLower(char32_t rune) { return mapped(kLowerMappings, rune); }
char32_t toUpper(char32_t rune) { return mapped(kUpperMappings, rune); }

}  // namespace vk::text::unicode
