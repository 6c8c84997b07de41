/*
 * Scans a text once from left to right, copying plain characters and handing a parsed conversion
 * to a callback that either appends the value or declines. The two public functions share this
 * loop and differ in the callback, which decides by the conversion character. A declined
 * conversion is copied as written and leaves the place open for a later one.
 */
#include "config/text_format.h"

#include <cctype>
#include <cstdio>

namespace korvel {

namespace {

// One conversion spec starting at format[at] == '%': its end (one past the conversion char)
// and the conversion char, or 0 when it is not a spec we recognise.
struct Spec {
  std::size_t end;
  char conversion;
  bool zeroPad;
  int width;
};

Spec ParseSpec(std::string_view f, std::size_t at) {
  std::size_t i = at + 1;
  bool zero = false;
  while (i < f.size() &&
         (f[i] == '-' || f[i] == '+' || f[i] == ' ' || f[i] == '#' || f[i] == '0')) {
    if (f[i] == '0') zero = true;
    ++i;
  }
  int width = 0;
  // Digits stop being taken once the width reaches 100, so it stays at or below 999: "%1234d"
  // gives width 123 and '4' as the conversion character.
  while (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i])) && width < 100) {
    width = width * 10 + (f[i] - '0');
    ++i;
  }
  while (i < f.size() && (f[i] == 'l' || f[i] == 'h' || f[i] == 'I'))
    ++i;
  // When the text ends inside a spec, the end is just past the '%', so Format copies that one
  // character and treats the rest as plain text.
  if (i >= f.size()) return {at + 1, 0, false, 0};
  return {i + 1, f[i], zero, width};
}

template <typename Fill>
std::string Format(std::string_view f, Fill fill) {
  std::string out;
  out.reserve(f.size() + 16);
  bool filled = false;
  for (std::size_t i = 0; i < f.size();) {
    if (f[i] != '%') {
      out.push_back(f[i++]);
      continue;
    }
    if (i + 1 < f.size() && f[i + 1] == '%') {
      out.push_back('%');
      i += 2;
      continue;
    }
    const Spec spec = ParseSpec(f, i);
    // With the number 7, "%s %d" becomes "%s 7": the callback declines 's', so filled stays false
    // until 'd' is reached.
    if (!filled && spec.conversion != 0 && fill(spec, out)) {
      filled = true;
      i = spec.end;
      continue;
    }
    out.append(f.substr(i, spec.end - i));
    i = spec.end;
  }
  return out;
}

}  // namespace

std::string FormatWithNumber(std::string_view format, uint64_t value) {
  return Format(format, [value](const Spec& spec, std::string& out) {
    char buffer[32];
    const char* pattern = nullptr;
    switch (spec.conversion) {
      case 'd':
      case 'i':
      case 'u':
        // The width goes in through '*', so "%04X" with 255 gives "00FF".
        pattern = spec.zeroPad ? "%0*llu" : "%*llu";
        break;
      case 'x':
        pattern = spec.zeroPad ? "%0*llx" : "%*llx";
        break;
      case 'X':
        pattern = spec.zeroPad ? "%0*llX" : "%*llX";
        break;
      default:
        return false;
    }
    // The pattern is ours; only the number comes from outside.
    std::snprintf(buffer, sizeof buffer, pattern, spec.width,
                  static_cast<unsigned long long>(value));
    out += buffer;
    return true;
  });
}

std::string FormatWithString(std::string_view format, std::string_view value) {
  return Format(format, [value](const Spec& spec, std::string& out) {
    if (spec.conversion != 's' && spec.conversion != 'S') return false;
    out.append(value);
    return true;
  });
}

}  // namespace korvel
