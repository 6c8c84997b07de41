/*
 * Converts text between UTF-8, WTF-8 and UTF-16, with bad input turned into replacement characters
 * or reported as false. Everything that reads UTF-8 steps through DecodeOne, which always consumes
 * at least one byte, so each loop ends even on garbage. Callers choose through its surrogate flag
 * whether a lone surrogate survives as one code point or counts as an error. Output is built by
 * AppendUtf8 or PutUnit, which check nothing themselves. No state is kept between calls.
 */
#include "platform/utf.h"

namespace korvel {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at `text[i]`. Returns the number of bytes taken (at least 1) and
// sets `cp`; `ok` is false for an ill-formed sequence (then the count is the length of the
// maximal ill-formed subpart, so callers resynchronise as the Unicode standard recommends).
// With `allowSurrogates` the three-byte forms of U+D800..U+DFFF are accepted (WTF-8).
std::size_t DecodeOne(std::string_view text, std::size_t i, char32_t& cp, bool& ok,
                      bool allowSurrogates) {
  // The cast matters because char may be signed: a byte of 0x80 or more would otherwise compare as
  // negative.
  const auto byte = [&](std::size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t b0 = byte(i);
  ok = false;
  cp = kReplacement;
  if (b0 < 0x80) {
    cp = b0;
    ok = true;
    return 1;
  }
  std::size_t need;
  // Only the first continuation byte has a narrower range, depending on the lead byte. 0xE0 and
  // 0xF0 raise the lower bound to shut out overlong forms, 0xED lowers the upper bound to shut out
  // surrogates, and 0xF4 lowers it to stop at U+10FFFF.
  uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED && !allowSurrogates) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // Stray continuation bytes, 0xC0, 0xC1 and 0xF5 upwards cannot start a sequence, so one byte
    // is taken.
    cp = kReplacement;
    return 1;
  }
  std::size_t k = 1;
  // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC. For E2 82 41 the loop
  // breaks at k = 2, so two bytes are taken and 41 is decoded next as a letter.
  for (; k <= need; ++k) {
    if (i + k >= text.size()) break;
    const uint8_t b = byte(i + k);
    const uint8_t first = k == 1 ? lo : 0x80;
    const uint8_t last = k == 1 ? hi : 0xBF;
    if (b < first || b > last) break;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (k <= need) {
    cp = kReplacement;
    return k;
  }
  ok = true;
  return need + 1;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// U+20AC goes out as AC 20 in little-endian and 20 AC in big-endian order.
void PutUnit(std::vector<uint8_t>& out, uint16_t unit, bool bigEndian) {
  const auto low = static_cast<uint8_t>(unit & 0xFF);
  const auto high = static_cast<uint8_t>(unit >> 8);
  out.push_back(bigEndian ? high : low);
  out.push_back(bigEndian ? low : high);
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp;
    bool ok;
    i += DecodeOne(text, i, cp, ok, false);
    if (!ok) return false;
  }
  return true;
}

std::string SanitizeUtf8(std::string_view text) {
  if (IsValidUtf8(text)) return std::string(text);
  std::string out;
  // A replacement takes three bytes and may stand for a single bad one, so the result can outgrow
  // the input; the reserve is only a first guess.
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp;
    bool ok;
    // A lone surrogate held as WTF-8 was one UTF-16 unit: one replacement for it.
    const std::size_t n = DecodeOne(text, i, cp, ok, true);
    if (ok && !(cp >= 0xD800 && cp <= 0xDFFF)) {
      out.append(text.substr(i, n));
    } else {
      AppendUtf8(out, kReplacement);
    }
    i += n;
  }
  return out;
}

std::string Utf16ToWtf8(std::span<const uint8_t> bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size());
  const std::size_t units = bytes.size() / 2;
  const auto unitAt = [&](std::size_t u) {
    const uint8_t a = bytes[2 * u];
    const uint8_t b = bytes[2 * u + 1];
    return static_cast<char32_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
  };
  for (std::size_t u = 0; u < units; ++u) {
    char32_t cp = unitAt(u);
    if (cp >= 0xD800 && cp <= 0xDBFF && u + 1 < units) {
      const char32_t next = unitAt(u + 1);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The extra step of u skips the
        // low half, which would otherwise be emitted again.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (next - 0xDC00);
        ++u;
      }
    }
    AppendUtf8(out, cp);  // a lone surrogate stays as its own three-byte form
  }
  return out;
}

void AppendUtf16(std::vector<uint8_t>& out, std::string_view text, bool bigEndian) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp;
    bool ok;
    i += DecodeOne(text, i, cp, ok, true);
    if (!ok) cp = kReplacement;
    if (cp >= 0x10000) {
      // The inverse of the pairing above: U+1F600 leaves 0xF600, whose top bits give D83D and low
      // ten bits DE00.
      cp -= 0x10000;
      PutUnit(out, static_cast<uint16_t>(0xD800 + (cp >> 10)), bigEndian);
      PutUnit(out, static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)), bigEndian);
    } else {
      PutUnit(out, static_cast<uint16_t>(cp), bigEndian);
    }
  }
}

std::size_t Utf16Length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp;
    bool ok;
    i += DecodeOne(text, i, cp, ok, true);
    // An ill-formed sequence counts as one unit, matching the single U+FFFD that AppendUtf16
    // writes for it.
    units += (ok && cp >= 0x10000) ? 2 : 1;
  }
  return units;
}

// The result is a view into the caller's text, valid only as long as that buffer. With a limit of
// 2, "a" followed by U+1F600 is cut to "a", since 1 + 2 units exceed it.
std::string_view CutToUtf16Units(std::string_view text, std::size_t maxUnits) {
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    bool ok;
    const std::size_t n = DecodeOne(text, i, cp, ok, true);
    const std::size_t need = (ok && cp >= 0x10000) ? 2 : 1;
    if (units + need > maxUnits) break;
    units += need;
    i += n;
  }
  return text.substr(0, i);
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      // Unlike Utf16ToWtf8, a lone surrogate is lost here, so the result is well-formed UTF-8.
      AppendUtf8(out, u >= 0xD800 && u <= 0xDFFF ? kReplacement : u);
    }
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp;
    bool ok;
    // Surrogates are refused here, so the bytes ED A0 80 become three U+FFFD, where AppendUtf16
    // would keep one unit.
    i += DecodeOne(text, i, cp, ok, false);
    if (!ok) cp = kReplacement;
    if (cp >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

bool IsValidUtf16(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      // A valid pair has its low half skipped above, so a low surrogate met here has no partner.
      return false;
    }
  }
  return true;
}

}  // namespace korvel
