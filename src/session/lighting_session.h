// The lighting flows that need both the model and the keyboard: loading the lighting from the
// keyboard, sending each change of the lighting panel, the user slots of mode 20 and the
// factory defaults. The window's lighting panel and `korvelctl lighting` both drive this.
//
// Every write goes out as one group, in one flow (DeviceLink::HoldFlow): begin (command 1), the
// data commands (6 for the lighting memory at profile x 42 + offset, 17 for per-key colours at
// profile x 512 + 3 x key), end (command 2). Writes are not retried and a failure does not undo the
// state: the state holds what the user chose, and the result code says whether the keyboard has it.
// A group's result is the first failure among begin, data and end (the end is sent even after a
// failure, so the keyboard never stays inside a group); the data of a group stops at its
// first failing command.
//
// Where the writes go is a `LightingTransport`: by default straight to the keyboard, so each
// call returns the group's result (the command line); the window gives the session a
// transport that queues the groups on its device worker instead (`QueuedLightingTransport`),
// so the state changes at once on the window's thread and the keyboard follows in order.
//
// Not thread-safe: one thread (the window's, or the command's) drives a session. The device
// half of a load, `ReadLightingFromKeyboard`, and the sending functions touch no state and may
// run on a worker.
#pragma once

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "config/lighting_model.h"
#include "config/user_colours.h"
#include "device/commands.h"

namespace korvel {

class FlowWorker;

// Sends one group each: begin, the data commands, end. An empty write sends nothing and
// succeeds. The result is the group's first failure (see above).
[[nodiscard]] int SendLighting(KeyboardCommands& commands, const LightingWrite& write);
[[nodiscard]] int SendLighting(KeyboardCommands& commands, const PerKeyWrite& write);

// What a load reads from the keyboard: the status record's modes and active profile, and the
// three blocks (read back between begin and end, 56 bytes each at 0, 42, 84, the first 42
// kept).
struct LightingReadout {
  int statusResult = kSuccess;  // not kSuccess: the status record was not read, nothing else was
  std::array<uint8_t, lighting::kModeSlots> modes{};
  int activeProfile = -1;  // status byte 10 when it names a profile 0..2
  std::array<LightingBlock, lighting::kProfiles> blocks{};
  std::array<bool, lighting::kProfiles> blockRead{};
  int result = kSuccess;  // the first failing device result
};
LightingReadout ReadLightingFromKeyboard(KeyboardCommands& commands);

class LightingTransport {
 public:
  virtual ~LightingTransport() = default;
  [[nodiscard]] virtual int Send(const LightingWrite& write) = 0;
  [[nodiscard]] virtual int Send(const PerKeyWrite& write) = 0;
};

// Straight to the keyboard, on the caller's thread.
class DirectLightingTransport : public LightingTransport {
 public:
  explicit DirectLightingTransport(KeyboardCommands& commands) : commands_(commands) {}
  [[nodiscard]] int Send(const LightingWrite& write) override {
    return SendLighting(commands_, write);
  }
  [[nodiscard]] int Send(const PerKeyWrite& write) override {
    return SendLighting(commands_, write);
  }

 private:
  KeyboardCommands& commands_;
};

// Queues every non-empty group on the window's flow worker (the one queue of its keyboard
// flows), which sends them one after another in the order they were given; `Send` returns kSuccess
// at once (accepted), and each group's result goes to `done` on the worker's thread when it has
// been sent. `queued()` counts the groups given so far, so a reader can tell whether a change was
// made after it started. A queued group holds copies of what it needs; only the keyboard commands
// must outlive the worker's jobs.
class QueuedLightingTransport : public LightingTransport {
 public:
  using Done = std::function<void(int result)>;
  QueuedLightingTransport(KeyboardCommands& commands, FlowWorker& worker, Done done = {})
      : commands_(commands), worker_(worker), done_(std::move(done)) {}
  [[nodiscard]] int Send(const LightingWrite& write) override;
  [[nodiscard]] int Send(const PerKeyWrite& write) override;
  uint64_t queued() const { return queued_.load(); }

 private:
  template <typename Write>
  int Queue(const Write& write);

  KeyboardCommands& commands_;
  FlowWorker& worker_;
  Done done_;
  std::atomic<uint64_t> queued_{0};
};

enum class LightingLoadReason {
  kStartUp,           // the window's set-up: block values, modes and the panel switch
  kProfileButton,     // a profile button: also the slot names and the current slot (mode 20)
  kKeyboardReport,    // the keyboard was attached and read: as a profile button, then the
                      // follow flags of all three profiles are recomputed
  kLightingChanged,   // the keyboard changed its lighting itself: as at set-up
  kChangedElsewhere,  // another program changed the keyboard: as kKeyboardReport, but the
                      // user slot is only shown, not sent. The keyboard holds the per-key
                      // colours that program left (they cannot be read back), and every
                      // write of ours would make each other window program on the keyboard
                      // read it again, and send its own, for ever.
};

class LightingSession {
 public:
  // `files` may be null: then the panel switch reads closed and the slot operations only
  // change the state.
  LightingSession(KeyboardCommands& commands, LightingState& state,
                  const UserColourFiles* files = nullptr);
  // Sends through `transport` instead (it must outlive the session).
  LightingSession(LightingTransport& transport, LightingState& state,
                  const UserColourFiles* files = nullptr);

