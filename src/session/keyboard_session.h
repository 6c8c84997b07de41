// The flows that need both the keyboard and the configuration: writing the key tables and the
// macro area (Apply, import), reading the keyboard into a profile file (on attach, backup),
// import of a profile file. The window and korvelctl both drive one `KeyboardSession`.
//
// Flows. Every flow here holds the keyboard (DeviceLink::HoldFlow) from its first exchange to
// its last, the read-back included, so no other thread or program's exchanges come between;
// the hold is taken before the configuration lock.
//
// Threads. `RebuildFromKeyboard` runs on the presence thread (the window calls it from
// `MainWindowSink::OnKeyboardAttached`); `Apply` and `Import` run on the thread of the front
// end that drives them. Every flow takes the configuration lock before the applied lock, and the
// flows that replace the working configuration or write the own file (`Apply`, `Import`,
// `RebuildFromKeyboard`) hold the configuration lock for all their file and keyboard work. Nothing
// here shows anything: messages go through the `Prompter`, and the results tell the caller what to
// redraw or enable.
//
// Decisions:
// - `WriteKeyTables` succeeds only when the macro area and every key table it sends were
//   accepted (begin and end do not count); it stops sending tables after the first refusal
//   but always closes the group with end. A write whose macro area failed would otherwise be
//   reported as applied while the keys point at macros the keyboard does not hold.
// - With no active profile to write, nothing is sent at all (a lone macro area would move
//   the macros under the keys of the tables left on the keyboard).
// - Macro positions in the tables are those of the list packed into the area sent with them.
// - The macro area is shared by the three profiles and every key table names macros by their
//   place in it, so an Apply that moves macros (one deleted, the list reordered) would leave the
//   keys of the profiles it does not write playing other macros, or none. Apply therefore also
//   writes each other profile whose macro entries would change (and no other), from the
//   configuration held for it: what the rebuild read from the keyboard, with the macro edits
//   (a key of a deleted macro was made unassigned when the user deleted it; a key whose macro
//   the keyboard did not hold counts too, since the new area may put a macro at its place,
//   and is written unassigned, as the window shows it). The macro area
//   always holds the whole list, so every macro such a key plays is in it. Those tables are
//   sent after the active one, read back with it when verification is on, and a failure names
//   the table like any other. The session knows what each table holds (`held_`: read at the
//   rebuild, replaced by every write the keyboard took and, with verification, read back the
//   same); a table it does not know (an import that could not write it) is written too, and
//   before any rebuild or import only the active profile is.
// - Entries of the keyboard's tables that no record can say (configuration.h) go back as the
//   keyboard held them, by every write of Apply, the damaged macro memory's write of all three
//   profiles included, while the user leaves their key alone. They are kept beside the
//   configuration, in memory, for the session (`held_`): profile files keep their format and
//   cannot carry them. An import writes what its file says (held_ is forgotten first), and the
//   factory entry where the file can say nothing, as before.
// - The macro area read from the keyboard is bounded by the keyboard's capacity (the largest
//   possible, 255 x 128 bytes, while it is not known).
// - A failed load during import leaves the working configuration as it was.
// - The order of a write. Keys bound to macros are sent with their macro's position in the
//   macro area, and the keyboard stores each write at once (end commits nothing), so between
//   the macro area and the tables the keys of the tables not yet written point at positions
//   of the other area: they play other macros. Apply writes the macro area and then the
//   active profile's table, as the window always has. Import (restore) uses the safe order:
//   first every table with its macro keys at their factory output, then the macro area, then
//   the tables of the profiles that have macro keys again. Whatever write fails, no key plays
//   a macro it was not given; a macro key merely keeps its factory output until a restore
//   ends well. It costs one more table write for each profile that has macro keys.
// - Verification reads back only what a write sent (the macro area's length and the tables
//   written), after the end command, when the keyboard has stored the group. A difference
//   makes the write a failure, so the front end keeps Apply enabled and the next Apply writes
//   everything again.
//
// What the keyboard holds is never lost through the own file ("$Profile0"):
// - The rebuild on attach reads the keyboard into memory, writes the own file from there and
//   reads it back to check it; the working configuration is always the one read from the
//   keyboard, whether or not the file could be kept. A file that cannot be written or read
//   back (a folder, FIFO or device in its place, a full disk, no permission) is said once,
//   with the path and the cause ("MAIN_OWN_FILE_NOT_KEPT"); Apply then writes exactly that
//   configuration with the user's changes.
// - A keyboard that cannot be read at attach (or names no active profile) leaves an empty
//   configuration that came from neither the keyboard nor the user: it is said
//   ("MAIN_KEYBOARD_NOT_READ"), and Apply writes nothing at all until a later rebuild (the next
//   attach, or the front end's retry) or an import succeeds (`readFailed`).
// - Apply saves the own file when it exists, and also when it does not but the working
//   configuration came from the keyboard or an import (a rebuild that could not write it, now
//   that the disk has room again). A save that fails while the keyboard took the change is
//   said ("MAIN_OWN_FILE_STALE"), unless the same problem with the same file was said already
//   and no save worked since; Apply stays enabled, so that it can save again.
// - Going back to the own file (a profile switch that drops the changes) goes back to what
//   that file holds, or would hold had it been saved: the session keeps that configuration.
// - Macro memory whose area is cut short or counts more than it holds (a damaged header) is
//   said with the number of macros kept ("MAIN_MACROS_DAMAGED"). Keys bound to macros that are
//   not among them become unassigned (`ConfigStore::lostMacroKeys` marks them), because sent
//   as they are they would play the first macro. Until a write of the macro area succeeds,
//   Apply first asks whether to write the smaller area ("MAIN_MACROS_DAMAGED_APPLY", before
//   any lock is taken, so the window can paint while it asks), and then writes all three
//   profiles, so that no table on the keyboard points past the macros it holds.
#pragma once

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "config/macro.h"
#include "config/profile_file.h"
#include "device/app_state.h"
#include "device/commands.h"
#include "device/default_key_table.h"
#include "platform/prompter.h"
#include "platform/text_source.h"

