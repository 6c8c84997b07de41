/*
 * Turns ini text into LightingState and back, one file per profile, and creates those files on the
 * first run. UserColourFiles holds just the folder path: a call opens the file it needs through
 * UserFile, so nothing is cached between calls. Reads go through the free functions PresentSlotIn,
 * SlotNamesIn and ReadSlotFrom, which work on a parsed document and supply the defaults. Slot
 * edits go through the ini layer, while seeding and restoring copy raw bytes and never parse the
 * template.
 */
#include "config/user_colours.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <vector>

#include "platform/data_folder.h"
#include "platform/file_io.h"
#include "platform/ini_file.h"

namespace korvel {

namespace {

constexpr const char* kFilePrefix = "UserDengColor_";
constexpr const char* kFileSuffix = ".userd";
constexpr const char* kSettingsFile = "wskb.ini";
constexpr const char* kPresentSection = "PRESENTMODE";
constexpr const char* kPresentKey = "mode";
constexpr const char* kNamesSection = "MODENAME";
constexpr const char* kToolKey = "tool";
constexpr const char* kBaseKey = "jcolor";
constexpr const char* kBrushKey = "color";
constexpr const char* kDefaultColour = "0,0,0";
constexpr const char* kDefaultKey = "255,0,0,1";

// Sixteen bytes hold "Mode" with the longest int, sign and terminator included, so the section
// name is not cut.
std::string SlotSection(int slot) {
  char name[16];
  std::snprintf(name, sizeof name, "Mode%d", slot);
  return name;
}

uint8_t Channel(int value) {
  return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

// ParseNumbers stops at the first bad field, so "12,x,300" reads as 12,0,0: the 300 is not reached
// and the zeros already in v remain.
Rgb ReadColour(const IniDocument& doc, const std::string& section, const char* key) {
  std::array<int, 3> v{0, 0, 0};
  ParseNumbers(doc.GetString(section, key, kDefaultColour), v);
  return {Channel(v[0]), Channel(v[1]), Channel(v[2])};
}

// The template is copied byte for byte; it is an ini file, bounded as those are.
bool ReadBytes(const std::filesystem::path& path, std::vector<uint8_t>& bytes) {
  return static_cast<bool>(ReadRegularFile(path, bytes, {.maxBytes = kIniMaxFileSize}));
}

bool WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  return static_cast<bool>(WriteFileSafely(path, bytes));
}

// Guards the code that indexes per-profile tables; the functions that merely build a path from the
// number do not call it.
bool ValidProfile(int p) {
  return p >= 0 && p < lighting::kProfiles;
}

}  // namespace

std::filesystem::path UserColourTemplate(const std::filesystem::path& dataFolder) {
  return SkinsFolder(dataFolder) / (std::string(kFilePrefix) + "3" + kFileSuffix);
}

std::string FormatColour(Rgb c) {
  char text[16];
  std::snprintf(text, sizeof text, "%d,%d,%d", c.r, c.g, c.b);
  return text;
}

// The fourth field is written as 1 or 0, so red that follows the base colour comes out as
// "255,0,0,1", the same text as kDefaultKey.
std::string FormatKey(Rgb c, bool follows) {
  char text[24];
  std::snprintf(text, sizeof text, "%d,%d,%d,%d", c.r, c.g, c.b, follows ? 1 : 0);
  return text;
}

// Fields are read strictly in order and the first one that fails ends the scan, so later fields
// keep their values even if they are well formed. " 12 , -3,x" stores 12 and -3, leaves the third
// value alone and returns 2. Text after a number's digits is not an error in itself; it ends the
// scan when the next comma is looked for.
int ParseNumbers(std::string_view text, std::span<int> out) {
  std::size_t at = 0;
  int read = 0;
  auto blanks = [&] {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
      ++at;
  };
  for (std::size_t field = 0; field < out.size(); ++field) {
    if (field > 0) {
      blanks();
      if (at >= text.size() || text[at] != ',') break;
      ++at;
    }
    blanks();
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    // A sign must be followed directly by a digit; "- 5" ends the scan here with the field
    // unchanged.
    if (at >= text.size() || text[at] < '0' || text[at] > '9') break;
    long long value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // Capping at 2^31 on each digit keeps a long run of digits from overflowing. The cap is one
      // above the largest int so that, once negated, it can still give the smallest: "99999999999"
      // ends as 2147483647 and "-99999999999" as -2147483648.
      value = std::min<long long>(value * 10 + (text[at] - '0'), 1LL << 31);
      ++at;
    }
    if (negative) value = -value;
    out[field] = static_cast<int>(std::clamp<long long>(value, -(1LL << 31), (1LL << 31) - 1));
    ++read;
  }
  return read;
}

