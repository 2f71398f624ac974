// Texts from files and stores that are meant to be UTF-8 but may hold anything.
//
// The property-list library converts every non-ASCII text to UTF-16 when it writes a binary list, and gives
// up in the middle of a text at the first byte that is not UTF-8: the text comes back cut short, or the whole
// list no longer reads. So texts cross that boundary as well-formed UTF-8 only, in both directions.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// True when the bytes are well-formed UTF-8: no stray continuation bytes, no sequence cut short, no overlong
// form, no surrogate and nothing past U+10FFFF.
bool isValidUtf8(std::string_view text);

// The text with every byte that starts no well-formed sequence replaced by U+FFFD (as the system shows a
// broken character); a well-formed text comes back unchanged.
std::string validUtf8(std::string_view text);

}  // namespace platform
