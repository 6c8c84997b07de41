/*
 * Turns a key's function record into its button's caption and flags; a lost macro overrides the
 * record's own assigned state.
 */
#include "mainwindow/config_captions.h"

#include <mutex>

namespace korvel {

int ConfigCaptions::Slot() const {
  // Loaded once, so the value checked is the value returned even if the profile changes meanwhile.
  const int active = state_.activeProfile.load();
  return active >= 0 && active < 3 ? active : 0;
}

KeyCaption ConfigCaptions::Lost(std::string name) const {
  return {name + text_.Text("TEXT", "KEY_PROMPT_SET") + text_.Text("TEXT", "KEY_PROMPT_MACRO_LOST"),
          false, true};
}

KeyCaption ConfigCaptions::Key(const KeyIdentity& key) {
  // Held until the caption is built, because the record and macro list are read in place.
  std::lock_guard lock(store_.configLock());
  const Configuration& config = store_.working();
  const int row = KeyTableRow(key.code);
  const KeyFunction& record = config.At(Slot(), row);
  if (store_.LostMacroKey(Slot(), row))
    return Lost(DescribeKey(text_, key.code, record, config.macros).text);
  const Caption c = DescribeKeyTooltip(text_, key.code, key.label, record, config.macros);
  return {c.text, c.assigned};
}

KeyCaption ConfigCaptions::GKey(int position, int bank) {
  std::lock_guard lock(store_.configLock());
  const Configuration& config = store_.working();
  const int row = GKeyRow(position, bank);
  // Rows count positions from 0, captions from 1: position 2 in bank B reads row 267 but is
  // described as 3.
  const Caption c = DescribeGKey(text_, position + 1, config.At(Slot(), row), config.macros);
  if (store_.LostMacroKey(Slot(), row)) return Lost(c.text);
  return {c.text, c.assigned};
}

}  // namespace korvel
