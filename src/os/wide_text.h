// UTF-8 inside, UTF-16 at the edges: the conversions at the Windows API's
// boundary. Portable (tested on every system); only the Windows halves of
// the os layer use them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vk::os {

// UTF-8 to UTF-16. A byte that does not start a valid sequence (and a
// sequence for a surrogate or past U+10FFFF) becomes U+FFFD, one for each
// byte of it, as Go's decoder does.
std::u16string toUTF16(std::string_view utf8);

// UTF-16 to UTF-8. A surrogate without its partner becomes U+FFFD.
std::string toUTF8(std::u16string_view utf16);

// How many leading bytes of text end on a character boundary: the whole
// text unless it ends inside a UTF-8 sequence that more bytes could still
// complete, which is then left for the next piece (a console write may cut
// a character in two).
size_t completeUTF8Prefix(std::string_view text);

}  // namespace vk::os
