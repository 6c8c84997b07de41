// UTF-8 <-> UTF-16 for names and texts that files keep as UTF-16LE. Invalid sequences become
// U+FFFD; nothing here throws on bad input.
#pragma once

#include <string>
#include <string_view>

namespace korvel {

std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);
// True when the text is well-formed UTF-16 (no lone surrogates).
bool IsValidUtf16(std::u16string_view text);

}  // namespace korvel
