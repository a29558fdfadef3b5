// The pieces of the table layout that are worth testing on their own.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vk::format {

// A column title as the header line prints it: "_" and most "." become
// blanks, surrounding white space goes, the rest is upper-cased.
std::string headerTitle(std::string_view line);

// Whether a cell reads as a number (optional minus, digits plain or in
// comma groups of three, optional fraction): such cells align right.
bool looksLikeNumber(std::string_view text);

// Display width with ambiguous East Asian characters counting the given
// number of cells (0: as the environment decides).
size_t displayWidthWith(std::string_view text, size_t ambiguous);

// Cells for an ambiguous character: VELKARION_AMBIGUOUS_WIDTH (1 or 2) when
// set; else, where there is a console code page (Windows), as
// ambiguousWidthForCodePage says; else 2 when the first of LC_ALL, LC_CTYPE
// and LANG that is set names a Japanese, Chinese or Korean locale, else 1.
size_t ambiguousWidthFrom(const std::function<std::string(const char*)>& env,
                          std::optional<unsigned> consoleCodePage = std::nullopt);

// 2 for the East Asian code pages 932 (Japanese), 936 (simplified Chinese),
// 949 (Korean), 950 (traditional Chinese) and 51932 (Japanese EUC); 1 for
// every other.
size_t ambiguousWidthForCodePage(unsigned codePage);

}  // namespace vk::format