  // Fills the state from the keyboard: the supported modes (status record), the three
  // blocks (read back between begin and end, 56 bytes each at 0, 42, 84, the first 42 kept)
  // and the current profile's values, then the panel switch, and for the reasons above the
  // user slot. Returns -1 when the status record cannot be read (the mode list then stays
  // empty), 0 otherwise. A block whose read fails keeps its previous copy; `lastResult()`
  // then names the failure. Reads through the keyboard commands of the first constructor;
  // a session over a transport of the caller's only takes readouts (Load returns -1).
  int Load(LightingLoadReason reason);
  // The state half of Load, for a readout made elsewhere (on a worker): takes the modes, the
  // blocks that were read and the current profile's values, the panel switch, and the user
  // slot as the reason says (its per-key table goes out through the transport). Same results
  // as Load.
  int Take(const LightingReadout& readout, LightingLoadReason reason);
  // A profile button: makes `profile` (0..2) the current lighting profile and loads it with
  // the slot names and the slot. Same results as Load.
  int LoadProfile(int profile);
  // The first failing device result of the last Load, kSuccess when everything answered.
  int lastResult() const { return lastResult_; }

  // Sends one group through the transport; an empty write sends nothing and succeeds.
  [[nodiscard]] int Send(const LightingWrite& write) { return transport_.Send(write); }
  [[nodiscard]] int Send(const PerKeyWrite& write) { return transport_.Send(write); }

  // --- the panel's controls -------------------------------------------------------------
  [[nodiscard]] int SelectMode(int mode) { return Send(state_.SelectMode(mode)); }
  [[nodiscard]] int SetBrightness(int value) { return Send(state_.SetBrightness(value)); }
  [[nodiscard]] int SetSpeed(int value) { return Send(state_.SetSpeed(value)); }
  [[nodiscard]] int SetDirection(uint8_t value) { return Send(state_.SetDirection(value)); }
  [[nodiscard]] int ChooseColour(Rgb value) { return Send(state_.ChooseColour(value)); }
  [[nodiscard]] int ToggleMulticolour(bool secondGroup) {
    return Send(state_.ToggleMulticolour(secondGroup));
  }
  [[nodiscard]] int SetMulticolour(bool on) { return Send(state_.SetMulticolour(on)); }
  [[nodiscard]] int SetColourChoice(int choice) { return Send(state_.SetColourChoice(choice)); }
  [[nodiscard]] int SetReportRate(int index) { return Send(state_.SetReportRate(index)); }
  // Stores "DengCheck"; false when "wskb.ini" could not be written.
  bool SetPanelOpen(bool open);

  // Restores the current profile's factory lighting: selects mode 1 (its own group), when
  // the keyboard supports mode 20 copies the template over the profile's user colour file
  // and reloads the slot names and the slot (sending the per-key table), then writes the 35
  // bytes of defaults. Returns the first failing result.
  [[nodiscard]] int RestoreDefaults(const std::filesystem::path& templateFile);

  // --- mode 20 --------------------------------------------------------------------------
  // The ten slot names of the current profile.
  void LoadSlotNames();
  // Reads the current profile's slot in use into the state and sends the whole table (only
  // reads it with `send` false). A file that is there but cannot be read changes nothing and
  // sends nothing (the keyboard keeps its colours); it counts as a file failure.
  [[nodiscard]] int LoadUserSlot(bool send = true);
  // Makes `slot` (0..9) the slot in use, loads and sends it.
  [[nodiscard]] int SelectSlot(int slot);
  // Renames a slot. False when the name cannot be stored (a line break in it, or the file
  // cannot be written); the state keeps the old name then.
  bool RenameSlot(int slot, std::string_view name);
  void SetBrushColour(Rgb value);
  void SetTool(int tool);
  // A key click while the panel shows mode 20: paints with the tool, sends the key's 3 bytes,
  // stores the key in the slot. Does nothing (and succeeds) in any other mode.
  [[nodiscard]] int PaintKey(int matrix);
  // Gives a key of the current profile a colour (follows = it takes the base colour from now
  // on), whatever the mode: the command line's per-key colours. Sends and stores like a
  // paint.
  [[nodiscard]] int SetKeyColour(int matrix, Rgb colour, bool follows);
  // A new base colour: recolours the following keys, stores them and sends the whole table;
  // the same colour again changes and sends nothing.
  [[nodiscard]] int SetBaseColour(Rgb value);

  // False once a file write of this session failed (the user colour file or "wskb.ini").
  bool filesOk() const { return fileFailures_ == 0; }
  // How many file operations of this session have failed so far (a front end compares it
  // before and after a change to say so).
  int fileFailures() const { return fileFailures_; }

  LightingState& state() { return state_; }

 private:
  void SaveSlotSettings();
  void Note(bool ok) {
    if (!ok) ++fileFailures_;
  }

  std::unique_ptr<DirectLightingTransport> direct_;  // when built over the commands
  KeyboardCommands* commands_ = nullptr;             // null with a transport of the caller's
  LightingTransport& transport_;
  LightingState& state_;
  const UserColourFiles* files_;
  int lastResult_ = kSuccess;
  int fileFailures_ = 0;
};

}  // namespace korvel
