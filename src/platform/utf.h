// Text encoding helpers shared by the ini files, the language lookup and their tests.
//
// Strings in the program are UTF-8. Files written for Windows may also be UTF-16, and UTF-16
// allows unpaired surrogates that UTF-8 cannot carry. So that an ini file can be read and
// written back without changing the lines nobody touched, such files are held internally as
// "WTF-8": UTF-8 that may also encode lone surrogates (U+D800..U+DFFF) as three-byte
// sequences. `SanitizeUtf8` turns any of that, and any other invalid sequence, into U+FFFD
// before a text leaves the ini layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// True when `text` is well-formed UTF-8 (no surrogates, no overlong forms, nothing above
// U+10FFFF).
bool IsValidUtf8(std::string_view text);

// `text` with every ill-formed sequence replaced by U+FFFD, one replacement per maximal
// ill-formed subpart, and one per encoded surrogate.
std::string SanitizeUtf8(std::string_view text);

// Decodes UTF-16 code units (little- or big-endian) into WTF-8. An odd trailing byte is
// ignored. Never reads past `bytes`.
std::string Utf16ToWtf8(std::span<const uint8_t> bytes, bool bigEndian);

// Appends `text` (UTF-8 or WTF-8; ill-formed bytes become U+FFFD) as UTF-16 code units.
void AppendUtf16(std::vector<uint8_t>& out, std::string_view text, bool bigEndian);

// Number of UTF-16 code units that `text` (valid UTF-8) takes: what Windows counts as
// characters.
std::size_t Utf16Length(std::string_view text);

// The longest prefix of `text` (valid UTF-8) that takes at most `maxUnits` UTF-16 code units,
// cut on a code point boundary (a character needing two units is dropped whole rather than
// split).
std::string_view CutToUtf16Units(std::string_view text, std::size_t maxUnits);

// UTF-16 held as code units (names and texts that files and the keyboard keep as UTF-16LE)
// to UTF-8 and back. Invalid sequences become U+FFFD; nothing here throws on bad input.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);
// True when the text is well-formed UTF-16 (no lone surrogates).
bool IsValidUtf16(std::u16string_view text);

}  // namespace korvel
