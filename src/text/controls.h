// Control characters made visible, for text from answers and files that is
// shown on a terminal: an escape sequence in a name or a chat answer must
// not retitle, clear or move about the user's screen.
//
// The notation is caret notation, as `cat -v`, less and platform CLIs that
// sanitise their API answers show control characters: it is inert, short
// (two or three cells), well known, and leaves every printable character
// alone, backslashes (Windows paths, regular expressions) included, so text
// without control characters is shown exactly as it is.
#pragma once

#include <string>
#include <string_view>

namespace vk::text {

// The layout characters that stay as they are, where the layout has them:
// a table keeps the line feeds of its multi-line cells, free text such as a
// chat answer keeps its tabs too, a one-line value keeps neither.
enum class KeptControls { None, LineFeeds, LineFeedsAndTabs };

// The text with its control characters in caret notation: C0 U+0000-U+001F
// as ^@ to ^_ (ESC is ^[, line feed ^J, carriage return ^M), DEL as ^?, and
// the C1 controls U+0080-U+009F as "^[" and the character that follows ESC
// in their seven-bit form (U+009B, the one-byte CSI, is ^[[; U+0085 is ^[E).
// A byte 0x80-0x9F that is not part of valid UTF-8 is shown like the C1
// control of that number, as an eight-bit terminal would read it. Everything
// else, invalid UTF-8 included, is kept byte for byte.
std::string showControls(std::string_view text, KeptControls keep);

// Whether showControls would change the text.
bool hasControls(std::string_view text, KeptControls keep);

}  // namespace vk::text
