// Formats language texts that carry one printf-style number or string ("UNKNOWN_KEY",
// "MACRO_NEW_PREFIX" + number) without handing a file's text to printf: only the first
// conversion is filled in, "%%" becomes "%", and every other conversion is kept as written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvel {

// Fills the first %d, %i, %u, %x, %X (with optional flags, width and l/h length) or %s/%S/%ls
// with `value`.
std::string FormatWithNumber(std::string_view format, uint64_t value);
std::string FormatWithString(std::string_view format, std::string_view value);

}  // namespace korvel
