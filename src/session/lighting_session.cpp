#include "session/lighting_session.h"

#include <algorithm>
#include <vector>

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

LightingSession::LightingSession(KeyboardCommands& commands, LightingState& state,
                                 const UserColourFiles* files)
    : commands_(commands), state_(state), files_(files) {}

int LightingSession::Load(LightingLoadReason reason) {
  lastResult_ = kSuccess;
  state_.ClearModes();
  StatusRecord status{};
  const int statusRc = commands_.ReadStatus(status);
  if (statusRc != kSuccess) {
    lastResult_ = statusRc;
    return -1;
  }
  state_.SetModes(std::span<const uint8_t>(status).subspan(kStatusModes, lighting::kModeSlots));

  FirstFailure failure;
  failure(commands_.Begin());
  for (int p = 0; p < lighting::kProfiles; ++p) {
    LightingData data{};
    const int rc =
        commands_.ReadLighting(static_cast<uint16_t>(p * lighting::kBlockSize), kReportData, data);
    failure(rc);
    if (rc != kSuccess) continue;  // keep what we had rather than take an unanswered block
    std::copy_n(data.begin(), lighting::kBlockSize,
                state_.memory[static_cast<std::size_t>(p)].bytes.begin());
  }
  failure(commands_.End());
  state_.TakeCurrentBlock();

  state_.panelOpen = files_ != nullptr && files_->ReadPanelOpen();

  if (reason != LightingLoadReason::kStartUp && state_.Supports(lighting::kUserColourMode)) {
    LoadSlotNames();
    failure(LoadUserSlot());
    if (reason == LightingLoadReason::kKeyboardReport) state_.RecomputeFollowFlags();
  }
  lastResult_ = failure.rc;
  return 0;
}

int LightingSession::LoadProfile(int profile) {
  if (profile >= 0 && profile < lighting::kProfiles) state_.profile = profile;
  return Load(LightingLoadReason::kProfileButton);
}

int LightingSession::Send(const LightingWrite& write) {
  if (write.empty()) return kSuccess;
  FirstFailure failure;
  failure(commands_.Begin());
  const int base = state_.profile * static_cast<int>(lighting::kBlockSize);
  for (const BlockPatch& patch : write.patches) {
    const int rc = commands_.WriteLighting(static_cast<uint16_t>(base + patch.offset), patch.bytes);
    failure(rc);
    if (rc != kSuccess) break;
  }
  failure(commands_.End());
  return failure.rc;
}

int LightingSession::Send(const PerKeyWrite& write) {
  if (write.empty()) return kSuccess;
  FirstFailure failure;
  failure(commands_.Begin());
  for (const PerKeyChunk& chunk : write.chunks) {
    const int rc = commands_.WritePerKeyColours(write.profile, chunk.firstKey, chunk.rgb);
    failure(rc);
    if (rc != kSuccess) break;
  }
  failure(commands_.End());
  return failure.rc;
}

void LightingSession::SetPanelOpen(bool open) {
  state_.panelOpen = open;
  if (files_ != nullptr) Note(files_->WritePanelOpen(open));
}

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

int LightingSession::LoadUserSlot() {
  if (files_ != nullptr) {
    const int slot = files_->ReadPresentSlot(state_.profile);
    files_->ReadSlot(state_.profile, slot, state_);
  }
  return Send(state_.WholeTable(state_.profile));
}

int LightingSession::SelectSlot(int slot) {
  if (slot < 0 || slot >= kUserSlots) return kSuccess;
  state_.slot = slot;
  if (files_ != nullptr) Note(files_->WritePresentSlot(state_.profile, slot));
  return LoadUserSlot();
}

bool LightingSession::RenameSlot(int slot, std::string_view name) {
  if (slot < 0 || slot >= kUserSlots) return false;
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
  state_.tool = tool == 1 ? 1 : 0;
  SaveSlotSettings();
}

int LightingSession::PaintKey(int matrix) {
  if (state_.mode != lighting::kUserColourMode) return kSuccess;
  const PerKeyWrite write = state_.PaintKey(matrix);
  if (write.empty()) return kSuccess;
  const int rc = Send(write);
  if (files_ != nullptr) {
    const int keys[] = {matrix};
    Note(files_->WriteKeys(state_.profile, state_.slot, keys, state_));
  }
  return rc;
}

int LightingSession::SetKeyColour(int matrix, Rgb colour, bool follows) {
  if (matrix < 0 || matrix >= lighting::kPerKeyKeys) return kSuccess;
  state_.SetKey(state_.profile, matrix, follows ? state_.base : colour, follows);
  const int rc = Send(state_.OneKey(matrix));
  if (files_ != nullptr) {
    const int keys[] = {matrix};
    Note(files_->WriteKeys(state_.profile, state_.slot, keys, state_));
  }
  return rc;
}

int LightingSession::SetBaseColour(Rgb value) {
  std::vector<int> recoloured;
  const PerKeyWrite write = state_.SetBaseColour(value, &recoloured);
  if (write.empty()) return kSuccess;
  SaveSlotSettings();
  if (files_ != nullptr) Note(files_->WriteKeys(state_.profile, state_.slot, recoloured, state_));
  return Send(write);
}

}  // namespace korvel