UserColourFiles::UserColourFiles(std::filesystem::path userDataFolder)
    : folder_(std::move(userDataFolder)) {}

// The profile number is not checked here, but the buffer has room for any int between the prefix
// and the suffix.
std::filesystem::path UserColourFiles::PathOf(int profile) const {
  char name[40];
  std::snprintf(name, sizeof name, "%s%d%s", kFilePrefix, profile, kFileSuffix);
  return folder_ / name;
}

std::filesystem::path UserColourFiles::SettingsPath() const {
  return folder_ / kSettingsFile;
}

// The default of 0 means that an absent key reads as closed, as does any number other than 1.
bool UserColourFiles::ReadPanelOpen() const {
  return CIniFile(SettingsPath()).GetInt("KEYCOLOR", "DengCheck", 0) == 1;
}

bool UserColourFiles::WritePanelOpen(bool open) const {
  return CIniFile(SettingsPath()).WriteString("KEYCOLOR", "DengCheck", open ? "1" : "0");
}

// A stored 12 gives slot 0, so the result can be used as an index into the kUserSlots names
// without another check.
int PresentSlotIn(const IniDocument& doc) {
  const int slot = doc.GetInt(kPresentSection, kPresentKey, 0);
  return slot >= 0 && slot < kUserSlots ? slot : 0;
}

std::array<std::string, kUserSlots> SlotNamesIn(const IniDocument& doc) {
  std::array<std::string, kUserSlots> names;
  for (int slot = 0; slot < kUserSlots; ++slot)
    names[static_cast<std::size_t>(slot)] = doc.GetString(kNamesSection, std::to_string(slot), "0");
  return names;
}

// The profile is checked before anything is stored, so a bad one leaves state untouched. The slot
// number is not checked: it goes into state.slot and the section name as given, and a section that
// does not exist yields the defaults.
void ReadSlotFrom(const IniDocument& doc, int profile, int slot, LightingState& state) {
  if (!ValidProfile(profile)) return;
  const std::string section = SlotSection(slot);
  state.slot = slot;
  const int tool = doc.GetInt(section, kToolKey, 0);
  state.tool = tool == 1 ? 1 : 0;
  state.base = ReadColour(doc, section, kBaseKey);
  state.brush = ReadColour(doc, section, kBrushKey);
  for (int matrix : PaintedPositions()) {
    // These values must match kDefaultKey. The text default covers an absent key, while the array
    // covers a short value: "10,20" becomes 10,20,0 with the flag still 1.
    std::array<int, 4> v{255, 0, 0, 1};
    ParseNumbers(doc.GetString(section, std::to_string(matrix), kDefaultKey), v);
    state.SetKey(profile, matrix, {Channel(v[0]), Channel(v[1]), Channel(v[2])}, v[3] != 0);
  }
}

CIniFile UserColourFiles::UserFile(int profile) const {
  // The Windows program reads these files too: a new one is UTF-16LE with a byte-order mark,
  // which its private-profile functions read as Unicode whatever the system's code page.
  return CIniFile(PathOf(profile), IniEncoding::kUtf16Le);
}

int UserColourFiles::ReadPresentSlot(int profile) const {
  return PresentSlotIn(UserFile(profile).Load());
}

