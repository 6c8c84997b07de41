/*
 * Checks that typed settings survive a trip through an ini file and that the program's folders
 * follow the environment. The store tests write through a SettingsStore, then look at the raw text
 * or query it, so the stored format is fixed as well as the values. The folder tests set variables
 * with a scoped helper and call the path functions while it is alive. The environment belongs to
 * the whole process, so these tests must not run beside threads that read or change it.
 */
#include "platform/settings_store.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/data_folder.h"
#include "platform/paths.h"
#include "support/temp_dir.h"

namespace korvel {
namespace {

using test::ReadText;
using test::TempDir;
using test::WriteText;

TEST(SettingsStore, ValuesPersistAtOnceWithTheirTypes) {
  TempDir dir;
  const auto file = dir / "config" / "ARDENT KEYDECK" / "settings.ini";
  {
    SettingsStore store(file);  // the folder does not exist yet
    ASSERT_TRUE(store.SetDword(kProgramKey, kLanguageIdValue, 0x0804));
    ASSERT_TRUE(store.WriteProfileString(kProfilesSection, "Flip", "1"));
    ASSERT_TRUE(store.WriteProfileString(kProfilesSection, "PROFILE01", "  /home/me/a b.kbp "));
  }
  // A number is written as dword: and eight hex digits, 0x0804 becoming 00000804. Strings are
  // quoted, which keeps the blanks around the path that an ini reader would otherwise trim.
  EXPECT_EQ(ReadText(file),
            "[Software\\ARDENT KEYDECK]\n"
            "dwLanguageId=dword:00000804\n"
            "[Korvel_Ambrel\\PROFILES]\n"
            "Flip=\"1\"\n"
            "PROFILE01=\"  /home/me/a b.kbp \"\n");

  // A second store starts from the file alone, so nothing remembered by the first can make these
  // reads pass.
  SettingsStore again(file);
  const SettingValue id = again.Query(kProgramKey, "DWLANGUAGEID");
  EXPECT_EQ(id.type, SettingType::kDword);
  EXPECT_EQ(id.dword, 0x0804u);
  EXPECT_EQ(again.GetProfileString(kProfilesSection, "Flip", "0"), "1");
  EXPECT_EQ(again.GetProfileString(kProfilesSection, "PROFILE01", ""), "  /home/me/a b.kbp ");
  // Typed reads: a string is not a number and a number is not a string.
  EXPECT_EQ(again.GetProfileInt(kProfilesSection, "Flip", 7), 7u);
  EXPECT_EQ(again.GetProfileString("", "x", "d"), "d");
  EXPECT_EQ(again.Query(kProgramKey, "missing").type, SettingType::kMissing);

  ASSERT_TRUE(again.Delete("Korvel_Ambrel\\PROFILES", "Flip"));
  EXPECT_EQ(again.GetProfileString(kProfilesSection, "Flip", "0"), "0");
}

TEST(SettingsStore, HandEditedAndForeignValues) {
  TempDir dir;
  const auto file = dir / "settings.ini";
  WriteText(file,
            "[software\\ardent keydeck]\n"
            "dwLanguageId=dword:xyz\n"
            "wide=dword:123456789\n"
            "upper=dword:0000FFFF\n"
            "[Korvel_Ambrel\\PROFILES]\n"
            "Flip=1\n"
            "Name=\"dword:1\"\n");
  const SettingsStore store(file);
  // "xyz" is not hexadecimal and 123456789 has nine digits, one more than 32 bits can hold. Both
  // are reported as present but of another type, with the number left at 0. Upper-case digits are
  // accepted.
  const std::tuple<const char*, SettingType, uint32_t, const char*> cases[] = {
      {"dwLanguageId", SettingType::kOther, 0, ""},
      {"wide", SettingType::kOther, 0, ""},
      {"upper", SettingType::kDword, 0xFFFF, ""},
  };
  for (const auto& [name, type, dword, text] : cases) {
    const SettingValue v = store.Query(kProgramKey, name);
    EXPECT_EQ(v.type, type) << name;
    EXPECT_EQ(v.dword, dword) << name;
  }
  EXPECT_EQ(store.GetProfileString(kProfilesSection, "Flip", "0"), "1");
  // The quotes mark a string, so text that merely looks like a number keeps its "dword:" prefix.
  EXPECT_EQ(store.GetProfileString(kProfilesSection, "Name", ""), "dword:1");
}

TEST(SettingsStore, UnwritableNamesAndFilesAreReported) {
  TempDir dir;
  SettingsStore store(dir / "settings.ini");
  // '=' would end the name early and a line break would split the value, so both writes are
  // refused.
  EXPECT_FALSE(store.WriteProfileString(kProfilesSection, "a=b", "1"));
  EXPECT_FALSE(store.WriteProfileString(kProfilesSection, "PROFILE02", "line\nbreak"));
  std::filesystem::create_directory(dir / "blocked.ini");
  SettingsStore blocked(dir / "blocked.ini");
  EXPECT_FALSE(blocked.SetDword(kProgramKey, kLanguageIdValue, 1033));
  // A folder in the file's place gives kOther, not kMissing, so a caller can tell unreadable
  // settings from absent ones.
  EXPECT_EQ(blocked.Query(kProgramKey, kLanguageIdValue).type, SettingType::kOther);
}

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before the change because setenv may invalidate the pointer that
    // getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  // An empty optional means the variable was unset, which differs from being set to "", so it is
  // removed again.
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  // Not owned: the name must outlive the object, as the string literals used here do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Folders, SettingsHonourXdgConfigHome) {
  {
    ScopedEnv env("XDG_CONFIG_HOME", "/tmp/cfg");
    EXPECT_EQ(SettingsStore::DefaultPath(), "/tmp/cfg/ARDENT KEYDECK/settings.ini");
  }
  ScopedEnv home("HOME", "/home/u");
  ScopedEnv relative("XDG_CONFIG_HOME", "relative/cfg");  // not absolute: ignored
  EXPECT_EQ(SettingsStore::DefaultPath(), "/home/u/.config/ARDENT KEYDECK/settings.ini");
}

// Without HOME (cron with env -i) the folders come from the password database, never from a
// shared folder such as /tmp.
TEST(Folders, WithoutHomeThePasswordDatabaseDecides) {
  // The XDG variables must be unset too, since they would take the place of the folders derived
  // from the home folder.
  ScopedEnv home("HOME", nullptr);
  ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  ScopedEnv data("XDG_DATA_HOME", nullptr);
  const passwd* entry = ::getpwuid(::geteuid());
  ASSERT_NE(entry, nullptr);
  // Copies the folder name at once, because getpwuid may reuse its storage on a later call.
  const std::filesystem::path expected = entry->pw_dir;
  EXPECT_EQ(HomeFolder(), expected);
  EXPECT_EQ(UserDataFolder(), expected / ".local/share/ARDENT KEYDECK");
  EXPECT_EQ(SettingsFolder(), expected / ".config/ARDENT KEYDECK");
  EXPECT_EQ(UserFoldersProblem(), "");
  // Nested on the same variable: this one is destroyed first and unsets HOME, then the outer one
  // restores the original.
  ScopedEnv relative("HOME", "relative");  // not absolute: the database again
  EXPECT_EQ(HomeFolder(), expected);
}

TEST(Folders, DataFolderBesideTheProgramOrFromTheEnvironment) {
  {
    ScopedEnv env("KORVEL_DATA_DIR", nullptr);
    // Test programs live in <build>/bin, like installed ones in <prefix>/bin.
    EXPECT_EQ(DataFolder(), (ExecutableFolder().parent_path() / "share" / "korvel"));
    EXPECT_EQ(SkinsFolder(DataFolder()).filename(), "Skins");
  }
  {
    ScopedEnv env("KORVEL_DATA_DIR", "/opt/k/./data/");
    // The "." step is removed while the trailing slash stays.
    EXPECT_EQ(DataFolder(), "/opt/k/data/");
  }
  // An empty value counts as unset, so the folder beside the program is used again.
  ScopedEnv empty("KORVEL_DATA_DIR", "");
  EXPECT_EQ(DataFolder().filename(), "korvel");
}

}  // namespace
}  // namespace korvel
