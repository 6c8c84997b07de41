// The user-interface language: the three shipped languages, how the current one is chosen
// and stored, and where its file lies.
//
// Languages, by index:
//   0  0x0409 (1033)  English              "Lang0409.ini"
//   1  0x0804 (2052)  Simplified Chinese   "Lang0804.ini"
//   2  0x0C04 (3076)  Traditional Chinese  "Lang0C04.ini"
// The files lie directly in the data folder (platform/data_folder.h). An index outside 0..2
// is taken as 0.
//
// The stored choice is the 32-bit value "dwLanguageId" of the program key in the settings
// store. A missing value, one that is not a 32-bit number, and 0 mean "not chosen yet": the
// system language then decides, and the result is stored, so the choice is made once, on the
// first lookup of the first run. A stored non-zero id is used unchanged, even one of a
// language we do not ship (it reads as English and stays stored).
//
// The system language comes from the locale environment, the first of LANGUAGE (its first
// entry), LC_ALL, LC_MESSAGES and LANG that names a language, as a Windows language id
// (zh_CN 2052, zh_TW 1028, zh_HK 3076, en_GB 2057 …); with none, 1033. It is mapped to a
// shipped language:
//   Chinese of mainland China and Singapore (2052, 4100, or "zh" alone) -> 2052
//   Chinese of Taiwan, Hong Kong and Macao (1028, 3076, 5124)          -> 3076
//   everything else                                                     -> 1033
// and the index of an id is 0 for English and unknown ids, 1 for 2052 and 4100, 2 for 3076,
// 1028 and 5124.
//
// The original table sent Hong Kong (3076) to Simplified Chinese and Taiwan and Singapore to
// English, and gave every id but 2052 index 0, so its Traditional Chinese file could never be
// chosen; we map each region to the script its users read and make index 2 reachable. Stored
// values mean what they meant: 1033 and 2052 choose the same files as before.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/settings_store.h"

namespace korvel {

struct LanguageInfo {
  int index;
  uint32_t id;
  std::string_view nativeName;  // for a language menu, in its own language
};

inline constexpr std::array<LanguageInfo, 3> kLanguages = {{
    {0, 0x0409, "English"},
    {1, 0x0804, "\xE7\xAE\x80\xE4\xBD\x93\xE4\xB8\xAD\xE6\x96\x87"},  // 简体中文
    {2, 0x0C04, "\xE7\xB9\x81\xE9\xAB\x94\xE4\xB8\xAD\xE6\x96\x87"},  // 繁體中文
}};

inline constexpr uint32_t kEnglishId = 0x0409;
inline constexpr uint32_t kSimplifiedChineseId = 0x0804;
inline constexpr uint32_t kTraditionalChineseId = 0x0C04;

// "Lang%04X.ini" of the id.
std::string LanguageFileName(uint32_t id);
// The language file of an index (outside 0..2: index 0) in `dataFolder`.
std::filesystem::path LanguageFilePath(const std::filesystem::path& dataFolder, int index);
// The index whose file shows the language `id` (see above).
int LanguageIndexOf(uint32_t id);

// The Windows language id of a POSIX locale name such as "zh_TW.UTF-8", "en_GB@euro" or
// "de"; 0 for "C", "POSIX", an empty name and languages we do not know.
uint32_t LocaleToLanguageId(std::string_view locale);

// getenv-like lookup of an environment variable (nullptr when unset), injectable for tests.
using EnvironmentLookup = std::function<const char*(const char* name)>;
EnvironmentLookup ProcessEnvironment();

// The system's language as a Windows language id (1033 when the locale names none).
uint32_t SystemLanguageId(const EnvironmentLookup& env);
// The shipped language that a system language id is shown in.
uint32_t MapSystemLanguage(uint32_t systemId);

// The current language, kept in the settings store. Nothing is cached: every call reads the
// store, so a choice made elsewhere (another window, korvelctl) takes effect at once.
class LanguageChoice {
 public:
  explicit LanguageChoice(SettingsStore& settings, EnvironmentLookup env = ProcessEnvironment())
      : settings_(settings), env_(std::move(env)) {}

  // The stored id; when none is stored, decides it from the system language and stores it.
  uint32_t CurrentLanguageId();
  int CurrentLanguageIndex() { return LanguageIndexOf(CurrentLanguageId()); }
  // Stores the user's choice. False when the settings cannot be written.
  bool SetLanguageId(uint32_t id);

 private:
  SettingsStore& settings_;
  EnvironmentLookup env_;
};

}  // namespace korvel
