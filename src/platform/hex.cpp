/*
 * Writes each byte as two hex digits, high half first, and reads such text back in either case,
 * with no separators or prefix allowed.
 */
#include "platform/hex.h"

namespace korvel {

std::string HexEncode(std::span<const uint8_t> bytes, bool upperCase) {
  const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string s;
  s.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    s.push_back(digits[b >> 4]);
    s.push_back(digits[b & 15]);
  }
  return s;
}

HexError HexDecode(std::string_view text, std::vector<uint8_t>& out) {
  out.clear();
  if (text.size() % 2 != 0) return HexError::kOddLength;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = nibble(text[i]);
    const int lo = nibble(text[i + 1]);
    // The whole text fails on one bad digit: "41G0" first stores 0x41, then stops at G and drops
    // that byte.
    if (hi < 0 || lo < 0) {
      out.clear();
      return HexError::kNotHexDigit;
    }
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return HexError::kNone;
}

}  // namespace korvel
