// The device side of the program, wired together: the exchange, the command set, the input
// dispatch and the default key table over one device service.
//
// `Start` is the device part of the window's set-up: start the service, set the status word
// to 05 02 (bank A), register the consumer read, the command-answer read, ask for the
// keyboard count and hand it to the presence handling; a start without a keyboard never
// opens the window by itself later.
#pragma once

#include <memory>

#include "device/app_state.h"
#include "device/commands.h"
#include "device/default_key_table.h"
#include "device/dispatch.h"
#include "device/service.h"
#include "device/transaction.h"
#include "device/window_sink.h"
#include "platform/prompter.h"

namespace korvel {

struct RuntimeOptions {
  LinkTiming timing{};
  // Run the presence handling (default key table and status read on attach, the sink's
  // attach/removal calls, tray icons). One-shot command-line commands switch it off and
  // read what they need themselves.
  bool presence = true;
};

class DeviceRuntime {
 public:
  DeviceRuntime(DeviceService& service, AppState& state, MainWindowSink& sink, Prompter& prompter,
                RuntimeOptions options = {});
  ~DeviceRuntime();
  DeviceRuntime(const DeviceRuntime&) = delete;
  DeviceRuntime& operator=(const DeviceRuntime&) = delete;

  // False when the service does not start (Init <= 0) or the standing reads cannot be made.
  [[nodiscard]] bool Start();
  // Stops the presence worker and cancels the standing requests. Idempotent.
  void Stop();

  DeviceService& service() { return service_; }
  DeviceLink& link() { return link_; }
  KeyboardCommands& commands() { return commands_; }
  DefaultKeyTable& defaults() { return defaults_; }
  InputDispatcher& dispatcher() { return dispatcher_; }
  StatusWord& statusWord() { return dispatcher_.statusWord(); }
  AppState& state() { return state_; }

 private:
  DeviceService& service_;
  AppState& state_;
  RuntimeOptions options_;
  DeviceLink link_;
  KeyboardCommands commands_;
  DefaultKeyTable defaults_;
  InputDispatcher dispatcher_;
  bool started_ = false;
};

}  // namespace korvel
