// What the device side asks of the main window.
//
// The window implements it (queued calls into the UI thread); the command-line tool prints or
// ignores. Calls marked "service thread" come from the device service's own thread, which
// also delivers command answers: they must return without waiting for the window, or an
// exchange running on the UI thread could never get its answer.
#pragma once

#include <cstdint>

namespace korvel {

// Tray icon ids.
inline constexpr int kIconNoKeyboard = 128;
inline constexpr int kIconAttached = 141;
inline constexpr int kIconPlaying = 142;

class MainWindowSink {
 public:
  virtual ~MainWindowSink() = default;

  // Service thread. The G-key bank changed on the keyboard (0 = A, 1 = B): refresh the G
  // buttons' captions and assignment marks and the bank indicator.
  virtual void OnBankChanged(int bank) = 0;
  // Service thread. The lighting was changed on the keyboard: read it back (once).
  virtual void OnKeyboardLightingChanged() = 0;
  // Service thread, and the presence thread. Show this tray icon. Only called when the icon
  // differs from the one shown.
  virtual void SetTrayIcon(int iconId) = 0;
  // Service thread. Every event code the keyboard sent, before it is acted on (monitors).
  virtual void OnEventCode(uint16_t /*code*/) {}

  // Presence thread; may wait for the window. A keyboard is attached and its default key
  // table and status were read: rebuild the working configuration from the keyboard and
  // refresh the profile buttons and the lighting panel.
  virtual void OnKeyboardAttached() = 0;
  // Presence thread; may wait for the window. The keyboard went away: close the about box and
  // every open editor, give the focus back to the main window, then hide it.
  virtual void OnKeyboardRemoved() = 0;
  // Presence thread; must not wait. Open the main window (the first attach of the run).
  virtual void OpenWindow() = 0;
  // Service thread (or the virtual keyboard's watch of its state file); must not wait.
  // Another program changed the keyboard: read it again once that program's flow has ended
  // (a flow of ours waits for that by itself) and show it. Called once until the front end
  // takes the notice (InputDispatcher::TakeChangeNotice), so a long restore by another program
  // is one call.
  virtual void OnKeyboardChangedElsewhere() {}
};

// Ignores everything (tests, benchmarks, batch runs).
class NullWindowSink : public MainWindowSink {
 public:
  void OnBankChanged(int) override {}
  void OnKeyboardLightingChanged() override {}
  void SetTrayIcon(int) override {}
  void OnKeyboardAttached() override {}
  void OnKeyboardRemoved() override {}
  void OpenWindow() override {}
};

}  // namespace korvel
