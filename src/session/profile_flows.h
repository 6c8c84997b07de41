// The on-board profile flows: switching the keyboard's active profile with the question about
// unapplied key changes, the profile manager's rows and its Apply, and the profile names that
// the window's profile sash shows.
//
// Decisions:
// - A profile number of 3 or more is never sent to the keyboard: `SwitchProfile` turns it into
//   0 as always, and the profile manager's Apply sends nothing for a checked row of number 3
//   or more (the keyboard has three profiles; such a number would be refused or misread).
// - The on-board profiles are named by the language texts "PROFILE_1" .. "PROFILE_3" wherever
//   the user sees them (menu, sash, the manager's rows): the files behind them are the
//   program's own. Their rows are stored with the file names "$Profile0" .. "$Profile2" in the
//   user data folder.
// - A status read that fails sends nothing and keeps the cached profile; a failed write makes
//   it unknown (the command layer does both).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "device/commands.h"
#include "platform/prompter.h"
#include "platform/settings_store.h"
#include "platform/text_source.h"
#include "session/keyboard_session.h"

namespace korvel {

// What to do with unapplied key changes before a switch.
enum class PendingChanges {
  kNone,     // nothing to settle
  kApply,    // apply them first (the question answered Yes)
  kDiscard,  // back to the configuration file (answered No): KeyboardSession::DiscardChanges
};

struct SwitchOutcome {
  int profile = 0;        // the profile asked for, after the 3-or-more rule
  int rc = kSuccess;      // the switch's result
  bool applied = false;   // Apply ran first ...
  ApplyOutcome apply;     // ... with this outcome
  bool reloaded = false;  // the changes were dropped (DiscardChanges)
};

// The keyboard part of a profile switch: settles the pending changes as asked, then makes
// `profile` active (status read, byte 10, status write in a begin/end group).
SwitchOutcome SwitchProfileFlow(KeyboardSession& session, KeyboardCommands& commands, int profile,
                                PendingChanges pending);

// One row of the profile manager.
struct ProfileRow {
  std::string name;              // file name without folder and extension
  std::filesystem::path folder;  // its folder
  bool checked = false;
  std::filesystem::path Path() const { return folder / (name + ".kbp"); }
};

// The three rows the manager opens with: the on-board profiles, the active one checked.
std::vector<ProfileRow> OnBoardRows(const std::filesystem::path& dataFolder, int active);
// What the manager shows for a row: the on-board rows by their profile names.
std::string RowCaption(const TextSource& text, const ProfileRow& row, std::size_t index);
// "PROFILE00" = the row count, "PROFILE%02d" (r + 1) = row r's path. False when a value could
// not be written.
bool WriteProfileRows(SettingsStore& settings, const std::vector<ProfileRow>& rows);

struct ProfileRowsOutcome {
  bool settingsWritten = false;
  int checkedRow = -1;   // the first checked row, -1 = none
  bool applied = false;  // the pending key changes were applied first ...
  ApplyOutcome apply;    // ... with this outcome
  bool sent = false;     // a switch was sent (rows 0..2 only)
  int rc = kSuccess;     // its result
  bool rebuilt = false;  // the working configuration was rebuilt
  RebuildOutcome rebuild;
};
// The manager's Apply: the rows into the settings, the pending key changes settled as asked
// (the question of a profile switch), the first checked row (0..2) made the active profile,
// the working configuration rebuilt from the keyboard. When the pending changes were to be
// applied and that did not end well, nothing is switched or rebuilt: the rebuild would drop
// them, and they stay pending for the next Apply.
ProfileRowsOutcome ApplyProfileRows(SettingsStore& settings, const std::vector<ProfileRow>& rows,
                                    KeyboardSession& session, KeyboardCommands& commands,
                                    PendingChanges pending = PendingChanges::kNone);

// The names behind the profile sash: "DEFAULT_PROFILE_NAME", a separator (empty), the three
// profile names; `marked` is the active profile's entry (active + 2), 0 while it is unknown,
// and `caption` its text.
struct ProfileMenu {
  std::vector<std::string> entries;
  int marked = 0;
  std::string caption;
};
ProfileMenu BuildProfileMenu(const TextSource& text, int active);

}  // namespace korvel
