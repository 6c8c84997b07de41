// The user colour files and the panel switch: where mode 20's per-key layouts live.
//
// In the user data folder (platform/paths.h):
//   "UserDengColor_<p>.userd" for on-board profile p = 0, 1, 2: ten slots of per-key colours
//   "wskb.ini", section "KEYCOLOR", key "DengCheck": "1" while the lighting panel is open
//
// A user colour file is an ini file (a new one UTF-16LE with a byte-order mark, so that the
// Windows program reads its names too; an existing one keeps its encoding):
//   [PRESENTMODE] mode=<slot in use, 0..9>                                default "0"
//   [MODENAME]    0=<name of slot 0> ... 9=<name of slot 9>                 default "0"
//   [Mode<n>]     tool=<0 brush colour, 1 base colour>                      default "0"
//                 jcolor=<base colour "r,g,b">                              default "0,0,0"
//                 color=<brush colour "r,g,b">                              default "0,0,0"
//                 <matrix position>=<"r,g,b,flag"; flag 1 = follows the base colour>
//                                                                           default "255,0,0,1"
// so a slot without a section is red on every key, with every key following the base colour.
//
// Reading is forgiving, because people edit these files by hand: numbers are read like
// "%d,%d,%d" reads them (leading blanks and a sign allowed, blanks around the commas too);
// a field that is missing or not a number takes the default's value for that field; colour
// channels are clamped to 0..255; any non-zero flag counts as 1; a slot number outside 0..9
// reads as 0 and a tool other than 0 or 1 as 0.
//
// Besides the 105 keys and Fn (110) a slot also carries the G keys' colour (125): painting a
// G key stores it there, so loading a slot reads it back too.
//
// The template ("Skins/UserDengColor_3.userd" in the program's data folder) is the factory
// layout: the first run copies it into all three files, and restoring the lighting defaults
// copies it over the current profile's file.
#pragma once

#include <array>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "config/lighting_model.h"
#include "platform/ini_file.h"

namespace korvel {

inline constexpr int kUserSlots = 10;

// The template in a data folder: <data>/Skins/UserDengColor_3.userd.
std::filesystem::path UserColourTemplate(const std::filesystem::path& dataFolder);

// One slot's brush state.
struct SlotSettings {
  int tool = 0;
  Rgb base;
  Rgb brush;
};

class UserColourFiles {
 public:
  explicit UserColourFiles(std::filesystem::path userDataFolder);

  const std::filesystem::path& folder() const { return folder_; }
  // "UserDengColor_<p>.userd" in the user data folder.
  std::filesystem::path PathOf(int profile) const;
  // "wskb.ini" in the user data folder.
  std::filesystem::path SettingsPath() const;

  // "DengCheck": open only when it reads 1.
  bool ReadPanelOpen() const;
  bool WritePanelOpen(bool open) const;

  int ReadPresentSlot(int profile) const;
  std::array<std::string, kUserSlots> ReadSlotNames(int profile) const;
  // Fills the brush state (tool, base, brush, slot) of `state` and the per-key table and
  // follow flags of `profile` from slot `slot`. A missing file gives the defaults; a file
  // that is there but cannot be read (not a regular file, unreadable, too large) leaves
  // `state` as it was and returns false.
  bool ReadSlot(int profile, int slot, LightingState& state) const;

  // Each write returns false when the file could not be written (or, for a name, when it
  // cannot be stored as one line).
  bool WritePresentSlot(int profile, int slot) const;
  bool WriteSlotName(int profile, int slot, std::string_view name) const;
  bool WriteSlotSettings(int profile, int slot, const SlotSettings& settings) const;
  // The keys at `matrices` of `profile`'s table in `state`, written in one go.
  bool WriteKeys(int profile, int slot, std::span<const int> matrices,
                 const LightingState& state) const;
  // Copies the template byte for byte over the profile's file. False (and the file left as
  // it was) when the template cannot be read.
  bool RestoreTemplate(int profile, const std::filesystem::path& templateFile) const;

 private:
  CIniFile UserFile(int profile) const;

  std::filesystem::path folder_;
};

// The readers behind UserColourFiles, on a file already parsed (also what the fuzz target
// drives): the slot in use, the ten names, and one slot into `state` for `profile`.
int PresentSlotIn(const IniDocument& doc);
std::array<std::string, kUserSlots> SlotNamesIn(const IniDocument& doc);
void ReadSlotFrom(const IniDocument& doc, int profile, int slot, LightingState& state);

// The values as the file stores them.
std::string FormatColour(Rgb colour);             // "r,g,b"
std::string FormatKey(Rgb colour, bool follows);  // "r,g,b,flag"
// Parses up to `count` comma-separated numbers into `out`; fields that are missing or not
// numbers keep the values `out` holds. Returns how many were read.
int ParseNumbers(std::string_view text, std::span<int> out);

enum class SeedResult {
  kExisting,      // the folder was there: nothing touched, even when files are missing
  kSeeded,        // created and filled from the template
  kSeededEmpty,   // created; the template was missing, so the three files are empty
  kFolderFailed,  // the folder could not be created; nothing seeded
};

// The first run: when the user data folder does not exist, creates it and copies the
// template's bytes into the three user colour files.
SeedResult SeedUserDataFolder(const std::filesystem::path& userDataFolder,
                              const std::filesystem::path& templateFile);

}  // namespace korvel
