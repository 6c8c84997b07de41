/*
 * Works out which record a key's caption comes from, by profile slot and table row, and has it
 * described while the configuration is locked.
 */
#include "mainwindow/config_captions.h"

#include <mutex>

namespace korvel {

int ConfigCaptions::Slot() const {
  const int active = state_.activeProfile.load();
  return active >= 0 && active < 3 ? active : 0;
}

KeyCaption ConfigCaptions::Key(const KeyIdentity& key) {
  // `config` and its macro list are references into the store, so the lock must last until the
  // caption is built.
  std::lock_guard lock(store_.configLock());
  const Configuration& config = store_.working();
  const Caption c = DescribeKeyTooltip(text_, key.code, key.label,
                                       config.At(Slot(), KeyTableRow(key.code)), config.macros);
  return {c.text, c.assigned};
}

KeyCaption ConfigCaptions::GKey(int position, int bank) {
  std::lock_guard lock(store_.configLock());
  const Configuration& config = store_.working();
  const Caption c =
      DescribeGKey(text_, position + 1, config.At(Slot(), GKeyRow(position, bank)), config.macros);
  return {c.text, c.assigned};
}

}  // namespace korvel
