/*
 * Locale names become numeric language ids, ids become a shipped language, and that becomes a file
 * index and path. The free functions are checked with tables, while LanguageChoice runs over a
 * settings file in a temporary folder. The environment is handed in as a lookup function, so
 * results don't depend on the machine's own locale.
 */
#include "localization/language.h"

#include <gtest/gtest.h>

#include <map>

#include "support/temp_dir.h"

namespace korvel {
namespace {

using test::TempDir;

// The lambda owns the map, so the pointers it returns stay valid while the lookup lives. An absent
// name gives null, a variable set to nothing an empty string.
EnvironmentLookup Env(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> const char* {
    const auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  };
}

TEST(Language, LocaleNamesToLanguageIds) {
  // Codeset and modifier are ignored and case doesn't matter. Zero means that no language was
  // recognised, as for C, POSIX and xx_YY.
  const std::pair<const char*, uint32_t> cases[] = {
      {"zh_CN.UTF-8", 2052},
      {"zh_TW.UTF-8", 1028},
      {"zh_HK", 3076},
      {"zh_SG.GB2312", 4100},
      {"zh_MO", 5124},
      {"zh", 2052},
      {"zh_Hant", 1028},
      {"zh-Hans", 2052},
      {"en_GB.UTF-8", 2057},
      {"en_US", 1033},
      {"en_AU@x", 3081},
      {"EN_gb", 2057},
      {"de_DE.UTF-8", 1031},
      {"de_LU", 1031},
      {"ja_JP.eucJP", 1041},
      {"C", 0},
      {"C.UTF-8", 0},
      {"POSIX", 0},
      {"", 0},
      {"xx_YY", 0},
  };
  for (const auto& [locale, id] : cases) {
    EXPECT_EQ(LocaleToLanguageId(locale), id) << locale;
  }
}

TEST(Language, SystemLanguageFromTheLocaleEnvironment) {
  // LANGUAGE comes before LC_ALL, then LC_MESSAGES, then LANG, and a value that names no language
  // is passed over. In the last row LANGUAGE is empty and LC_ALL=C gives 0, so LANG decides: 3076.
  struct Case {
    std::map<std::string, std::string> env;
    uint32_t id;
  } cases[] = {
      {{}, 1033},
      {{{"LANG", "zh_TW.UTF-8"}}, 1028},
      {{{"LANG", "zh_TW.UTF-8"}, {"LC_MESSAGES", "en_GB.UTF-8"}}, 2057},
      {{{"LC_MESSAGES", "en_GB.UTF-8"}, {"LC_ALL", "zh_HK.UTF-8"}}, 3076},
      {{{"LC_ALL", "zh_HK.UTF-8"}, {"LANGUAGE", "zh_CN:en_US"}}, 2052},
      {{{"LANGUAGE", ":de_DE:zh_CN"}, {"LANG", "zh_CN"}}, 1031},  // its first entry only
      {{{"LANGUAGE", ""}, {"LC_ALL", "C"}, {"LANG", "zh_HK"}}, 3076},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SystemLanguageId(Env(c.env)), c.id);
  }
}

TEST(Language, SystemLanguagesMapToTheShippedFiles) {
  const std::tuple<uint32_t, uint32_t, int> cases[] = {
      // system id, language chosen, index
      {2052, 2052, 1}, {4100, 2052, 1}, {3076, 3076, 2}, {1028, 3076, 2}, {5124, 3076, 2},
      {1033, 1033, 0}, {2057, 1033, 0}, {1031, 1033, 0}, {1041, 1033, 0},
  };
  for (const auto& [system, chosen, index] : cases) {
    EXPECT_EQ(MapSystemLanguage(system), chosen) << system;
    EXPECT_EQ(LanguageIndexOf(chosen), index) << system;
  }
  // The name holds the id as four hex digits: 3076 is 0C04. Indexes 5 and -1 both fall back to the
  // file of 1033.
  EXPECT_EQ(LanguageFilePath("/d", 2), "/d/Lang0C04.ini");
  EXPECT_EQ(LanguageFilePath("/d", 1), "/d/Lang0804.ini");
  EXPECT_EQ(LanguageFilePath("/d", 5), "/d/Lang0409.ini");
  EXPECT_EQ(LanguageFilePath("/d", -1), "/d/Lang0409.ini");
}

class LanguageChoiceTest : public testing::Test {
 protected:
  TempDir dir;
  SettingsStore settings{dir / "settings.ini"};
  SettingValue Stored() const { return settings.Query(kProgramKey, kLanguageIdValue); }
};

TEST_F(LanguageChoiceTest, FirstLookupDecidesFromTheSystemAndStores) {
  LanguageChoice hongKong(settings, Env({{"LANG", "zh_HK.UTF-8"}}));
  EXPECT_EQ(hongKong.CurrentLanguageId(), 3076u);
  EXPECT_EQ(hongKong.CurrentLanguageIndex(), 2);
  EXPECT_EQ(Stored().type, SettingType::kDword);
  EXPECT_EQ(Stored().dword, 3076u);
  // Once stored, a different system language changes nothing.
  LanguageChoice german(settings, Env({{"LANG", "de_DE.UTF-8"}}));
  EXPECT_EQ(german.CurrentLanguageId(), 3076u);
}

TEST_F(LanguageChoiceTest, UnsetZeroOrWrongTypeMeansNotChosen) {
  // The unary plus turns each lambda into a plain function pointer, giving the list one element
  // type to deduce.
  for (auto prepare :
       {+[](SettingsStore&) {},
        +[](SettingsStore& s) { s.SetDword(kProgramKey, kLanguageIdValue, 0); },
        +[](SettingsStore& s) { s.SetString(kProgramKey, kLanguageIdValue, "2052"); }}) {
    // Without this, the 1033 stored by the round before would count as already chosen.
    std::filesystem::remove(settings.path());
    prepare(settings);
    LanguageChoice choice(settings, Env({{"LANG", "de_DE.UTF-8"}}));
    EXPECT_EQ(choice.CurrentLanguageId(), 1033u);
    EXPECT_EQ(Stored().type, SettingType::kDword);
    EXPECT_EQ(Stored().dword, 1033u);
  }
}

TEST_F(LanguageChoiceTest, StoredForeignIdIsKeptAndReadsEnglish) {
  ASSERT_TRUE(settings.SetDword(kProgramKey, kLanguageIdValue, 1031));
  LanguageChoice choice(settings, Env({{"LANG", "zh_CN.UTF-8"}}));
  EXPECT_EQ(choice.CurrentLanguageId(), 1031u);
  EXPECT_EQ(choice.CurrentLanguageIndex(), 0);
  EXPECT_EQ(Stored().dword, 1031u);
  ASSERT_TRUE(choice.SetLanguageId(2052));
  EXPECT_EQ(choice.CurrentLanguageIndex(), 1);
}

TEST_F(LanguageChoiceTest, RunsOnWhenSettingsCannotBeWritten) {
  std::filesystem::create_directory(settings.path());  // a folder where the file should be
  LanguageChoice choice(settings, Env({{"LC_ALL", "zh_CN.UTF-8"}}));
  // The lookup still answers from the environment; the failed save is reported by SetLanguageId
  // below.
  EXPECT_EQ(choice.CurrentLanguageId(), 2052u);
  EXPECT_FALSE(choice.SetLanguageId(1033));
}

}  // namespace
}  // namespace korvel
