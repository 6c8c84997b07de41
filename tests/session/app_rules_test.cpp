/*
 * Checks how per-application profile rules are read from ini entries, matched to application names
 * and written back. ParseAppRules yields the rules plus the refused entries with a reason for
 * each; LoadAppRules gives the same from a SettingsStore and also tells whether the file was
 * readable. Stored profiles run from 1 to 3, with 0 as "no default", while TargetFor answers
 * counting from zero: a stored 2 comes back as 1, and -1 means leave the profile alone.
 */
#include "session/app_rules.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace korvel {
namespace {

TEST(AppRules, ReadsHandWrittenLinesAndRefusesBadOnesKeepingTheRest) {
  struct Case {
    const char* name;
    const char* value;
    bool kept;
  };
  // Order matters: "STEAM" is refused only because "steam" stands before it.
  const Case cases[] = {
      {"steam", "2", true},
      {"code-oss", "dword:00000001", true},  // as the settings store writes numbers
      {"Firefox", "3", true},
      {"game9", "9", false},    // no profile 9
      {"words", "two", false},  // text
      {"zero", "0", false},     // 0 is only the default's "leave it"
      {"minus", "-1", false},
      {"STEAM", "1", false},     // the same application again
      {"[bracket", "1", false},  // a name the file cannot hold as a key
      {"", "1", false},          // no name
  };
  std::vector<IniEntry> entries = {{"Enabled", "1"}, {"Default", "2"}};
  for (const Case& c : cases)
    entries.push_back({c.name, c.value});
  entries.push_back({std::string(kMaxAppName + 1, 'x'), "1"});  // longer than a rule can name

  const AppRulesRead read = ParseAppRules(entries);
  EXPECT_TRUE(read.rules.enabled);
  EXPECT_EQ(read.rules.defaultProfile, 2);
  std::vector<std::string> kept;
  for (const AppRule& r : read.rules.rules)
    kept.push_back(r.name);
  EXPECT_EQ(kept, (std::vector<std::string>{"steam", "code-oss", "Firefox"}));
  // Seven rows of the table are refused, which makes eight with the long name. Refusals keep the
  // order of the entries, so "game9" comes first.
  std::size_t refused = 1;  // the long name
  for (const Case& c : cases)
    refused += c.kept ? 0 : 1;
  ASSERT_EQ(read.refused.size(), refused);
  EXPECT_EQ(read.refused[0].name, "game9");
  EXPECT_NE(read.refused[0].why.find("1, 2 or 3"), std::string::npos);
}

TEST(AppRules, BadSwitchOrDefaultReadsAsOff) {
  // The rule for "a" is good and is not among the two refusals, yet without the switch the rules
  // are not active.
  const AppRulesRead read = ParseAppRules({{"Enabled", "yes"}, {"Default", "4"}, {"a", "1"}});
  EXPECT_FALSE(read.rules.enabled);
  EXPECT_EQ(read.rules.defaultProfile, 0);
  EXPECT_EQ(read.refused.size(), 2u);
  EXPECT_FALSE(read.rules.active());
}

TEST(AppRules, TargetsCompareWithoutCaseAndFallBackToTheDefault) {
  AppRules rules;
  rules.enabled = true;
  rules.rules = {{"Steam", 2}, {"code-oss", 3}};
  EXPECT_EQ(rules.TargetFor("steam"), 1);
  EXPECT_EQ(rules.TargetFor("CODE-OSS"), 2);
  EXPECT_EQ(rules.TargetFor("xterm"), -1);  // no default: leave it
  EXPECT_EQ(rules.TargetFor(""), -1);
  rules.defaultProfile = 1;
  EXPECT_EQ(rules.TargetFor("xterm"), 0);
  EXPECT_EQ(rules.TargetFor(""), 0);  // a window without a class
  // A lookup has no length limit to trip over: a name too long to be a rule just gets the default.
  EXPECT_EQ(rules.TargetFor(std::string(10000, 'S')), 0);

  // Set matches without case too, so it replaces "Steam" instead of adding a third rule; the
  // target moves from 1 to 2.
  rules.Set({"STEAM", 3});
  EXPECT_EQ(rules.rules.size(), 2u);
  EXPECT_EQ(rules.TargetFor("steam"), 2);
  EXPECT_TRUE(rules.Remove("steam"));
  EXPECT_EQ(rules.TargetFor("steam"), 0);
}

TEST(AppRules, NamesThatCannotBeRules) {
  // "enabled" and "DEFAULT" are refused in any case because the section uses those keys for its
  // own switch and default.
  for (const std::string& name :
       {std::string(), std::string(" lead"), std::string("a=b"), std::string("tab\there"),
        std::string(";x"), std::string("enabled"), std::string("DEFAULT"),
        std::string(kMaxAppName + 1, 'a')}) {
    EXPECT_FALSE(AppNameProblem(name).empty()) << name;
  }
  EXPECT_EQ(AppNameProblem("org.kde.dolphin"), "");
  EXPECT_EQ(AppNameProblem(std::string(kMaxAppName, 'a')), "");
}

TEST(AppRules, SaveWritesTheSectionWholeAndKeepsTheRestOfTheFile) {
  test::TempDir dir;
  const auto path = dir.path() / "settings.ini";
  {
    std::ofstream out(path);
    // Neither old key may survive the save. "bad=7" would also be refused on loading, so the empty
    // refused list below depends on its removal.
    out << "[Korvel_Ambrel\\PROFILES]\nFlip=\"1\"\n[Korvel_Ambrel\\APPS]\nold=1\nbad=7\n";
  }
  SettingsStore settings(path);
  AppRules rules;
  rules.enabled = true;
  rules.defaultProfile = 3;
  rules.rules = {{"steam", 2}, {"org.kde.kate", 1}};
  ASSERT_TRUE(SaveAppRules(settings, rules));
  const AppRulesRead read = LoadAppRules(settings);
  EXPECT_EQ(read.rules, rules);
  EXPECT_TRUE(read.refused.empty());
  EXPECT_EQ(settings.GetProfileString(kProfilesSection, "Flip", ""), "1");
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("[Korvel_Ambrel\\APPS]\nEnabled=1\nDefault=3\nsteam=2\norg.kde.kate=1\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("old="), std::string::npos);

  // A rule the file cannot hold writes nothing.
  rules.rules.push_back({"x=y", 1});
  // One bad rule stops the whole save, so the file still holds the two rules from before.
  EXPECT_FALSE(SaveAppRules(settings, rules));
  EXPECT_EQ(LoadAppRules(settings).rules.rules.size(), 2u);
}

TEST(AppRules, AnUnreadableFileIsToldApart) {
  test::TempDir dir;
  std::filesystem::create_directory(dir.path() / "settings.ini");  // not a regular file
  const AppRulesRead read = LoadAppRules(SettingsStore(dir.path() / "settings.ini"));
  EXPECT_FALSE(read.readable);
  EXPECT_FALSE(read.rules.active());
  // A missing file counts as readable and simply has no rules; only one that exists but cannot be
  // read is reported.
  EXPECT_TRUE(LoadAppRules(SettingsStore(dir.path() / "missing.ini")).readable);
}

}  // namespace
}  // namespace korvel
