// The words of a Windows command line, split as the C runtime and Go split
// them. Portable (tested on every system); process_win32.cpp uses it on the
// wide command line, which keeps every character (the narrow argv loses
// those outside the ANSI code page). Splitting it here, not through
// CommandLineToArgvW, keeps shell32.dll out of the program's start.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vk::os {

// Every word, the program's name first: that one ends at the first blank or
// tab, or, when it starts with a double quote, at the next one (with no
// escapes). In the others, blanks and tabs outside quotes separate words;
// 2n backslashes before a double quote stand for n and the quote opens or
// closes a quoted part, 2n+1 for n and a literal quote; a doubled quote
// inside a quoted part is one literal quote (and ends the part); other
// backslashes are literal. Each word is converted to UTF-8.
std::vector<std::string> splitWindowsCommandLine(std::u16string_view line);

}  // namespace vk::os
