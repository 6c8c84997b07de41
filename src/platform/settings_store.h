// The user's settings: what the Windows program kept in the registry.
//
// One ini file, "settings.ini" in SettingsFolder() ($XDG_CONFIG_HOME/ARDENT KEYDECK), holds
// two registry keys as sections:
//
//   [Software\ARDENT KEYDECK]      the program's key: "dwLanguageId", the chosen language
//   dwLanguageId=dword:00000804    (a 32-bit value; localization/language.h)
//
//   [Korvel_Ambrel\PROFILES]       the application's own settings, section "PROFILES":
//   Flip="0"                       "Flip", the profile manager's rows "PROFILE00", "PROFILE01"…
//   PROFILE00="2"
//
// Values keep a registry type, so that "missing" and "present but not a 32-bit number" can be
// told apart: `dword:` and eight hex digits is a 32-bit number, a quoted text is a string
// (quotes keep leading and trailing blanks); an unquoted text that is not a number, such as
// one typed by hand, also reads as a string, and "dword:" followed by anything else reads as a
// value of another type.
//
// Every write goes to the file at once (atomically, see ini_file.h), creating the folder when
// needed; every read reads the file, so two programs (the window and korvelctl) see each
// other's changes. When the file cannot be written the program runs on: writes return false
// and reads give what is there, and the write listener (the window says it) hears of it. Value
// names that an ini file cannot hold (a line break, '=', a leading '[' or ';') are refused.
//
// There is no global instance: the application creates one and passes it to what needs it;
// tests point it at a file of their own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini_file.h"

namespace korvel {

// The program's registry key and the application's settings root ("PROFILES" lives in it).
inline constexpr std::string_view kProgramKey = "Software\\ARDENT KEYDECK";
inline constexpr std::string_view kApplicationKey = "Korvel_Ambrel";
inline constexpr std::string_view kProfilesSection = "PROFILES";
inline constexpr std::string_view kLanguageIdValue = "dwLanguageId";

enum class SettingType : uint8_t {
  kMissing,  // no such value
  kDword,    // REG_DWORD
  kString,   // REG_SZ
  kOther,    // present, of another type (or unreadable)
};

struct SettingValue {
  SettingType type = SettingType::kMissing;
  uint32_t dword = 0;  // kDword
  std::string text;    // kString
};

class SettingsStore {
 public:
  explicit SettingsStore(std::filesystem::path file) : ini_(std::move(file)) {}
  // SettingsFolder() / "settings.ini".
  static std::filesystem::path DefaultPath();

  const std::filesystem::path& path() const { return ini_.path(); }

  // Registry-style access: `key` is a registry key path, `name` a value name.
  SettingValue Query(std::string_view key, std::string_view name) const;
  bool SetDword(std::string_view key, std::string_view name, uint32_t value);
  bool SetString(std::string_view key, std::string_view name, std::string_view value);
  // Removes the value; true when it is gone afterwards.
  bool Delete(std::string_view key, std::string_view name);

  // The application's settings (the profile functions of an application object with the
  // registry root "Korvel_Ambrel"), e.g. GetProfileString("PROFILES", "Flip", "0").
  // GetProfileInt returns `def` unless the value is a 32-bit number; GetProfileString returns
  // `def` unless it is a string.
  std::string GetProfileString(std::string_view section, std::string_view entry,
                               std::string_view def) const;
  uint32_t GetProfileInt(std::string_view section, std::string_view entry, uint32_t def) const;
  bool WriteProfileString(std::string_view section, std::string_view entry, std::string_view value);
  bool WriteProfileInt(std::string_view section, std::string_view entry, uint32_t value);

  // A whole section of the application's settings, for sections with a format of their own
  // (one line per entry, names chosen by the user): every entry in file order, values as
  // they stand (quotes taken off). False (and nothing) when the file exists but cannot be
  // read.
  bool ReadProfileSection(std::string_view section, std::vector<IniEntry>& entries) const;
  // Replaces that section with `entries`, in one atomic write; the rest of the file stays as
  // it was. False, writing nothing, when an entry cannot be stored (see ini_file.h).
  bool ReplaceProfileSection(std::string_view section, const std::vector<IniEntry>& entries);
  // Told after every write whether it reached the file (called on the writing thread). Set it
  // before other threads use the store.
  void SetWriteListener(std::function<void(bool written)> listener) {
    listener_ = std::move(listener);
  }

 private:
  static std::string AppSection(std::string_view section);
  bool Write(std::string_view key, std::string_view name, const std::string& stored);

  CIniFile ini_;
  std::function<void(bool)> listener_;
};

}  // namespace korvel
