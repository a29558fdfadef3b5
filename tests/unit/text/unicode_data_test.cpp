// The generated tables against ICU itself, rune by rune: the program reads
// its Unicode properties from the tables, and they must say what ICU says.
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include "text/unicode_data.h"

namespace vk::text::unicode {
namespace {

// One past U+10FFFF, the last code point, so the loops below also cover surrogates and unassigned
// runes.
constexpr UChar32 kRuneCount = 0x110000;

TEST(UnicodeData, CategoriesAndWidthsMatchICUForEveryRune) {
    int mismatches = 0;
    for (UChar32 c = 0; c < kRuneCount && mismatches < 10; ++c) {
        const auto r = static_cast<char32_t>(c);
        // ICU's mask is one bit, 1 shifted left by the u_charType value, so this also pins the
        // numbering of the program's categories to ICU's.
        const bool sameCategory = categoryMask(r) == static_cast<uint32_t>(U_GET_GC_MASK(c));
        const bool sameWidth = static_cast<int>(eastAsianWidth(r)) == u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
        if (!sameCategory || !sameWidth) {
            ++mismatches;
            // std::hex stays in force for the rest of the message, so category 15 prints as f.
            ADD_FAILURE() << "U+" << std::hex << c << ": category " << static_cast<int>(category(r)) << " vs "
                          << static_cast<int>(u_charType(c)) << ", width " << static_cast<int>(eastAsianWidth(r))
                          << " vs " << u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
        }
    }
}

TEST(UnicodeData, CaseMappingsMatchICUForEveryRune) {
    int mismatches = 0;
    // The limit is tested only between runes: nine mismatches followed by a rune with three wrong
    // mappings ends at twelve.
    for (UChar32 c = 0; c < kRuneCount && mismatches < 10; ++c) {
        const auto r = static_cast<char32_t>(c);
        // Both arrays keep the order fold, lower, upper, so "mapping 2" in a failure means
        // toUpper. These ICU calls map one rune to one rune.
        const char32_t want[] = {static_cast<char32_t>(u_foldCase(c, U_FOLD_CASE_DEFAULT)),
                                 static_cast<char32_t>(u_tolower(c)), static_cast<char32_t>(u_toupper(c))};
        const char32_t got[] = {foldCase(r), toLower(r), toUpper(r)};
        for (int i = 0; i < 3; ++i) {
            if (got[i] == want[i]) continue;
            ++mismatches;
            ADD_FAILURE() << "U+" << std::hex << c << " mapping " << i << ": " << static_cast<uint32_t>(got[i])
                          << " vs " << static_cast<uint32_t>(want[i]);
        }
    }
}

TEST(UnicodeData, RunesBeyondTheRangeHaveNoProperties) {
    // The first value past the range, the largest positive signed 32-bit value, and the one that
    // becomes -1 as a UChar32.
    for (const char32_t r : {char32_t{0x110000}, char32_t{0x7FFFFFFF}, char32_t{0xFFFFFFFF}}) {
        EXPECT_EQ(category(r), Category::Cn);
        EXPECT_EQ(eastAsianWidth(r), EastAsianWidth::Neutral);
        EXPECT_EQ(foldCase(r), r);
        EXPECT_EQ(toUpper(r), r);
    }
}

}  // namespace
}  // namespace vk::text::unicode