namespace korvel {

// The largest macro area any keyboard can report (status byte 11 x 128).
inline constexpr std::size_t kLargestMacroArea = 255 * kMacroUnit;

enum class WriteOrder {
  kMacrosFirst,  // the macro area, then the tables (Apply)
  kSafe,         // tables without macro keys, the macro area, tables with them (Import)
};

// The part of a write that failed.
enum class WritePart { kNone, kNeutralTable, kMacroArea, kTable };

struct WriteOutcome {
  bool ok = false;               // the macro area and every table were accepted (and, with
                                 // verification, read back the same)
  int rc = kSuccess;             // the first device result that was not kSuccess
  bool macrosTooLong = false;    // even the compact area exceeds the capacity: nothing sent
  bool compact = false;          // names were left out to fit
  bool noActiveProfile = false;  // only the active profile was asked and none is known
  int profilesWritten = 0;       // tables written whole (with their macro keys)
  // Where it stopped: the part that failed and, for a table, its profile; what was written
  // before it (the safe order's tables without macro keys, the macro area).
  WriteOrder order = WriteOrder::kMacrosFirst;
  WritePart failedPart = WritePart::kNone;
  int failedProfile = -1;
  std::vector<int> neutralProfiles;     // tables written with their macro keys left out
  std::vector<int> profilesWithMacros;  // profiles whose tables have macro keys
  bool macroAreaWritten = false;
  // Read-back verification: `verified` when everything read back as sent; `differs` when a
  // part did not, `differingTable` naming the profile whose key table differs (-1: the macro
  // area). A failing read-back read shows in `rc`.
  bool verified = false;
  bool differs = false;
  int differingTable = -1;
};

// "the macro area" or "the key table of profile N" (N from 1), for messages in English.
std::string DifferingPart(const WriteOutcome& out);
// The part that failed, the same way ("the macro area", "the key table of profile 2").
std::string FailedPart(const WriteOutcome& out);
// What a failed write left on the keyboard and what that means for its keys, in plain English
// (korvelctl's error line).
std::string WrittenSummary(const WriteOutcome& out);
// The window's message for a write that did not end well (refused, unanswered, removed, read
// back different); empty key when there is none to show (success, or a case the write already
// showed: macros too long).
Prompt WriteFailurePrompt(const WriteOutcome& out);

struct ReadOutcome {
  int rc = kSuccess;  // the first device result that was not kSuccess
  bool fileWritten = false;
  FileResult fileError;  // why the file was not written
  UnpackStatus macros = UnpackStatus::kComplete;
  int macroCount = 0;
  bool ok() const { return rc == kSuccess && fileWritten; }
};

struct ApplyOutcome {
  bool saved = false;     // the own file was rewritten
  FileResult saveError;   // why not, when a save was tried
  bool notRead = false;   // the keyboard could not be read at attach: nothing saved or sent
  bool declined = false;  // the user kept the damaged macro memory: nothing saved or sent
  WriteOutcome write;
  // Apply may be disabled again only when both happened.
  bool complete() const { return saved && write.ok; }
};

// The window's message for an Apply that did not go through; empty key when there is none to
// show. A save of the own file that failed, a refusal while the keyboard is unread and the
// damaged macro memory were said by the session; a declined Apply says nothing.
Prompt ApplyFailurePrompt(const ApplyOutcome& out);

enum class ImportResult {
  kImported,     // loaded, saved to the own file when it exists, and written to the keyboard
  kWriteFailed,  // loaded, but the keyboard did not take all of it
  kRejected,     // the file failed its checks: "MAIN_PROMPT_INPORT" was shown
  kLoadFailed,   // the file could not be read: "MAIN_PROMPT_INPORT" was shown
};

struct RebuildOutcome {
  bool fromKeyboard = false;       // false: the keyboard could not be read; an empty configuration
  ReadOutcome read;                // read.rc says why; read.fileError why the file was not written
  bool fileKept = false;           // the own file was written and read back the same
  FileResult readBackError;        // why it could not be read back (kNone: it read back different)
  std::vector<int> lostMacroKeys;  // records whose macro the keyboard does not hold
  bool macrosDamaged() const {
    return read.macros == UnpackStatus::kTruncated || read.macros == UnpackStatus::kTooMany;
  }
};

// A file problem's cause in the user's language ("FILE_CAUSE_…" texts).
std::string FileCauseText(const TextSource& text, const FileResult& result);

class KeyboardSession {
 public:
  KeyboardSession(KeyboardCommands& commands, DefaultKeyTable& defaults, ConfigStore& store,
                  Prompter& prompter, const TextSource& text, std::filesystem::path dataFolder);

