// GB18030, the code page in which Chinese editions of Windows write "ANSI" text files (a
// superset of GBK, code page 936, that covers all of Unicode). Ini files that the Windows
// program wrote without a byte-order mark, such as a user colour file with a Chinese slot
// name, are in it.
//
// The conversion is the system's own: iconv on POSIX systems (glibc's GB18030 module ships
// with the C library), the code page 54936 conversions on Windows.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// Decodes well-formed GB18030 into UTF-8. False (and `out` unspecified) when `bytes` is not
// well-formed GB18030 or the system offers no conversion.
bool Gb18030ToUtf8(std::span<const uint8_t> bytes, std::string& out);

// Appends `text` (UTF-8; ill-formed bytes become U+FFFD, as for the UTF-16 writers) in
// GB18030. Every Unicode scalar value has a GB18030 form, so nothing is lost.
void AppendGb18030(std::vector<uint8_t>& out, std::string_view text);

}  // namespace korvel
