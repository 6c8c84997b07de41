/*
 * Edits a private copy of a macro list and turns live key events into macro actions. The editor
 * starts from the list passed to Reset and works by position: an index outside the list changes
 * nothing, and names and ids are picked by searching the current records. The recorder is a small
 * state machine between Start and Stop that may hold back one key release until the next event
 * shows whether it was auto-repeat. Its actions carry the wait since the previous one, which is
 * the form InsertAction takes.
 */
#include "config/macro_editing.h"

#include <algorithm>

#include "config/keys.h"

namespace korvel {

namespace {

// Room kept for the running number of an automatic name.
constexpr std::size_t kNumberRoom = 4;
constexpr uint32_t kFixedDelayMs = 50;
constexpr uint32_t kOneTransitionPressMs = 2;

// A text as a name field stores it: up to the first NUL, at most 249 units.
std::u16string_view AsName(std::u16string_view text) {
  text = text.substr(0, text.find(u'\0'));
  return text.substr(0, kMaxMacroNameChars);
}

std::u16string Number(int n) {
  const std::string digits = std::to_string(n);
  return std::u16string(digits.begin(), digits.end());
}

}  // namespace

void MacroEditor::Reset(const MacroList& working) {
  macros_ = working;
  ClearNewFlags();
  nextNumber_ = 1;
}

void MacroEditor::ClearNewFlags() {
  for (MacroRecord& m : macros_)
    m.newFlag = 0;
}

int MacroEditor::IndexOfId(uint16_t id) const {
  for (int i = 0; i < count(); ++i)
    if (At(i).id == id) return i;
  return -1;
}

// Compares the text as it would be stored, so two long names that differ only after unit 249 count
// as equal. An `except` of -1 checks every macro.
bool MacroEditor::HasName(std::u16string_view name, int except) const {
  const std::u16string_view wanted = AsName(name);
  for (int i = 0; i < count(); ++i)
    if (i != except && At(i).Name() == wanted) return true;
  return false;
}

std::u16string MacroEditor::NextAutomaticName(std::u16string_view prefix) {
  if (macros_.empty()) nextNumber_ = 1;
  // The stem keeps at most 245 units, so a four-digit number still fits in 249. Otherwise storing
  // the name would cut digits off and could make two names equal.
  const std::u16string_view stem = AsName(prefix).substr(0, kMaxMacroNameChars - kNumberRoom);
  // At most 100 names are taken, so one of the next 101 numbers is free.
  for (int tries = 0; tries <= kMaxMacros; ++tries) {
    std::u16string name = std::u16string(stem) + Number(nextNumber_++);
    if (nextNumber_ > 9999) nextNumber_ = 1;
    if (!HasName(name, -1)) return name;
  }
  return std::u16string(stem);
}

// Ids freed by Remove are used again: with ids 1 and 3 taken the result is 2. Returns 0 when 1 to
// 100 are all in use.
uint16_t MacroEditor::SmallestFreeId() const {
  for (uint16_t id = 1; id <= kMaxMacros; ++id)
    if (IndexOfId(id) < 0) return id;
  return 0;
}

int MacroEditor::AddNamed(std::u16string_view name) {
  if (full()) return -1;
  macros_.push_back(NewMacroRecord(AsName(name), SmallestFreeId()));
  return count() - 1;
}

int MacroEditor::Add(std::u16string_view prefix) {
  if (full()) return -1;
  return AddNamed(NextAutomaticName(prefix));
}

// In an empty list the text creates a macro and `i` is ignored. Otherwise an empty or duplicate
// text leaves the old name while typing goes on, but once finished it is replaced by an automatic
// name. Returns the name now stored.
std::u16string MacroEditor::Rename(int i, std::u16string_view text, std::u16string_view prefix,
                                   bool finished) {
  const std::u16string_view name = AsName(text);
  if (macros_.empty()) {
    const int added = name.empty() ? Add(prefix) : AddNamed(name);
    return added < 0 ? std::u16string() : At(added).Name();
  }
  if (i < 0 || i >= count()) return {};
  if (!name.empty() && !HasName(name, i)) {
    Ref(i).SetName(name);
  } else if (finished) {
    Ref(i).SetName(NextAutomaticName(prefix));
  }
  return At(i).Name();
}

void MacroEditor::Remove(int i) {
  if (i < 0 || i >= count()) return;
  macros_.erase(macros_.begin() + i);
}

void MacroEditor::SetRepeat(int i, int cycles) {
  if (i < 0 || i >= count()) return;
  // Clamped before the cast, since 256 would become 0 in the byte.
  Ref(i).repeat = static_cast<uint8_t>(std::clamp(cycles, 1, 255));
}

int MacroEditor::InsertAction(int i, int afterRow, const MacroAction& action) {
  if (i < 0 || i >= count()) return -1;
  MacroRecord& m = Ref(i);
  const int n = std::min<int>(m.actionCount, kMaxMacroActions);
  if (n >= kMaxMacroActions) return -1;
  // A row outside the list, such as -1, appends.
  const int at = afterRow >= 0 && afterRow < n ? afterRow + 1 : n;
  auto begin = m.actions.begin();
  std::move_backward(begin + at, begin + n, begin + n + 1);
  MacroAction added = action;
  // The incoming delay is the wait before the new action, while a row stores the wait after it, so
  // the two are exchanged. Inserting X with 50 after A in A(10), B(30) gives A(50), X(10), B(30).
  // The first action has no row before it and its delay is dropped.
  if (at > 0) {
    MacroAction& before = m.actions[static_cast<std::size_t>(at - 1)];
    added.delay = before.delay;
    before.delay = action.delay;
  } else {
    added.delay = 0;
  }
  m.actions[static_cast<std::size_t>(at)] = added;
  m.actionCount = static_cast<uint16_t>(n + 1);
  return at;
}

void MacroEditor::RemoveAction(int i, int row) {
  if (i < 0 || i >= count()) return;
  MacroRecord& m = Ref(i);
  const int n = std::min<int>(m.actionCount, kMaxMacroActions);
  if (row < 0 || row >= n) return;
  auto begin = m.actions.begin();
  std::move(begin + row + 1, begin + n, begin + row);
  // Unused slots are saved and compared with the record, so the vacated one is zeroed.
  m.actions[static_cast<std::size_t>(n - 1)] = MacroAction{};
  m.actionCount = static_cast<uint16_t>(n - 1);
}

void MacroEditor::ClearActions(int i) {
  if (i < 0 || i >= count()) return;
  MacroRecord& m = Ref(i);
  m.actions.fill(MacroAction{});
  m.actionCount = 0;
}

int MacroEditor::MoveAction(int i, int row, int to) {
  if (i < 0 || i >= count()) return row;
  MacroRecord& m = Ref(i);
  const int n = std::min<int>(m.actionCount, kMaxMacroActions);
  if (row < 0 || row >= n) return row;
  to = std::clamp(to, 0, n - 1);
  // Both rotations keep the order of the other rows, and delays travel with their actions. In A B
  // C D, moving row 3 to 1 gives A D B C, and row 0 to 2 gives B C A D.
  auto begin = m.actions.begin();
  if (to < row)
    std::rotate(begin + to, begin + row, begin + row + 1);
  else if (to > row)
    std::rotate(begin + row, begin + row + 1, begin + to + 1);
  return to;
}

void MacroEditor::SetActionCode(int i, int row, uint16_t code) {
  if (i < 0 || i >= count() || row < 0 || row >= At(i).actionCount) return;
  Ref(i).actions[static_cast<std::size_t>(row)].code = code;
}

void MacroEditor::SetActionDirection(int i, int row, uint16_t direction) {
  if (i < 0 || i >= count() || row < 0 || row >= At(i).actionCount) return;
  Ref(i).actions[static_cast<std::size_t>(row)].direction = direction;
}

// Returns the rounded delay even when no row was changed.
uint32_t MacroEditor::SetActionDelay(int i, int row, uint32_t ms) {
  const uint32_t stored = RoundMacroDelay(ms);
  if (i < 0 || i >= count() || row < 0 || row >= At(i).actionCount) return stored;
  Ref(i).actions[static_cast<std::size_t>(row)].delay = stored;
  return stored;
}

void MacroRecorder::Start(uint64_t nowMs, bool recordDelays) {
  recording_ = true;
  recordDelays_ = recordDelays;
  last_ = nowMs;
  held_.reset();
  holding_ = false;
}

MacroRecorder::Result MacroRecorder::Stop() {
  Result r = Flush();
  recording_ = false;
  return r;
}

uint32_t MacroRecorder::Elapsed(uint64_t nowMs) const {
  if (!recordDelays_) return kFixedDelayMs;
  // Limited while still 64 bits wide, because a huge gap would wrap in the cast.
  const uint64_t elapsed = nowMs > last_ ? nowMs - last_ : 0;
  // In the keyboard's 10 ms steps, as it will be stored: the list shows what it keeps.
  return RoundMacroDelay(static_cast<uint32_t>(std::min<uint64_t>(elapsed, kMaxMacroDelayMs)));
}

void MacroRecorder::Record(Result& r, uint16_t code, bool press, uint64_t nowMs) {
  r.actions[r.count++] = MacroAction{Elapsed(nowMs), code, press ? kPress : kRelease};
  if (code < held_.size()) held_.set(code, press);
  last_ = nowMs;
}

MacroRecorder::Result MacroRecorder::Flush() {
  Result r;
  if (!holding_) return r;
  holding_ = false;
  r.taken = true;
  // Uses the time the release arrived, not the time of flushing. With the last action at 100, a
  // release at 130 and a press at 200, the delays are 30 and 70.
  Record(r, heldCode_, false, heldNow_);
  return r;
}

MacroRecorder::Result MacroRecorder::OnKey(uint16_t code, bool press, bool autoRepeat,
                                           uint64_t nowMs, uint64_t eventTime) {
  Result r;
  if (!recording_ || code == 0 || IsMediaCode(code)) return r;
  if (holding_) {
    // The pair is dropped without touching `held_` or `last_`, so the key still counts as down and
    // its real release is timed from the last recorded action.
    if (press && code == heldCode_ && eventTime == heldTime_) {
      holding_ = false;  // the release held back and this press are a repeat
      r.taken = true;
      return r;
    }
    r = Flush();
  }
  r.taken = true;
  const bool tracked = code < held_.size();
  const bool wasHeld = tracked && held_.test(code);
  // A held key repeats as release and press pairs: neither half is recorded.
  if (autoRepeat || (press && wasHeld)) return r;
  // Without an event time a release cannot be matched to a following press, so it is recorded at
  // once.
  if (!press && wasHeld && eventTime != 0) {
    holding_ = true;
    heldCode_ = code;
    heldNow_ = nowMs;
    heldTime_ = eventTime;
    return r;
  }
  // A release with no press before it gets a press put in front. Together with a flushed release,
  // one event can then yield three actions.
  if (!press && !wasHeld && IsOneTransitionKey(code)) {
    r.actions[r.count++] =
        MacroAction{recordDelays_ ? kOneTransitionPressMs : kFixedDelayMs, code, kPress};
  }
  Record(r, code, press, nowMs);
  return r;
}

}  // namespace korvel
