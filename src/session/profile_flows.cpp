/*
 * Settles unapplied key changes around a switch of the keyboard's active profile, and builds the
 * rows and menu that show the profiles. Both flows go through the same order: pending changes
 * first, then the switch command, with each step's result kept in the returned outcome. Nothing is
 * stored here between calls; the session, commands and settings belong to the caller.
 */
#include "session/profile_flows.h"

#include <cstdio>
#include <mutex>

#include "localization/language_keys.h"

namespace korvel {

namespace {
// The on-board profiles' names.
constexpr std::string_view kProfileNames[] = {LangKey("PROFILE_1"), LangKey("PROFILE_2"),
                                              LangKey("PROFILE_3")};
}  // namespace

SwitchOutcome SwitchProfileFlow(KeyboardSession& session, KeyboardCommands& commands, int profile,
                                PendingChanges pending) {
  SwitchOutcome out;
  // Negative numbers fall back to 0 too, so -1 and 3 both switch to profile 0.
  out.profile = profile >= kProfileCount || profile < 0 ? 0 : profile;
  if (pending == PendingChanges::kApply) {
    out.applied = true;
    out.apply = session.Apply();
  } else if (pending == PendingChanges::kDiscard) {
    out.reloaded = session.DiscardChanges();
  }
  out.rc = commands.SwitchActiveProfile(out.profile);
  return out;
}

std::vector<ProfileRow> OnBoardRows(const std::filesystem::path& dataFolder, int active) {
  std::vector<ProfileRow> rows;
  for (int r = 0; r < kProfileCount; ++r) {
    char name[16];
    std::snprintf(name, sizeof name, kOwnProfileFormat, r);
    // An `active` outside the range, such as -1 for unknown, leaves every row unchecked.
    rows.push_back({name, dataFolder, r == active});
  }
  return rows;
}

std::string RowCaption(const TextSource& text, const ProfileRow& row, std::size_t index) {
  // Goes by position, not by the row's name, so the on-board rows must stay the first three.
  if (index < static_cast<std::size_t>(kProfileCount)) {
    return text.Text("TEXT", kProfileNames[index]);
  }
  return row.name;
}

bool WriteProfileRows(SettingsStore& settings, const std::vector<ProfileRow>& rows) {
  bool ok = true;
  char entry[16];
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::snprintf(entry, sizeof entry, "%s%02d", "PROFILE", static_cast<int>(r + 1));
    // The write stands left of `&&`, so one failure does not keep the later rows from being
    // written.
    ok = settings.WriteProfileString(kProfilesSection, entry, rows[r].Path().string()) && ok;
  }
  std::snprintf(entry, sizeof entry, "%s%02d", "PROFILE", 0);
  ok = settings.WriteProfileString(kProfilesSection, entry, std::to_string(rows.size())) && ok;
  return ok;
}

ProfileRowsOutcome ApplyProfileRows(SettingsStore& settings, const std::vector<ProfileRow>& rows,
                                    KeyboardSession& session, KeyboardCommands& commands,
                                    PendingChanges pending) {
  ProfileRowsOutcome out;
  out.settingsWritten = WriteProfileRows(settings, rows);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].checked) {
      out.checkedRow = static_cast<int>(r);
      break;
    }
  }
  // Discarded changes need nothing of their own: the rebuild replaces them.
  if (pending == PendingChanges::kApply) {
    out.applied = true;
    out.apply = session.Apply();
    // The rows written above stay in the settings; `sent` and `rebuilt` stay false.
    if (!out.apply.complete()) return out;
  }
  if (out.checkedRow >= 0 && out.checkedRow < kProfileCount) {
    out.sent = true;
    out.rc = commands.SwitchActiveProfile(out.checkedRow);
  }
  // Reached also when no switch was sent or the switch failed; `rc` alone tells of that.
  out.rebuilt = true;
  out.rebuild = session.RebuildFromKeyboard();
  return out;
}

ProfileMenu BuildProfileMenu(const TextSource& text, int active) {
  ProfileMenu menu;
  menu.entries.push_back(text.Text("TEXT", "DEFAULT_PROFILE_NAME"));
  menu.entries.emplace_back();
  for (std::string_view name : kProfileNames)
    menu.entries.push_back(text.Text("TEXT", name));
  // With `active` 1 this marks entry 3, "PROFILE_2", since entries 0 and 1 are the default name
  // and the separator.
  menu.marked = active >= 0 && active < kProfileCount ? active + 2 : 0;
  menu.caption = menu.entries[static_cast<std::size_t>(menu.marked)];
  return menu;
}

}  // namespace korvel
