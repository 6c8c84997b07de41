// The macro editor's model: the dialog's own copy of the macro list and every edit of it, and
// the recorder that turns key events into actions. No window: the dialog (editors/) shows
// the list and forwards the user's edits here.
//
// Naming. An automatic name is the "MACRO_NEW_PREFIX" text followed by a running number; the
// number starts again at 1 whenever the list is empty and advances with every automatic name,
// skipping names the list already holds. A name is at most 249 characters; the prefix is cut so
// that the number always fits. Renaming takes the typed text while it is a name no other macro
// has; an empty text or another macro's name changes nothing while the user types, and gives the
// next automatic name when the typing ends (so "Macro 1" on the way to "Macro 12" is no
// clash). Typing into an empty list creates a macro named by the text.
//
// Ids: a new macro takes the smallest of 1..100 that the list does not use; at most 100 macros.
//
// Actions. At most 2000 per macro. A delay belongs to the gap after its action: inserting an
// action after row r gives row r the new action's delay and the new row the delay row r had;
// the first row of an empty list gets 0. Delays typed in are at most 40000 ms and rounded down
// to 10 ms.
//
// Recording (`MacroRecorder`): code 0 and the multimedia keys are not recorded and reach the
// system; a press of a key that is already down is swallowed, and so is each half of an
// auto-repeat (a held key repeats as release and press pairs, both marked); every other event
// is recorded with the time since the last recorded event (at most 40000 ms, rounded down to
// the keyboard's 10 ms steps, as an edited delay is) when delays are recorded, else with 50 ms.
// A one-transition key (Sys Req, KL, KR, Print Screen) that reports its release without a press
// first gets a press, 2 ms before it (50 ms when delays are not recorded).
//
// The window system does not always mark an auto-repeat: it tells a repeat's release from a
// real one by the press that comes with it (the same key, the same time stamp), and a release
// read before that press arrived goes out unmarked, the press after it too. So a release of a
// held key whose event carries the window system's time stamp is held back: a press of the same
// key with the same time stamp makes the two a repeat (neither is recorded); any other event,
// `Flush` (the editor calls it a moment later) or `Stop` records the release, with its own time.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/macro.h"

namespace korvel {

class MacroEditor {
 public:
  MacroEditor() = default;
  // A copy of the working list, new-macro flags cleared.
  explicit MacroEditor(const MacroList& working) { Reset(working); }
  void Reset(const MacroList& working);

  const MacroList& macros() const { return macros_; }
  int count() const { return static_cast<int>(macros_.size()); }
  const MacroRecord& At(int i) const { return macros_[static_cast<std::size_t>(i)]; }
  // -1 when no macro has the id.
  int IndexOfId(uint16_t id) const;
  bool full() const { return count() >= kMaxMacros; }
  // Clears every new-macro flag (after the list was stored).
  void ClearNewFlags();

  // Appends a macro with the next automatic name; its index, or -1 when the list is full.
  int Add(std::u16string_view prefix);
  // Rename of macro i by typing (above); the name stored afterwards. With an empty list it
  // creates the macro (index 0).
  std::u16string Rename(int i, std::u16string_view text, std::u16string_view prefix, bool finished);
  void Remove(int i);
  void SetRepeat(int i, int cycles);

  // Actions of macro i. Insert after `afterRow` (-1 or out of range: at the end); returns the
  // new row, or -1 when the macro holds 2000 actions.
  int InsertAction(int i, int afterRow, const MacroAction& action);
  void RemoveAction(int i, int row);
  void ClearActions(int i);
  // Moves a row to `to` (clamped); returns where it went.
  int MoveAction(int i, int row, int to);
  void SetActionCode(int i, int row, uint16_t code);
  void SetActionDirection(int i, int row, uint16_t direction);
  // Stores the delay rounded down to 10 ms and capped at 40000 ms; returns what was stored.
  uint32_t SetActionDelay(int i, int row, uint32_t ms);

  std::u16string NextAutomaticName(std::u16string_view prefix);
  uint16_t SmallestFreeId() const;

 private:
  bool HasName(std::u16string_view name, int except) const;
  MacroRecord& Ref(int i) { return macros_[static_cast<std::size_t>(i)]; }
  int AddNamed(std::u16string_view name);

  MacroList macros_;
  int nextNumber_ = 1;
};

class MacroRecorder {
 public:
  struct Result {
    bool taken = false;  // false: the event is not the recorder's and reaches the system
    int count = 0;       // actions to add, in order
    MacroAction actions[3];
  };

  void Start(uint64_t nowMs, bool recordDelays);
  // Ends the recording; a release held back is recorded first.
  Result Stop();
  bool recording() const { return recording_; }
  // `eventTime`: the window system's time stamp of the event in ms, 0 when there is none.
  Result OnKey(uint16_t code, bool press, bool autoRepeat, uint64_t nowMs, uint64_t eventTime = 0);
  // A release is held back (above).
  bool holding() const { return holding_; }
  // Records the release held back, if any.
  Result Flush();

 private:
  uint32_t Elapsed(uint64_t nowMs) const;
  void Record(Result& r, uint16_t code, bool press, uint64_t nowMs);

  bool recording_ = false;
  bool recordDelays_ = false;
  uint64_t last_ = 0;
  std::bitset<0x200> held_;
  // The release held back.
  bool holding_ = false;
  uint16_t heldCode_ = 0;
  uint64_t heldNow_ = 0;
  uint64_t heldTime_ = 0;
};

}  // namespace korvel
