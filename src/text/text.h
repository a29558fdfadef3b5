// Text as Go's strings and unicode packages see it: runes decoded from UTF-8
// (a byte that starts no valid sequence reads as U+FFFD), Go's set of white
// space, simple case folding and lower-casing, trimming, joining and the
// double-quoted form of %q.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vk::text {

// unicode.IsSpace: the Latin-1 blanks and the Unicode White_Space property.
bool isSpace(char32_t rune);

// Surrounding white space removed (strings.TrimSpace).
std::string_view trimSpace(std::string_view text);
// The same, as a string of its own.
std::string trimmed(std::string_view text);
// Trailing white space removed (strings.TrimRightFunc with unicode.IsSpace).
std::string_view trimRight(std::string_view text);
// The first text that is not blank (not all white space), as it is, not
// trimmed; "" when every one is blank.
std::string firstNonBlank(std::initializer_list<std::string_view> texts);

// The rune every member of its simple case-folding class maps to; equal
// results mean the runes match without regard to case.
char32_t foldRune(char32_t rune);
// Equal under simple Unicode case folding (strings.EqualFold).
bool equalFold(std::string_view a, std::string_view b);
// Every rune by its simple lower-case mapping (strings.ToLower); bytes that
// are not valid UTF-8 become U+FFFD.
std::string toLower(std::string_view text);
// The same with the simple upper-case mapping (strings.ToUpper).
std::string toUpper(std::string_view text);
// ASCII letters only, other bytes untouched: for names such as file
// extensions, URL schemes and header names.
std::string toLowerASCII(std::string_view text);

// The parts with the separator between them (strings.Join).
std::string join(const std::vector<std::string>& parts, std::string_view separator);

// Replaces every occurrence of from in s by to, left to right, never inside
// a replacement already made; an empty from changes nothing.
void replaceAll(std::string& s, std::string_view from, std::string_view to);

// A double-quoted text with backslash escapes (\a \b \f \n \r \t \v \\ \",
// \xNN for bytes that are not valid UTF-8, \u/\U for non-printable runes).
std::string quote(std::string_view text);

}  // namespace vk::text
