// Where the core gets its user-visible texts from: the language files (localization/), or a
// fixed table in tests. Sections are "TEXT", "LIGHT" and "MODE"; a missing text comes back as
// "#Error".
#pragma once

#include <string>
#include <string_view>

namespace korvel {

class TextSource {
 public:
  virtual ~TextSource() = default;
  // UTF-8 text of `key` in `section` of the current language, "#Error" when missing.
  virtual std::string Text(std::string_view section, std::string_view key) const = 0;
};

}  // namespace korvel
