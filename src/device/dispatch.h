// What the keyboard sends unasked, and the device-presence handling.
//
// The service calls `InputDispatcher::OnDeviceEvent` on its own thread for three things:
//   - command answers (tag "CTRL"): handed to the exchange that waits (DeviceLink);
//   - event codes on the consumer channel (tag "CONS"), the first two data bytes,
//     little-endian: 767 bank switch, 1025 lighting changed on the keyboard, 6160/6161 the
//     keyboard left/entered its playing state, 6145-6148 no action, others ignored;
//   - a change of the keyboard count (kind 0, tag "CTRL"): queued for the presence thread.
//
// Presence changes are handled by one worker thread in arrival order. (One thread per change
// would let an attach and a removal that follow each other closely overtake one another and
// race on the shared count.) The service thread only queues; it never waits on the window.
//
// Playing-state icons (6160/6161) are applied right on the service thread, in arrival order,
// through the sink's non-blocking icon call; that keeps 6161-then-6160 ending on the icon
// shown before, without a thread per event.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "device/app_state.h"
#include "device/commands.h"
#include "device/default_key_table.h"
#include "device/service.h"
#include "device/transaction.h"
#include "device/window_sink.h"
#include "platform/prompter.h"

namespace korvel {

namespace event_code {
inline constexpr uint16_t kBankSwitch = 767;        // 0x02FF
inline constexpr uint16_t kLightingChanged = 1025;  // 0x0401
inline constexpr uint16_t kPlayingEnded = 6160;     // 0x1810
inline constexpr uint16_t kPlayingStarted = 6161;   // 0x1811
}  // namespace event_code

// The two-byte keyboard status word: byte 0 = 0x05, byte 1 = flags, bit 0 = G-key bank
// (0 = A, 1 = B). Written by the service thread (bank toggle), read by the editors.
class StatusWord {
 public:
  static constexpr uint8_t kInitialFlags = 0x02;
  std::array<uint8_t, 2> Bytes() const { return {0x05, flags_.load()}; }
  int Bank() const { return flags_.load() & 1; }
  void Reset() { flags_.store(kInitialFlags); }
  int ToggleBank() { return (flags_.fetch_xor(1) ^ 1) & 1; }

 private:
  std::atomic<uint8_t> flags_{kInitialFlags};
};

// The tray icon shown and the last device icon (128 or 141) to return to after playing.
class TrayIconState {
 public:
  explicit TrayIconState(MainWindowSink& sink) : sink_(sink) {}
  void Show(int iconId);
  // Shows 128/141 and remembers it as the last device icon.
  void ShowDeviceIcon(int iconId);
  void ShowLastDeviceIcon();
  int current() const;
  int lastDevice() const;

 private:
  void ShowLocked(int iconId);
  MainWindowSink& sink_;
  mutable std::mutex mutex_;
  int current_ = kIconNoKeyboard;
  int lastDevice_ = kIconNoKeyboard;
};

class InputDispatcher : public DeviceCallback {
 public:
  InputDispatcher(DeviceLink& link, KeyboardCommands& commands, AppState& state,
                  DefaultKeyTable& defaults, MainWindowSink& sink, Prompter& prompter);
  ~InputDispatcher() override;

  int OnDeviceEvent(const DeviceEvent& event) override;

  // Registers the standing reads (each first cancels its previous registration).
  [[nodiscard]] int StartConsumerRead();
  [[nodiscard]] int StartAnswerRead();
  // Replaces the standing status write with one that carries the current status word.
  int WriteStatusWord();

  // Queues a presence change for the worker (starts it on first use). With the presence
  // handling off, only the shared keyboard count follows.
  void PresenceChanged(int count);
  void SetPresenceHandling(bool on) { presenceHandling_.store(on); }
  // The presence handling itself; runs on the worker thread (public for tests).
  void OnPresenceChanged(int count);
  // Blocks until every queued presence change has been handled.
  void WaitForPresenceIdle();
  // Stops the worker (pending changes are dropped) and cancels the standing requests.
  void Stop();

  // Another program changed the keyboard (an answer to its write, or the service saw it):
  // tells the sink, once until `TakeChangeNotice`. Any thread.
  void ChangedElsewhere();
  // The front end is about to read the keyboard again, holding the flow (so the other
  // program's flow has ended): a later change is told again. Returns whether one was pending.
  bool TakeChangeNotice() { return changeNoticed_.exchange(false); }

  StatusWord& statusWord() { return statusWord_; }
  TrayIconState& trayIcons() { return trayIcons_; }

 private:
  void HandleEventCode(uint16_t code);
  void ToggleBank();
  void PresenceLoop();

  DeviceLink& link_;
  KeyboardCommands& commands_;
  AppState& state_;
  DefaultKeyTable& defaults_;
  MainWindowSink& sink_;
  Prompter& prompter_;
  StatusWord statusWord_;
  TrayIconState trayIcons_;

  std::mutex unitMutex_;
  uint32_t consumerReadUnit_ = 0;
  uint32_t statusWriteUnit_ = 0;
  // Set by Stop: a bank toggle still in flight registers no new status write (it would
  // outlive the dispatcher). The start calls clear it.
  bool unitsClosed_ = false;

  std::mutex presenceMutex_;
  std::condition_variable presenceCv_;
  std::deque<int> presenceQueue_;
  std::atomic<bool> presenceHandling_{true};
  std::atomic<bool> changeNoticed_{false};
  bool presenceBusy_ = false;
  bool stopping_ = false;
  std::thread presenceThread_;
};

}  // namespace korvel
