// The device service: what carries 64-byte HID reports to and from the keyboard.
//
// The program relies on a handful of calls and one callback. Two implementations exist:
// HidService (hid/, real keyboards through hidraw) and VirtualKeyboard (sim/, the firmware's
// side of the protocol in memory). Both check the request identity of every call against
// their own computation (device/framing.h) and refuse a call whose identity does not match:
// a write then returns 0, a count query 0 and a standing request 0 with no unit id.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "device/framing.h"
#include "platform/file_io.h"

namespace korvel {

// One keyboard as a listing of the attached keyboards shows it (korvelctl devices).
struct KeyboardListing {
  std::string path;                // the hidraw node of its command channel ("/dev/hidraw3")
  std::vector<std::string> nodes;  // every hidraw node of ours it has
  std::string serial;              // the USB serial number; empty when it reports none
  bool accessible = false;         // we may read and write the command node
  std::string problem;             // why not, as one line a user can act on
};

// Whether `choice` (what the user typed after --device) names this keyboard: one of its
// nodes, or its serial number (exactly, or ignoring case).
bool ListingMatches(const KeyboardListing& keyboard, const std::string& choice);

// One thing the service reports through the callback.
struct DeviceEvent {
  static constexpr uint32_t kCountChanged = 0;
  static constexpr uint32_t kInputReport = 1;

  uint32_t kind = kInputReport;
  // The tag of the standing request this event belongs to. Keyboard-count changes carry the
  // tag of the command-channel read ("CTRL").
  uint32_t tag = 0;
  // kInputReport: number of bytes at `report`; kCountChanged: the new keyboard count.
  uint32_t value = 0;
  // kInputReport: the report. On the command channel this is the whole report, report id
  // first (the 64-byte layout of framing.h); on the consumer channel it is the report's data
  // without the report id, so the event code is the first two bytes. Only valid during the
  // call.
  const uint8_t* report = nullptr;
};

// Called on the service's own thread. Must not block on anything that may be waiting for
// that thread (a command exchange waits for its answer on it). Returns 1.
class DeviceCallback {
 public:
  virtual ~DeviceCallback() = default;
  virtual int OnDeviceEvent(const DeviceEvent& event) = 0;
};

class DeviceService {
 public:
  virtual ~DeviceService() = default;

  // Starts the service (its thread, hotplug monitoring). Result > 0 on success.
  virtual int Init(uint32_t flags) = 0;
  // Stops the service thread and closes every keyboard. Idempotent; the destructor calls it.
  virtual void End() = 0;

  // Number of attached keyboards that carry the selected collection, 0 = none. Cheap: callers
  // ask before every exchange.
  virtual int RequestGetDeviceCount(const DeviceSelector& selector, uint32_t identity) = 0;

  // Sends one output report (report id in byte 0). > 0 when the report went out.
  virtual int RequestWriteOne(const DeviceSelector& selector, const uint8_t* report,
                              uint32_t length, uint32_t identity) = 0;

  // A standing read: every input report of the selected collection reaches `callback` with
  // `tag` until the request is deleted. Stores the request's unit id. > 0 on success.
  virtual int RequestAsyncRead(const DeviceSelector& selector, DeviceCallback* callback,
                               uint32_t tag, uint32_t identity, uint32_t* unitId) = 0;

  // A standing status write: `data` (the 2-byte keyboard status word) is sent now and again
  // whenever a keyboard attaches, until the request is deleted. > 0 on success.
  virtual int RequestStatusWrite(const DeviceSelector& selector, DeviceCallback* callback,
                                 uint32_t tag, const uint8_t* data, uint32_t length,
                                 uint32_t identity, uint32_t* unitId) = 0;

  // Cancels a standing request; an id of 0 or an unknown id is harmless.
  virtual int DeleteRequestFromUnitId(uint32_t unitId) = 0;

  // Why no keyboard is usable although one may be plugged in (for example missing
  // permissions), as one line a user can act on; empty when there is nothing to say.
  virtual std::string Diagnostic() const { return {}; }

  // Called whenever Diagnostic() changes without the keyboard count changing (a keyboard this
  // user may not open is plugged in, or goes), on the service's own thread or the caller's
  // of a simulated change; the same rules as for DeviceCallback hold. Set before Init.
  void SetDiagnosticListener(std::function<void()> listener) {
    diagnosticListener_ = std::move(listener);
  }

  // --- One program at a time on one keyboard ---
  //
  // Every program that talks to the keyboard sees every answer on it, so two programs whose
  // exchanges interleave take each other's answers and split each other's begin ... end
  // groups. A flow (DeviceLink::HoldFlow: a group with what it reads around it, or a whole
  // korvelctl command) therefore has the keyboard to itself across programs: `LockFlow` waits
  // until no other program runs a flow on this keyboard and takes it; `UnlockFlow` lets the
  // next one in. DeviceLink calls them for the outermost flow of a process only, from the
  // flow's thread. The base keeps nothing (one program alone: tests, the built-in virtual
  // keyboard); the hid service locks the keyboard's command node, the virtual keyboard with a
  // state file locks that file.
  struct FlowWait {
    // Called once, with a line for the user ("waiting for the keyboard /dev/hidraw3, which
    // another program is using"), when the wait takes longer than a moment.
    std::function<void(const std::string& line)> waiting;
    // Polled while waiting: true gives up (the program is ending).
    std::function<bool()> cancelled;
  };
  // How long a flow waits for another program before it says so.
  static constexpr std::chrono::milliseconds kFlowNotice{1000};
  // The wait of a lock that a flow takes on a file or node: `wait`, saying `line` after
  // kFlowNotice.
  static LockWait FlowLockWait(const FlowWait& wait, std::string line);
  // False only when the wait was called off; true when the flow may go on (also when there was
  // nothing to lock).
  virtual bool LockFlow(const FlowWait& /*wait*/) { return true; }
  virtual void UnlockFlow() {}

  // Called when another program changed the keyboard and the service saw it by itself (the
  // virtual keyboard: its state file was saved by another program). From any thread; must
  // return at once. Thread-safe; an empty listener ends the calls (a call in progress has
  // ended when this returns).
  void SetChangeListener(std::function<void()> listener) {
    std::lock_guard lock(changeMutex_);
    changeListener_ = std::move(listener);
  }

 protected:
  void NotifyDiagnosticChanged() const {
    if (diagnosticListener_) diagnosticListener_();
  }
  void NotifyChangedElsewhere() {
    std::lock_guard lock(changeMutex_);
    if (changeListener_) changeListener_();
  }

 private:
  std::function<void()> diagnosticListener_;
  std::mutex changeMutex_;
  std::function<void()> changeListener_;
};

}  // namespace korvel
