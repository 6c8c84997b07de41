// Key captions and assignment marks from the working configuration.
//
// The records shown are those of the keyboard's active profile (slot 0 while it is not known);
// each lookup reads the record and the macro list under the configuration lock, without
// copying the list. A key that lost its macro (ConfigStore::lostMacroKeys) reads unassigned,
// with a warning ("KEY_PROMPT_MACRO_LOST").
#pragma once

#include <string>

#include "config/configuration.h"
#include "device/app_state.h"
#include "mainwindow/korvel_dlg.h"

namespace korvel {

class ConfigCaptions : public KeyCaptions {
 public:
  ConfigCaptions(ConfigStore& store, const TextSource& text, const AppState& state)
      : store_(store), text_(text), state_(state) {}

  KeyCaption Key(const KeyIdentity& key) override;
  KeyCaption GKey(int position, int bank) override;

 private:
  int Slot() const;
  KeyCaption Lost(std::string name) const;
  ConfigStore& store_;
  const TextSource& text_;
  const AppState& state_;
};

}  // namespace korvel
