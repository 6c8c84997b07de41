/*
 * Stores typed values as text in the settings file and turns them back when read. Each read loads
 * the file anew, so nothing here can go stale. The profile functions put the application's root
 * before the section name and then use the same path as the registry-style calls: Query with
 * Decode for reading, the encoders with Write for writing. Decode and the encoders must therefore
 * change together. The two whole-section functions bypass this typing and hand over the entries as
 * plain text.
 */
#include "platform/settings_store.h"

#include <system_error>

#include "platform/paths.h"

namespace korvel {

namespace {

constexpr std::string_view kDwordPrefix = "dword:";

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

SettingValue Decode(const std::string& raw) {
  SettingValue value;
  if (raw.size() >= kDwordPrefix.size() && raw.compare(0, kDwordPrefix.size(), kDwordPrefix) == 0) {
    const std::string_view digits = std::string_view(raw).substr(kDwordPrefix.size());
    // Eight hex digits fill 32 bits, so a ninth would overflow. Fewer are accepted: "dword:1f"
    // reads as 31. A number that wrapped in the loop is dropped below because `ok` is already
    // false.
    bool ok = !digits.empty() && digits.size() <= 8;
    uint32_t number = 0;
    for (char c : digits) {
      if (!IsHexDigit(c)) {
        ok = false;
        break;
      }
      // Digits sort below letters, so one comparison tells them apart after IsHexDigit. Setting
      // bit 0x20 makes a letter lower case: 'F' becomes 'f', which gives 15.
      const uint32_t digit =
          c <= '9' ? static_cast<uint32_t>(c - '0') : static_cast<uint32_t>((c | 0x20) - 'a' + 10);
      number = number * 16 + digit;
    }
    value.type = ok ? SettingType::kDword : SettingType::kOther;
    value.dword = ok ? number : 0;
    return value;
  }
  value.type = SettingType::kString;
  // The length test keeps a lone quote from counting as both the opening and the closing one. Only
  // the outer pair is taken off; quotes inside the text stay.
  if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
    value.text = raw.substr(1, raw.size() - 2);
  } else {
    value.text = raw;
  }
  return value;
}

std::string EncodeDword(uint32_t value) {
  static const char* digits = "0123456789abcdef";
  std::string out(kDwordPrefix);
  // Takes four bits at a time from the top, leading zeros included, so 2052 becomes
  // "dword:00000804".
  for (int shift = 28; shift >= 0; shift -= 4)
    out += digits[(value >> shift) & 15];
  return out;
}

}  // namespace

std::filesystem::path SettingsStore::DefaultPath() {
  return SettingsFolder() / "settings.ini";
}

std::string SettingsStore::AppSection(std::string_view section) {
  return std::string(kApplicationKey) + "\\" + std::string(section);
}

SettingValue SettingsStore::Query(std::string_view key, std::string_view name) const {
  IniDocument doc;
  // A failed load reads as kOther, not kMissing, so that a caller can tell "could not be read"
  // from "not set".
  if (!ini_.TryLoad(doc)) return {SettingType::kOther, 0, {}};
  const std::optional<std::string> raw = doc.GetRaw(key, name);
  if (!raw) return {};
  return Decode(*raw);
}

bool SettingsStore::Write(std::string_view key, std::string_view name, const std::string& stored) {
  std::error_code ec;
  // An error here is not reported on its own: if the folder is still missing, the result of the
  // write below tells.
  std::filesystem::create_directories(ini_.path().parent_path(), ec);
  const bool written = ini_.WriteString(key, name, stored);
  if (listener_) listener_(written);
  return written;
}

bool SettingsStore::SetDword(std::string_view key, std::string_view name, uint32_t value) {
  return Write(key, name, EncodeDword(value));
}

bool SettingsStore::SetString(std::string_view key, std::string_view name, std::string_view value) {
  // The quotes also keep the type: a text such as dword:1 stored without them would read back as a
  // number.
  return Write(key, name, "\"" + std::string(value) + "\"");
}

bool SettingsStore::Delete(std::string_view key, std::string_view name) {
  return ini_.DeleteKey(key, name);
}

std::string SettingsStore::GetProfileString(std::string_view section, std::string_view entry,
                                            std::string_view def) const {
  SettingValue value = Query(AppSection(section), entry);
  return value.type == SettingType::kString ? std::move(value.text) : std::string(def);
}

uint32_t SettingsStore::GetProfileInt(std::string_view section, std::string_view entry,
                                      uint32_t def) const {
  const SettingValue value = Query(AppSection(section), entry);
  // A bare number typed by hand, such as 3, decodes as a string and so gives `def` here.
  return value.type == SettingType::kDword ? value.dword : def;
}

bool SettingsStore::WriteProfileString(std::string_view section, std::string_view entry,
                                       std::string_view value) {
  return SetString(AppSection(section), entry, value);
}

bool SettingsStore::WriteProfileInt(std::string_view section, std::string_view entry,
                                    uint32_t value) {
  return SetDword(AppSection(section), entry, value);
}

bool SettingsStore::ReadProfileSection(std::string_view section,
                                       std::vector<IniEntry>& entries) const {
  IniDocument doc;
  // Cleared before loading, so a failed read cannot leave the caller with entries from an earlier
  // one.
  entries.clear();
  if (!ini_.TryLoad(doc)) return false;
  entries = doc.ReadSection(AppSection(section));
  return true;
}

bool SettingsStore::ReplaceProfileSection(std::string_view section,
                                          const std::vector<IniEntry>& entries) {
  std::error_code ec;
  std::filesystem::create_directories(ini_.path().parent_path(), ec);
  const std::string name = AppSection(section);
  return ini_.Update([&](IniDocument& doc) {
    // Deleting first drops the entries that are not in the new list. Returning false from the
    // callback gives up the whole update, the deletion included.
    doc.DeleteSection(name);
    for (const IniEntry& entry : entries) {
      if (!doc.SetString(name, entry.key, entry.value)) return false;
    }
    return true;
  });
}

}  // namespace korvel
