// The process-wide fields that the window, the editors and the device threads share.
//
// Each field has one writer (named below) but several readers on other threads, so every
// field is atomic. Tests and the command-line tool build their own instance.
#pragma once

#include <atomic>
#include <cstdint>

namespace korvel {

struct AppState {
  // Unit id of the standing command-answer read (written by the input set-up).
  std::atomic<uint32_t> ctrlReadUnit{0};
  // 1 once the window must no longer open by itself when a keyboard is attached: set by
  // "/Start", by a start without a keyboard, and after the first automatic opening.
  std::atomic<int> autoOpenDone{0};
  // Cached active on-board profile 0..2, -1 while unknown (again whenever the keyboard goes).
  std::atomic<int> activeProfile{-1};
  // The keyboard's macro capacity in bytes (status record byte 11 x 128), 0 before the first
  // successful status read.
  std::atomic<int> macroCapacity{0};
  // Keyboards seen by the last presence change, 0 = none.
  std::atomic<int> deviceCount{0};
  // The main window's deferred set-up has run (the tray icon exists); presence work waits for
  // it before it touches the tray.
  std::atomic<int> initDone{0};
  // Mirror of the Apply button's enabled state.
  std::atomic<int> applyEnabled{0};
};

}  // namespace korvel