  // What the presence handling reads on attach, for front ends that run without it (the
  // command-line tool): the default key table and the status record (macro capacity, active
  // profile). Returns the first failing result, kSuccess otherwise.
  [[nodiscard]] int ReadKeyboardBasics();

  // Encodes the applied copy and writes it with the macro area: profiles 0..2, or the
  // keyboard's active profile and the others whose macro keys the new area moves (see above),
  // in the order asked. Shows "EXTRA_MACRO_TOO_LONG"
  // or "EXTRA_PROFILE_SPACE_TIGHT".
  WriteOutcome WriteKeyTables(bool allProfiles, WriteOrder order = WriteOrder::kMacrosFirst);

  // Reads the three key tables and the macro area into a profile file at `path`.
  ReadOutcome ReadKeyboardIntoFile(const std::filesystem::path& path);
  // The same into memory; the file fields of the outcome are left alone. `held`: the three
  // tables as read, with the records they were decoded to.
  using HeldTables = std::array<HeldKeyTable, kProfileCount>;
  ReadOutcome ReadKeyboard(ProfileImage& image, HeldTables* held = nullptr);
  // Backup: the keyboard into a profile file, as on attach.
  ReadOutcome Backup(const std::filesystem::path& path) { return ReadKeyboardIntoFile(path); }
  // On attach: the keyboard into the working configuration and the own file (see above); an
  // empty configuration when the keyboard reports no active profile or cannot be read.
  RebuildOutcome RebuildFromKeyboard();
  // Validate, load, save to the own file when it exists, write all three profiles. A file that
  // is refused shows one notice, "MAIN_PROMPT_INPORT" with the reason as its argument (the
  // failed check's text, or that the file is missing, unreadable or too small).
  ImportResult Import(const std::filesystem::path& path, WriteOutcome* write = nullptr);
  // Save to the own file, make the applied copy and write it (the active profile, or all;
  // all while the macro memory is damaged). Nothing while `readFailed`, or when the user
  // keeps damaged macro memory.
  ApplyOutcome Apply(bool allProfiles = false);
  // Drops unapplied changes: the working configuration goes back to what the own file holds
  // (or would hold, had its last save worked). False, changing nothing, when there is nothing
  // to go back to (no rebuild read the keyboard yet, or the last one could not).
  bool DiscardChanges();

