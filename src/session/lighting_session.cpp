/*
 * Moves lighting settings between the keyboard, a shared `LightingState` and the user's colour
 * files. The free functions do the device work: each holds the keyboard for one begin/end group
 * and reports the first result that failed. `LightingSession` changes the state first, then passes
 * the resulting write to its transport, which either sends it directly or queues it on a worker.
 * Trouble with a file goes to `Note` and is kept apart from the device result, so a colour can
 * reach the keyboard even though it was not saved.
 */
#include "session/lighting_session.h"

#include <algorithm>
#include <vector>

#include "session/flow_worker.h"

namespace korvel {

namespace {

// Keeps the first failure of a group.
struct FirstFailure {
  int rc = kSuccess;
  void operator()(int result) {
    if (rc == kSuccess && result != kSuccess) rc = result;
  }
};

}  // namespace

// Patch offsets count from the start of the profile's block, so a patch at offset 4 of profile 1
// goes to `kBlockSize + 4`. The first refused patch stops the rest, but end is still sent to close
// the group; if end fails too, the patch's result is the one returned.
int SendLighting(KeyboardCommands& commands, const LightingWrite& write) {
  if (write.empty()) return kSuccess;
  const DeviceLink::FlowHold flow = commands.link().HoldFlow();
  FirstFailure failure;
  failure(commands.Begin());
  const int base = write.profile * static_cast<int>(lighting::kBlockSize);
  for (const BlockPatch& patch : write.patches) {
    const int rc = commands.WriteLighting(static_cast<uint16_t>(base + patch.offset), patch.bytes);
    failure(rc);
    if (rc != kSuccess) break;
  }
  failure(commands.End());
  return failure.rc;
}

int SendLighting(KeyboardCommands& commands, const PerKeyWrite& write) {
  if (write.empty()) return kSuccess;
  const DeviceLink::FlowHold flow = commands.link().HoldFlow();
  FirstFailure failure;
  failure(commands.Begin());
  for (const PerKeyChunk& chunk : write.chunks) {
    const int rc = commands.WritePerKeyColours(write.profile, chunk.firstKey, chunk.rgb);
    failure(rc);
    if (rc != kSuccess) break;
  }
  failure(commands.End());
  return failure.rc;
}

// Without a status record nothing else is read, and no group is opened. After that, one failed
// block does not stop the others: `blockRead` tells which ones are usable, while `result` carries
// the first failure.
LightingReadout ReadLightingFromKeyboard(KeyboardCommands& commands) {
  LightingReadout out;
  const DeviceLink::FlowHold flow = commands.link().HoldFlow();
  StatusRecord status{};
  out.statusResult = commands.ReadStatus(status);
  if (out.statusResult != kSuccess) {
    out.result = out.statusResult;
    return out;
  }
  std::copy_n(status.begin() + kStatusModes, lighting::kModeSlots, out.modes.begin());
  const int active = status[kStatusActiveProfile];
  // A profile number outside the known range is reported as -1, so it can't be used as an index
  // unnoticed.
  out.activeProfile = active < lighting::kProfiles ? active : -1;

  FirstFailure failure;
  failure(commands.Begin());
  for (int p = 0; p < lighting::kProfiles; ++p) {
    LightingData data{};
    const int rc =
        commands.ReadLighting(static_cast<uint16_t>(p * lighting::kBlockSize), kReportData, data);
    failure(rc);
    if (rc != kSuccess) continue;  // an unanswered block is not taken
    const auto at = static_cast<std::size_t>(p);
    std::copy_n(data.begin(), lighting::kBlockSize, out.blocks[at].bytes.begin());
    out.blockRead[at] = true;
  }
  failure(commands.End());
  out.result = failure.rc;
  return out;
}

// `kSuccess` here means only that the job was queued; the device's result reaches `done` later,
// from the job. An empty write posts nothing, so `done` is not called for it. The job copies the
// write and the callback but keeps a bare pointer to the commands, which must outlive it.
template <typename Write>
int QueuedLightingTransport::Queue(const Write& write) {
  if (write.empty()) return kSuccess;
  ++queued_;
  // The job holds what it needs itself: it may run after the transport is gone.
  worker_.Post([commands = &commands_, done = done_, write] {
    const int rc = SendLighting(*commands, write);
    if (done) done(rc);
  });
  return kSuccess;
}

int QueuedLightingTransport::Send(const LightingWrite& write) {
  return Queue(write);
}

int QueuedLightingTransport::Send(const PerKeyWrite& write) {
  return Queue(write);
}

// `transport_` refers to the object `direct_` owns, so `direct_` has to be declared before it:
// members are initialised in declaration order.
LightingSession::LightingSession(KeyboardCommands& commands, LightingState& state,
                                 const UserColourFiles* files)
    : direct_(std::make_unique<DirectLightingTransport>(commands)),
      commands_(&commands),
      transport_(*direct_),
      state_(state),
      files_(files) {}

LightingSession::LightingSession(LightingTransport& transport, LightingState& state,
                                 const UserColourFiles* files)
    : transport_(transport), state_(state), files_(files) {}

// A session built on a transport alone has no commands to read with, and gets `kNoKeyboard`.
int LightingSession::Load(LightingLoadReason reason) {
  if (commands_ == nullptr) {
    lastResult_ = kNoKeyboard;
    return -1;
  }
  return Take(ReadLightingFromKeyboard(*commands_), reason);
}

// Returns -1 only when the status record was not read, and the modes are then left cleared. A
// block that failed still gives 0: its old contents stay in `memory`, and the failure shows in
// `lastResult_`.
int LightingSession::Take(const LightingReadout& readout, LightingLoadReason reason) {
  lastResult_ = readout.result;
  state_.ClearModes();
  if (readout.statusResult != kSuccess) return -1;
  state_.SetModes(readout.modes);
  for (int p = 0; p < lighting::kProfiles; ++p) {
    const auto at = static_cast<std::size_t>(p);
    if (readout.blockRead[at]) state_.memory[at] = readout.blocks[at];
  }
  state_.TakeCurrentBlock();

  state_.panelOpen = files_ != nullptr && files_->ReadPanelOpen();

  // A profile button loads the slot but leaves the follow flags as they are; reasons not named
  // here skip the slot altogether.
  const bool recompute = reason == LightingLoadReason::kKeyboardReport ||
                         reason == LightingLoadReason::kChangedElsewhere;
  const bool withSlot = recompute || reason == LightingLoadReason::kProfileButton;
  if (withSlot && state_.Supports(lighting::kUserColourMode)) {
    LoadSlotNames();
    // After a change made elsewhere the slot is only taken into the state, not sent to the
    // keyboard.
    const int rc = LoadUserSlot(/*send=*/reason != LightingLoadReason::kChangedElsewhere);
    if (lastResult_ == kSuccess) lastResult_ = rc;
    if (recompute) state_.RecomputeFollowFlags();
  }
  return 0;
}

// A number out of range keeps the current profile, and the load still runs.
int LightingSession::LoadProfile(int profile) {
  if (profile >= 0 && profile < lighting::kProfiles) state_.profile = profile;
  return Load(LightingLoadReason::kProfileButton);
}

bool LightingSession::SetPanelOpen(bool open) {
  state_.panelOpen = open;
  if (files_ == nullptr) return true;
  const bool written = files_->WritePanelOpen(open);
  Note(written);
  return written;
}

// The template must be in place before the slot is loaded, because `LoadUserSlot` reads the
// colours back from the files. A failed step does not stop the later ones; the first device
// failure is returned.
int LightingSession::RestoreDefaults(const std::filesystem::path& templateFile) {
  FirstFailure failure;
  failure(SelectMode(1));
  if (state_.Supports(lighting::kUserColourMode) && files_ != nullptr) {
    // A missing template leaves the user's file as it was.
    Note(files_->RestoreTemplate(state_.profile, templateFile));
    LoadSlotNames();
    failure(LoadUserSlot());
  }
  failure(Send(state_.RestoreDefaultFields()));
  return failure.rc;
}

void LightingSession::LoadSlotNames() {
  if (files_ == nullptr) return;
  state_.slotNames = files_->ReadSlotNames(state_.profile);
}

// A slot that can't be read is noted and nothing is sent, so the keyboard keeps its colours.
// Without files, the table already in the state is sent.
int LightingSession::LoadUserSlot(bool send) {
  if (files_ != nullptr) {
    const int slot = files_->ReadPresentSlot(state_.profile);
    if (!files_->ReadSlot(state_.profile, slot, state_)) {
      Note(false);
      return kSuccess;
    }
  }
  return send ? Send(state_.WholeTable(state_.profile)) : kSuccess;
}

int LightingSession::SelectSlot(int slot) {
  if (slot < 0 || slot >= kUserSlots) return kSuccess;
  state_.slot = slot;
  // Written before the load, since `LoadUserSlot` takes the slot number from the files and not
  // from `state_.slot`.
  if (files_ != nullptr) Note(files_->WritePresentSlot(state_.profile, slot));
  return LoadUserSlot();
}

bool LightingSession::RenameSlot(int slot, std::string_view name) {
  if (slot < 0 || slot >= kUserSlots) return false;
  // The name in memory changes only once the file has taken it, so the two stay alike.
  if (files_ != nullptr && !files_->WriteSlotName(state_.profile, slot, name)) return false;
  state_.slotNames[static_cast<std::size_t>(slot)] = std::string(name);
  return true;
}

void LightingSession::SaveSlotSettings() {
  if (files_ == nullptr) return;
  Note(files_->WriteSlotSettings(state_.profile, state_.slot,
                                 {state_.tool, state_.base, state_.brush}));
}

void LightingSession::SetBrushColour(Rgb value) {
  state_.brush = value;
  SaveSlotSettings();
}

void LightingSession::SetTool(int tool) {
  // Anything but 1 becomes 0; a tool of 2, for example, is stored as 0.
  state_.tool = tool == 1 ? 1 : 0;
  SaveSlotSettings();
}

int LightingSession::PaintKey(int matrix) {
  if (state_.mode != lighting::kUserColourMode) return kSuccess;
  const PerKeyWrite write = state_.PaintKey(matrix);
  if (write.empty()) return kSuccess;
  const int rc = Send(write);
  // The key is saved even if the keyboard refused it.
  if (files_ != nullptr) {
    const int keys[] = {matrix};
    Note(files_->WriteKeys(state_.profile, state_.slot, keys, state_));
  }
  return rc;
}

int LightingSession::SetKeyColour(int matrix, Rgb colour, bool follows) {
  if (matrix < 0 || matrix >= lighting::kPerKeyKeys) return kSuccess;
  // A following key takes the base colour and ignores `colour`: with a blue base, asking for red
  // with `follows` set stores blue.
  state_.SetKey(state_.profile, matrix, follows ? state_.base : colour, follows);
  const int rc = Send(state_.OneKey(matrix));
  if (files_ != nullptr) {
    const int keys[] = {matrix};
    Note(files_->WriteKeys(state_.profile, state_.slot, keys, state_));
  }
  return rc;
}

// The state fills `recoloured` with the keys to save, so only those are rewritten in the file.
// Files are written before the send, and an empty write leaves the slot settings unsaved too.
int LightingSession::SetBaseColour(Rgb value) {
  std::vector<int> recoloured;
  const PerKeyWrite write = state_.SetBaseColour(value, &recoloured);
  if (write.empty()) return kSuccess;
  SaveSlotSettings();
  if (files_ != nullptr) Note(files_->WriteKeys(state_.profile, state_.slot, recoloured, state_));
  return Send(write);
}

}  // namespace korvel
