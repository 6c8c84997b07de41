// Bytes as hex text and back (state files, the JSON form of profile files).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

std::string HexEncode(std::span<const uint8_t> bytes, bool upperCase = false);

enum class HexError { kNone, kOddLength, kNotHexDigit };
// Decodes upper- or lower-case hex; on an error `out` is left empty.
HexError HexDecode(std::string_view text, std::vector<uint8_t>& out);

}  // namespace korvel
