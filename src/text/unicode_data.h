// The Unicode character properties the program needs: general categories,
// East Asian widths and the simple (one rune to one rune) case mappings.
// They are looked up in constant tables that the build generates from the
// installed ICU (src/unicodegen.cpp), so the program loads no Unicode
// library or data file at start-up. Runes outside U+0000..U+10FFFF read as
// unassigned and neutral, and map to themselves.
#pragma once

#include <cstdint>

namespace vk::text::unicode {

// General categories, numbered as ICU numbers them.
enum class Category : uint8_t {
    Cn, Lu, Ll, Lt, Lm, Lo, Mn, Me, Mc, Nd, Nl, No, Zs, Zl, Zp,
    Cc, Cf, Co, Cs, Pd, Ps, Pe, Pc, Po, Sm, Sc, Sk, So, Pi, Pf,
};
inline constexpr unsigned kCategoryCount = 30;

// East Asian widths, numbered as ICU numbers them.
enum class EastAsianWidth : uint8_t { Neutral, Ambiguous, Halfwidth, Fullwidth, Narrow, Wide };
inline constexpr unsigned kEastAsianWidthCount = 6;

Category category(char32_t rune);
EastAsianWidth eastAsianWidth(char32_t rune);

// A category as one bit, so that sets of categories are masks.
constexpr uint32_t maskOf(Category c) { return uint32_t{1} << static_cast<unsigned>(c); }
inline uint32_t categoryMask(char32_t rune) { return maskOf(category(rune)); }

inline constexpr uint32_t kLetters =
    maskOf(Category::Lu) | maskOf(Category::Ll) | maskOf(Category::Lt) | maskOf(Category::Lm) | maskOf(Category::Lo);
inline constexpr uint32_t kMarks = maskOf(Category::Mn) | maskOf(Category::Me) | maskOf(Category::Mc);
inline constexpr uint32_t kNumbers = maskOf(Category::Nd) | maskOf(Category::Nl) | maskOf(Category::No);
inline constexpr uint32_t kPunctuation = maskOf(Category::Pd) | maskOf(Category::Ps) | maskOf(Category::Pe) |
                                         maskOf(Category::Pc) | maskOf(Category::Po) | maskOf(Category::Pi) |
                                         maskOf(Category::Pf);
inline constexpr uint32_t kSymbols =
    maskOf(Category::Sm) | maskOf(Category::Sc) | maskOf(Category::Sk) | maskOf(Category::So);

// Simple case folding (the default, not the Turkic one), lower-case and
// upper-case mappings; a rune without a mapping maps to itself.
char32_t foldCase(char32_t rune);
char32_t toLower(char32_t rune);
char32_t toUpper(char32_t rune);

}  // namespace vk::text::unicode