std::array<std::string, kUserSlots> UserColourFiles::ReadSlotNames(int profile) const {
  return SlotNamesIn(UserFile(profile).Load());
}

bool UserColourFiles::ReadSlot(int profile, int slot, LightingState& state) const {
  // Loading into a local document first means that state is not touched until the file has been
  // read.
  IniDocument doc;
  if (!UserFile(profile).TryLoad(doc)) return false;
  ReadSlotFrom(doc, profile, slot, state);
  return true;
}

// The slot is stored as given; the range check happens on reading, in PresentSlotIn.
bool UserColourFiles::WritePresentSlot(int profile, int slot) const {
  return UserFile(profile).WriteString(kPresentSection, kPresentKey, std::to_string(slot));
}

bool UserColourFiles::WriteSlotName(int profile, int slot, std::string_view name) const {
  return UserFile(profile).WriteString(kNamesSection, std::to_string(slot), name);
}

bool UserColourFiles::WriteSlotSettings(int profile, int slot, const SlotSettings& s) const {
  const std::string section = SlotSection(slot);
  // The three values share one Update, so the file is opened once for them. The && chain stops at
  // the first value that SetString refuses and hands false to Update.
  return UserFile(profile).Update([&](IniDocument& doc) {
    return doc.SetString(section, kToolKey, std::to_string(s.tool)) &&
           doc.SetString(section, kBaseKey, FormatColour(s.base)) &&
           doc.SetString(section, kBrushKey, FormatColour(s.brush));
  });
}

// With no positions it succeeds without touching the file. The profile check comes before that and
// before follow is indexed, so a bad profile fails even with an empty list.
bool UserColourFiles::WriteKeys(int profile, int slot, std::span<const int> matrices,
                                const LightingState& state) const {
  if (!ValidProfile(profile)) return false;
  if (matrices.empty()) return true;
  const std::string section = SlotSection(slot);
  const auto& flags = state.follow[static_cast<std::size_t>(profile)];
  return UserFile(profile).Update([&](IniDocument& doc) {
    for (int matrix : matrices) {
      // Positions outside the per-key table are skipped rather than failing the call, so the
      // remaining keys are still written; the same number indexes flags below.
      if (matrix < 0 || matrix >= lighting::kPerKeyKeys) continue;
      const std::string value =
          FormatKey(state.KeyColour(profile, matrix), flags[static_cast<std::size_t>(matrix)] != 0);
      if (!doc.SetString(section, std::to_string(matrix), value)) return false;
    }
    return true;
  });
}

bool UserColourFiles::RestoreTemplate(int profile,
                                      const std::filesystem::path& templateFile) const {
  // The template is read completely before the profile's file is opened for writing, which is what
  // keeps the old layout when the read fails.
  std::vector<uint8_t> bytes;
  if (!ReadBytes(templateFile, bytes)) return false;
  return WriteBytes(PathOf(profile), bytes);
}

SeedResult SeedUserDataFolder(const std::filesystem::path& userDataFolder,
                              const std::filesystem::path& templateFile) {
  std::error_code ec;
  // An error while checking counts as existing: if it is unclear whether the folder is there,
  // nothing is created and no user file can be overwritten.
  if (std::filesystem::exists(userDataFolder, ec) || ec) return SeedResult::kExisting;
  std::filesystem::create_directories(userDataFolder, ec);
  if (ec) return SeedResult::kFolderFailed;
  std::vector<uint8_t> bytes;
  const bool haveTemplate = ReadBytes(templateFile, bytes);
  // Whatever a failed read may have left in the buffer is dropped, so the files come out empty and
  // read back as the defaults.
  if (!haveTemplate) bytes.clear();
  const UserColourFiles files(userDataFolder);
  for (int p = 0; p < lighting::kProfiles; ++p)
    (void)WriteBytes(files.PathOf(p), bytes);
  return haveTemplate ? SeedResult::kSeeded : SeedResult::kSeededEmpty;
}

}  // namespace korvel
