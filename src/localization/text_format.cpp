/*
 * Fills printf-style templates with arguments that are all strings, so a format that asks for more
 * than it was given gets empty text instead of reading stray memory. FormatText scans the format;
 * at a '%' ParseDirective reads flags, width and conversion, Convert turns the next argument into
 * text and Pad brings it to the width. A '%' that starts no supported conversion stays in the
 * output. RenderPrompt and RenderPromptLine fetch the format by the prompt's key and send it down
 * the same path.
 */
#include "localization/text_format.h"

#include <cstdint>
#include <vector>

#include "localization/language_keys.h"
#include "localization/text_lookup.h"
#include "platform/utf.h"

namespace korvel {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads a whole argument as a number: optional blanks, a sign, then decimal digits or "0x"
// and hex digits, then optional blanks. Wraps modulo 2^64 like an unsigned conversion would.
bool ParseNumber(std::string_view text, uint64_t& magnitude, bool& negative) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ')
    ++i;
  negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  unsigned base = 10;
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  const std::size_t first = i;
  magnitude = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    unsigned digit;
    if (IsDigit(c)) {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      break;
    }
    magnitude = magnitude * base + digit;
  }
  // Without a digit there is no number: "", "-" and "0x" end here. Trailing text fails at the last
  // line instead, as in "12a".
  if (i == first) return false;
  while (i < text.size() && text[i] == ' ')
    ++i;
  return i == text.size();
}

std::string ToDigits(uint64_t value, unsigned base, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  // The body runs at least once, so 0 gives "0" and not an empty string.
  do {
    out.insert(out.begin(), digits[value % base]);
    value /= base;
  } while (value != 0);
  return out;
}

struct Directive {
  bool left = false;
  bool zero = false;
  std::size_t width = 0;
  bool wide = false;  // 64-bit
  char conversion = 0;
};

// Parses the conversion that starts after a '%' at `format[i]`. Returns the index after it, or
// 0 when it is not one we support.
std::size_t ParseDirective(std::string_view format, std::size_t i, Directive& directive) {
  // A leading '0' is a flag, not part of the width: "%08X" sets zero and then reads width 8.
  for (; i < format.size() && (format[i] == '-' || format[i] == '0'); ++i) {
    if (format[i] == '-') directive.left = true;
    if (format[i] == '0') directive.zero = true;
  }
  std::size_t digits = 0;
  for (; i < format.size() && IsDigit(format[i]); ++i) {
    // Refusing a third digit caps the width, and with it the padding, at 99.
    if (++digits > 2) return 0;
    directive.width = directive.width * 10 + static_cast<std::size_t>(format[i] - '0');
  }
  // The h forms are accepted without narrowing the value. A single l stays at 32 bits, as long is
  // on Windows; ll, z, j and t select 64.
  if (i < format.size() && format[i] == 'h') {
    ++i;
    if (i < format.size() && format[i] == 'h') ++i;
  } else if (i < format.size() && format[i] == 'l') {
    ++i;
    if (i < format.size() && format[i] == 'l') {
      directive.wide = true;
      ++i;
    }
  } else if (i < format.size() && (format[i] == 'z' || format[i] == 'j' || format[i] == 't')) {
    directive.wide = true;
    ++i;
  }
  if (i >= format.size()) return 0;
  const char c = format[i];
  if (c != 's' && c != 'd' && c != 'i' && c != 'u' && c != 'x' && c != 'X') return 0;
  directive.conversion = c;
  return i + 1;
}

std::string Convert(const Directive& directive, const std::string& arg) {
  if (directive.conversion == 's') return SanitizeUtf8(arg);
  uint64_t magnitude;
  bool negative;
  // An argument that is no number is shown as text, so a wrong argument stays visible instead of
  // turning into 0.
  if (!ParseNumber(arg, magnitude, negative)) return SanitizeUtf8(arg);
  const uint64_t mask = directive.wide ? ~uint64_t{0} : uint64_t{0xFFFFFFFF};
  // Negation wraps as in two's complement: "-1" becomes 2^64 - 1, the mask leaves 0xFFFFFFFF, and
  // %u prints 4294967295.
  uint64_t bits = (negative ? uint64_t{0} - magnitude : magnitude) & mask;
  std::string sign;
  if (directive.conversion == 'd' || directive.conversion == 'i') {
    const uint64_t signBit = directive.wide ? uint64_t{1} << 63 : uint64_t{1} << 31;
    // The sign comes from the masked bits, not from the argument: "4294967295" under %d has bit 31
    // set and prints -1.
    if (bits & signBit) {
      sign = "-";
      bits = (uint64_t{0} - bits) & mask;
    }
    return sign + ToDigits(bits, 10, false);
  }
  if (directive.conversion == 'u') return ToDigits(bits, 10, false);
  return ToDigits(bits, 16, directive.conversion == 'X');
}

void Pad(std::string& out, std::string text, const Directive& directive) {
  // Counting bytes would be wrong here, as one Chinese character takes three in UTF-8 and would
  // get too little padding.
  const std::size_t length = Utf16Length(text);
  if (length >= directive.width) {
    out += text;
    return;
  }
  const std::size_t fill = directive.width - length;
  // '-' wins over '0', as in C.
  if (directive.left) {
    out += text;
    out.append(fill, ' ');
  } else if (directive.zero && directive.conversion != 's' && !text.empty() &&
             (IsDigit(text.front()) || (text.front() == '-' && text.size() > 1))) {
    // The zeros go between sign and digits: "-5" at width 4 becomes "-005".
    const bool minus = text.front() == '-';
    if (minus) out += '-';
    out.append(fill, '0');
    out.append(text, minus ? 1 : 0);
  } else {
    out.append(fill, ' ');
    out += text;
  }
}

}  // namespace

std::string FormatText(std::string_view format, std::span<const std::string> args) {
  std::string out;
  out.reserve(format.size() + 32);
  std::size_t next = 0;
  std::size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    // Fresh for each '%', since ParseDirective may set flags or a width before it gives up.
    Directive directive;
    const std::size_t end = ParseDirective(format, i + 1, directive);
    if (end == 0) {  // not ours: plain text
      // Only the '%' is copied. The characters after it are scanned again as plain text and no
      // argument is used up.
      out += c;
      ++i;
      continue;
    }
    // Declared outside the conditional so that the reference below has something to bind to when
    // the arguments run out; "%5d" then gives five blanks.
    const std::string empty;
    const std::string& arg = next < args.size() ? args[next] : empty;
    ++next;
    Pad(out, Convert(directive, arg), directive);
    i = end;
  }
  return out;
}

std::string FormatText(std::string_view format, std::initializer_list<std::string> args) {
  return FormatText(format, std::span<const std::string>(args.begin(), args.size()));
}

std::string RenderPrompt(const TextSource& texts, const Prompt& prompt) {
  return FormatText(texts.Text(kTextSection, prompt.key), prompt.args);
}

std::string RenderPromptLine(const TextSource& texts, const Prompt& prompt) {
  const std::string text = texts.Text(kTextSection, prompt.key);
  // With no text for the key, the key and the arguments are shown instead, so the details are not
  // lost: key "K" with "a" and "b" gives "K: a, b".
  if (text != kMissingText) return FormatText(text, prompt.args);
  std::string line = SanitizeUtf8(prompt.key);
  for (std::size_t i = 0; i < prompt.args.size(); ++i)
    line += (i == 0 ? ": " : ", ") + SanitizeUtf8(prompt.args[i]);
  return line;
}

}  // namespace korvel
