// Looking up the program's texts in the language files.
//
// A text is read from section "TEXT", "LIGHT" or "MODE" of the language file of an index with
// the default "#Error" into a 260-character buffer: a missing file, section or key gives
// "#Error" (shown to the user as it is, so a gap in a translation is visible but harmless), a
// key with an empty value gives "", and a longer text is cut to 259 characters. Every lookup
// looks at the file, so an edited translation shows at the next lookup; the text sources keep
// the parsed file while it has not changed (IniFileCache), so a lookup does not parse the
// whole file again (a language file with a 10 MB line made every caption cost a parse).
// Lookups may run on any thread.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>

#include "localization/language.h"
#include "platform/ini_cache.h"
#include "platform/text_source.h"

namespace korvel {

inline constexpr std::string_view kMissingText = "#Error";

// The text of `key` in `section` of the language file of `index` in `dataFolder`; through
// `cache` when given, else read and parsed for this lookup alone.
std::string LookupText(const std::filesystem::path& dataFolder, std::string_view section,
                       std::string_view key, int index, IniFileCache* cache = nullptr);

// The texts of one language; the index can be changed while lookups run (the window's
// language message).
class LanguageTexts : public TextSource {
 public:
  LanguageTexts(std::filesystem::path dataFolder, int index)
      : dataFolder_(std::move(dataFolder)), index_(index) {}

  std::string Text(std::string_view section, std::string_view key) const override {
    return LookupText(dataFolder_, section, key, index_.load(), &cache_);
  }
  int index() const { return index_.load(); }
  void setIndex(int index) { index_.store(index); }
  const std::filesystem::path& dataFolder() const { return dataFolder_; }

 private:
  const std::filesystem::path dataFolder_;
  std::atomic<int> index_;
  mutable IniFileCache cache_;
};

// The texts of whatever language the user has chosen at the moment of each lookup (the
// command-line tool, which has no language message).
class CurrentLanguageTexts : public TextSource {
 public:
  CurrentLanguageTexts(std::filesystem::path dataFolder, LanguageChoice& choice)
      : dataFolder_(std::move(dataFolder)), choice_(choice) {}

  std::string Text(std::string_view section, std::string_view key) const override {
    return LookupText(dataFolder_, section, key, choice_.CurrentLanguageIndex(), &cache_);
  }

 private:
  const std::filesystem::path dataFolder_;
  LanguageChoice& choice_;
  mutable IniFileCache cache_;
};

}  // namespace korvel