  // The last rebuild could not read the keyboard (see above). Any thread.
  bool readFailed() const { return readFailed_.load(); }
  // While the macro memory read at the last rebuild was damaged and no macro area has been
  // written since: the number of macros kept; -1 otherwise. Any thread.
  int damagedMacrosKept() const { return damagedKept_.load(); }
  // Export of the working configuration to a file of the user's choice.
  bool Export(const std::filesystem::path& path) { return Save(store_, path); }

  // How far the current transfer has come, in bytes of everything the flow moves (key tables
  // and macro area together), for front ends that show progress. Called on the flow's thread
  // after each report. While reading, the macro area counts as the keyboard's capacity until
  // its real size is read, so `total` may shrink then (and grow when the capacity is not
  // known). Empty (the default): nothing is reported.
  using Progress = std::function<void(std::size_t done, std::size_t total)>;
  void SetProgress(Progress progress) { progress_ = std::move(progress); }
  // Read-back verification of every write (off until asked for): after the end command, the
  // macro area and the key tables just written are read back and compared with what was sent.
  void SetVerify(bool verify) { verify_ = verify; }
  // Called on the flow's thread when the read-back of a verified write begins, for front ends
  // that say which phase a long transfer is in; the progress goes on counting across it.
  void SetVerifyStarted(std::function<void()> started) { verifyStarted_ = std::move(started); }
  bool verify() const { return verify_; }

  std::filesystem::path ownFile() const { return OwnProfilePath(dataFolder_); }
  ConfigStore& store() { return store_; }

 private:
  // Says that the own file is not kept (`key`: "MAIN_OWN_FILE_NOT_KEPT" or
  // "MAIN_OWN_FILE_STALE"), unless this problem was said already since the last good save.
  void SayOwnFileProblem(std::string_view key, const std::string& cause);
  // The own file was written: the next problem is said again.
  void OwnFileSaved();
  // Saves the working configuration into the own file as Apply and import do (see above).
  bool SaveOwnFile(FileResult* why);
  // What the own file holds, or would hold, from now on (the configuration lock held).
  void KeepSaved();
  // `before`: bytes of the flow already moved; `guess`: the flow's total as counted so far.
  int ReadMacroArea(std::vector<uint8_t>& area, std::size_t before, std::size_t guess);
  // Forwards one block's progress as part of the whole flow: `before` bytes already moved.
  TransferProgress Stage(std::size_t before, std::size_t total) const;
  // Reads back what was just written; `before` bytes of the flow moved, `total` in all.
  void VerifyWritten(std::span<const uint8_t> area, const std::vector<int>& profiles,
                     const std::vector<KeyTable>& tables, std::size_t before, std::size_t total,
                     WriteOutcome& out);

  KeyboardCommands& commands_;
  DefaultKeyTable& defaults_;
  ConfigStore& store_;
  Prompter& prompter_;
  const TextSource& text_;
  std::filesystem::path dataFolder_;
  Progress progress_;
  std::function<void()> verifyStarted_;
  bool verify_ = false;
  std::atomic<bool> readFailed_{false};
  std::atomic<int> readFailRc_{kSuccess};  // the result that failed it
  std::atomic<int> damagedKept_{-1};
  // Under the configuration lock (every flow that uses them holds it):
  bool fromKeyboard_ = false;       // the working configuration came from the keyboard or a file
  std::string saidOwnFileProblem_;  // the cause said last, empty once a save worked
  bool haveSaved_ = false;
  Configuration saved_;  // what the own file holds or would hold
  std::vector<int> savedLostMacroKeys_;
  // Each profile's key table as the keyboard holds it (the last rebuild's read, or the last
  // write it took), with the records its entries stand for; empty while not known.
  std::array<std::optional<HeldKeyTable>, kProfileCount> held_;
};

}  // namespace korvel
