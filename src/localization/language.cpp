/*
 * Turns locale names from the environment into Windows language ids, narrows these to the shipped
 * languages and keeps the outcome in the settings store. CurrentLanguageId looks for a stored id
 * first; without one, SystemLanguageId goes through the environment variables, LocaleToLanguageId
 * looks each name up in the table, and MapSystemLanguage picks the shipped id that is then stored.
 * LanguageIndexOf and LanguageFilePath lead from an id to an index and on to the file.
 */
#include "localization/language.h"

#include <cstdio>
#include <cstdlib>

namespace korvel {

namespace {

struct LocaleId {
  std::string_view name;  // "ll_TT" or "ll" (the language's usual region)
  uint32_t id;
};

// Windows language ids of the locales users are likely to run. Only the Chinese and English
// ones change which file is shown; the others are known so that the system language is
// reported truthfully.
constexpr LocaleId kLocaleIds[] = {
    {"en", 1033},     {"en_US", 1033},  {"en_GB", 2057},  {"en_AU", 3081},  {"en_CA", 4105},
    {"en_NZ", 5129},  {"en_IE", 6153},  {"en_ZA", 7177},  {"en_JM", 8201},  {"en_BZ", 10249},
    {"en_TT", 11273}, {"en_ZW", 12297}, {"en_PH", 13321}, {"en_IN", 16393}, {"en_MY", 17417},
    {"en_SG", 18441}, {"zh", 2052},     {"zh_CN", 2052},  {"zh_SG", 4100},  {"zh_TW", 1028},
    {"zh_HK", 3076},  {"zh_MO", 5124},  {"ar", 1025},     {"bg", 1026},     {"ca", 1027},
    {"cs", 1029},     {"da", 1030},     {"de", 1031},     {"de_DE", 1031},  {"de_CH", 2055},
    {"de_AT", 3079},  {"el", 1032},     {"es", 3082},     {"es_ES", 3082},  {"es_MX", 2058},
    {"fi", 1035},     {"fr", 1036},     {"fr_FR", 1036},  {"fr_BE", 2060},  {"fr_CA", 3084},
    {"fr_CH", 4108},  {"he", 1037},     {"hu", 1038},     {"is", 1039},     {"it", 1040},
    {"ja", 1041},     {"ko", 1042},     {"nl", 1043},     {"nl_BE", 2067},  {"nb", 1044},
    {"no", 1044},     {"pl", 1045},     {"pt", 2070},     {"pt_BR", 1046},  {"pt_PT", 2070},
    {"ro", 1048},     {"ru", 1049},     {"hr", 1050},     {"sk", 1051},     {"sv", 1053},
    {"th", 1054},     {"tr", 1055},     {"id", 1057},     {"uk", 1058},     {"sl", 1060},
    {"et", 1061},     {"lv", 1062},     {"lt", 1063},     {"vi", 1066},     {"hi", 1081},
    {"ms", 1086},
};

// Changes only the letters A to Z, whatever the process locale, so the table lookup does not
// depend on it.
std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Matches the whole name exactly. 0 can stand for "not found" because no entry has that id.
uint32_t Find(std::string_view name) {
  for (const LocaleId& entry : kLocaleIds) {
    if (entry.name == name) return entry.id;
  }
  return 0;
}

}  // namespace

std::string LanguageFileName(uint32_t id) {
  char name[32];
  // Cutting the id to 16 bits keeps the name at 12 characters, well inside the buffer: 2052 gives
  // "Lang0804.ini".
  std::snprintf(name, sizeof name, "Lang%04X.ini", static_cast<unsigned>(id & 0xFFFF));
  return name;
}

std::filesystem::path LanguageFilePath(const std::filesystem::path& dataFolder, int index) {
  if (index < 0 || index >= static_cast<int>(kLanguages.size())) index = 0;
  return dataFolder / LanguageFileName(kLanguages[static_cast<std::size_t>(index)].id);
}

int LanguageIndexOf(uint32_t id) {
  // The regional ids are listed too, because a stored id arrives here without passing through
  // MapSystemLanguage.
  switch (id) {
    case 2052:
    case 4100:
      return 1;
    case 3076:
    case 1028:
    case 5124:
      return 2;
    default:
      return 0;
  }
}

uint32_t LocaleToLanguageId(std::string_view locale) {
  // language[_territory][.codeset][@modifier]
  locale = locale.substr(0, locale.find_first_of(".@"));
  // Without a separator this is npos, and the substr below then takes the whole name as the
  // language.
  const std::size_t sep = locale.find_first_of("_-");
  const std::string language = AsciiLower(locale.substr(0, sep));
  if (language.empty() || language == "c" || language == "posix") return 0;
  if (sep != std::string_view::npos) {
    const std::string territory = AsciiUpper(locale.substr(sep + 1));
    // The exact region goes first and the bare language last, so "de_LU", which has no entry, ends
    // as "de", 1031.
    if (const uint32_t id = Find(language + "_" + territory)) return id;
    // Chinese written with a script tag ("zh_Hant", "zh-Hans") rather than a region.
    if (language == "zh" && territory == "HANT") return 1028;
    if (language == "zh" && territory == "HANS") return 2052;
  }
  return Find(language);
}

EnvironmentLookup ProcessEnvironment() {
  return [](const char* name) -> const char* { return std::getenv(name); };
}

uint32_t SystemLanguageId(const EnvironmentLookup& env) {
  for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    // Calling an empty std::function would throw; without a lookup all variables count as unset
    // and the result is 1033.
    const char* value = env ? env(variable) : nullptr;
    if (value == nullptr || value[0] == '\0') continue;
    std::string_view text(value);
    if (std::string_view(variable) == "LANGUAGE") {  // a priority list: its first entry counts
      const std::size_t start = text.find_first_not_of(':');
      // Leading colons are skipped, so ":de:fr" gives "de"; a value of nothing but colons passes
      // the turn to the next variable.
      if (start == std::string_view::npos) continue;
      text = text.substr(start);
      text = text.substr(0, text.find(':'));
    }
    // A name that yields 0 does not end the search: LC_ALL=C with LANG=de_DE.UTF-8 gives 1031.
    if (const uint32_t id = LocaleToLanguageId(text)) return id;
  }
  return 1033;
}

uint32_t MapSystemLanguage(uint32_t systemId) {
  // Groups the ids as LanguageIndexOf does. Change both together, or the id stored on a first run
  // and the system's own id would select different files.
  switch (systemId) {
    case 2052:
    case 4100:
      return kSimplifiedChineseId;
    case 1028:
    case 3076:
    case 5124:
      return kTraditionalChineseId;
    default:
      return kEnglishId;
  }
}

uint32_t LanguageChoice::CurrentLanguageId() {
  const SettingValue stored = settings_.Query(kProgramKey, kLanguageIdValue);
  if (stored.type == SettingType::kDword && stored.dword != 0) return stored.dword;
  // The mapped id is stored, not the system's own: a zh_TW system (1028) leaves 3076 in the store.
  const uint32_t id = MapSystemLanguage(SystemLanguageId(env_));
  // When the store cannot be written the program runs on with the decided language.
  (void)settings_.SetDword(kProgramKey, kLanguageIdValue, id);
  return id;
}

// The id is neither checked nor mapped. Storing 0 makes the next CurrentLanguageId decide from the
// system language again.
bool LanguageChoice::SetLanguageId(uint32_t id) {
  return settings_.SetDword(kProgramKey, kLanguageIdValue, id);
}

}  // namespace korvel
