// Any bytes as a language text used as a format, with arguments: the input is split at NUL
// bytes into the format and up to eight arguments. Beyond "no crash": the result is valid
// UTF-8 and no longer than the format, the arguments and the widths can make it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "localization/text_format.h"
#include "platform/utf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (parts.size() < 9) {
    const std::size_t nul = input.find('\0', start);
    parts.push_back(
        input.substr(start, nul == std::string::npos ? std::string::npos : nul - start));
    if (nul == std::string::npos) break;
    start = nul + 1;
  }
  // Language texts reach the formatter as valid UTF-8 (the ini reader sees to that).
  const std::string format = korvel::SanitizeUtf8(parts.front());
  const std::vector<std::string> args(parts.begin() + 1, parts.end());

  const std::string out = korvel::FormatText(format, args);
  if (!korvel::IsValidUtf8(out)) std::abort();
  std::size_t bound = format.size();
  for (const std::string& arg : args)
    bound += 3 * arg.size();                     // each ill-formed byte may become a 3-byte U+FFFD
  bound += (format.size() / 2 + 1) * (99 + 20);  // a width and a 64-bit number per conversion
  if (out.size() > bound) std::abort();
  return 0;
}
