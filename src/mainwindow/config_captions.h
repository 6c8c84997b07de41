// Key captions and assignment marks from the working configuration.
//
// The records shown are those of the keyboard's active profile (slot 0 while it is not known);
// each lookup reads the record and the macro list under the configuration lock, without
// copying the list.
#pragma once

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
  ConfigStore& store_;
  const TextSource& text_;
  const AppState& state_;
};

}  // namespace korvel
