/*
 * Keeps the lighting state of the keyboard in memory and turns each change into the bytes to send.
 * A setter updates the plain field and the current profile's block together, then returns a write
 * with the matching patches; sending it is left to the caller, and an empty write means there is
 * nothing to send. `SetProfile` goes the other way and loads the fields from the chosen block.
 * Per-key colours live in separate tables, one per profile, with a follow flag for each key that
 * tells whether it changes along with the base colour.
 */
#include "config/lighting_model.h"

#include <algorithm>

#include "config/lighting_keys.h"

namespace korvel {

using namespace lighting;

namespace {

// Builds a write of one patch: `bytes` go to consecutive block offsets starting at `offset`.
LightingWrite One(int profile, uint8_t offset, std::vector<uint8_t> bytes) {
  LightingWrite write;
  write.profile = profile;
  write.patches.push_back({offset, std::move(bytes)});
  return write;
}

bool ValidProfile(int p) {
  return p >= 0 && p < kProfiles;
}

bool ValidPosition(int matrix) {
  return matrix >= 0 && matrix < kPerKeyKeys;
}

}  // namespace

ModeTraits TraitsOf(int mode) {
  ModeTraits t;
  // Default traits are the answer for modes outside 1..`kModeCount` and for the hidden mode, so
  // `SelectMode` writes nothing for them.
  if (mode < 1 || mode > kModeCount || mode == kHiddenMode) return t;
  t.shown = true;
  t.writesMode = true;
  t.brightness = true;
  switch (mode) {
    case 1:
    case 2:
    case 3:
      t.writesMulticolour = true;
      t.speed = true;
      t.direction = DirectionKind::kLeftRight;
      t.colour = ColourGroup::kMode;
      break;
    case 4:
    case 11:
      t.speed = true;
      break;
    case 5:
    case 7:
    case 8:
    case 9:
    case 13:
    case 14:
    case 15:
      t.writesMulticolour = true;
      t.speed = true;
      t.colour = ColourGroup::kMode;
      break;
    case 6:
    case 16:
      t.colour = ColourGroup::kSecond;
      break;
    case 10:
      t.speed = true;
      t.colour = ColourGroup::kMode;
      break;
    case 12:
      t.speed = true;
      t.direction = DirectionKind::kUpDown;
      break;
    case 17:
      t.colourChoice = true;
      break;
    case 18:
      t.direction = DirectionKind::kSpreadConverge;
      break;
    case 20:
      t.userColours = true;
      break;
    // A mode in range without a case of its own keeps just the three traits set above the switch.
    default:
      break;
  }
  return t;
}

// --- supported modes ---------------------------------------------------------------------

void LightingState::ClearModes() {
  modeBytes.fill(0);
  listMap.clear();
}

// The span must not view `modeBytes` itself, since that is zeroed before the copy. Bytes beyond
// the array's size are dropped, and missing ones stay 0.
void LightingState::SetModes(std::span<const uint8_t> bytes) {
  ClearModes();
  const std::size_t n = std::min(bytes.size(), modeBytes.size());
  std::copy_n(bytes.begin(), n, modeBytes.begin());
  for (uint8_t m : modeBytes) {
    // Zero bytes take no list position, so positions stay consecutive: bytes 3, 0, 5 give position
    // 0 for mode 3 and position 1 for mode 5.
    if (m != 0) listMap.push_back({static_cast<int>(listMap.size()), m});
  }
}

// A mode that occurs twice in the list gives its first position.
int LightingState::ListPositionOf(int m) const {
  for (const ModeEntry& e : listMap) {
    if (e.mode == m) return e.position;
  }
  return -1;
}

int LightingState::ModeAt(int position) const {
  for (const ModeEntry& e : listMap) {
    if (e.position == position) return e.mode;
  }
  return -1;
}

// Texts come in `listMap` order, so the index of a text is the position that `ModeAt` expects.
std::vector<std::string> ModeListTexts(const LightingState& state, const TextSource& text) {
  std::vector<std::string> texts;
  texts.reserve(state.listMap.size());
  for (const ModeEntry& e : state.listMap)
    texts.push_back(text.Text("MODE", std::to_string(e.mode)));
  return texts;
}

// --- block values ------------------------------------------------------------------------

void LightingState::TakeCurrentBlock() {
  const LightingBlock& b = memory[static_cast<std::size_t>(profile)];
  mode = b[kMode];
  brightness = b[kBrightness];
  speed = b[kSpeed];
  direction = b[kDirection];
  colourChoice = b[kColourChoice];
  // Only the field is limited to `kMaxReportRate`; the byte in the block stays as it was.
  reportRate = std::min<int>(b[kReportRate], kMaxReportRate);
  colour = b.ColourAt(kColour);
  multicolour = b[kMulticolour] != 0;
  // The variant is taken over only in mode 7 and only from a byte of 0 or 1; otherwise the earlier
  // value stays. `mode` must therefore be loaded before this line. The trigger below likewise
  // keeps its value when the byte is above 1.
  if (mode == 7 && b[kVariant7] <= 1) variant7 = b[kVariant7] == 1;
  if (b[kTrigger] <= 1) trigger = b[kTrigger];
  secondColour = b.ColourAt(kSecondColour);
  secondRainbow = b[kSecondRainbow] != 0;
  thirdColour = b.ColourAt(kThirdColour);
  thirdRainbow = b[kThirdRainbow] != 0;
}

// An invalid profile changes nothing. Choosing the current profile again still reloads the fields,
// which picks up changes made to its block.
void LightingState::SetProfile(int p) {
  if (!ValidProfile(p)) return;
  profile = p;
  TakeCurrentBlock();
}

// --- changes -----------------------------------------------------------------------------

LightingWrite LightingState::SelectMode(int newMode) {
  // The field changes even when the mode is not written; the block then keeps its former mode, and
  // the next `SetProfile` to this profile reads that one back.
  mode = newMode;
  const ModeTraits t = TraitsOf(newMode);
  if (!t.writesMode) return {};
  LightingBlock& b = memory[static_cast<std::size_t>(profile)];
  b[kMode] = static_cast<uint8_t>(newMode);
  LightingWrite write = One(profile, kMode, {static_cast<uint8_t>(newMode)});
  // These modes send the current multicolour flag as a second patch, so block and keyboard agree
  // with the field after the change.
  if (t.writesMulticolour) {
    b[kMulticolour] = multicolour ? 1 : 0;
    write.patches.push_back({kMulticolour, {b[kMulticolour]}});
  }
  return write;
}

LightingWrite LightingState::SetBrightness(int value) {
  // An unchanged value yields an empty write. The value is not range-checked here and is stored as
  // one byte, so callers must stay within 0..255.
  if (value == brightness) return {};
  brightness = value;
  memory[static_cast<std::size_t>(profile)][kBrightness] = static_cast<uint8_t>(value);
  return One(profile, kBrightness, {static_cast<uint8_t>(value)});
}

LightingWrite LightingState::SetSpeed(int value) {
  if (value == speed) return {};
  speed = value;
  memory[static_cast<std::size_t>(profile)][kSpeed] = static_cast<uint8_t>(value);
  return One(profile, kSpeed, {static_cast<uint8_t>(value)});
}

LightingWrite LightingState::SetDirection(uint8_t value) {
  direction = value;
  memory[static_cast<std::size_t>(profile)][kDirection] = value;
  return One(profile, kDirection, {value});
}

LightingWrite LightingState::ChooseColour(Rgb value) {
  multicolour = false;
  colour = value;
  LightingBlock& b = memory[static_cast<std::size_t>(profile)];
  b[kMulticolour] = 0;
  b[kColour] = value.r;
  b[kColour + 1] = value.g;
  b[kColour + 2] = value.b;
  // One patch carries the flag and the three colour bytes, which requires `kColour` to follow
  // `kMulticolour` directly. Picking a colour always turns multicolour off.
  return One(profile, kMulticolour, {0, value.r, value.g, value.b});
}

LightingWrite LightingState::ToggleMulticolour(bool secondGroup) {
  // The flip of `variant7` stays in the field; the returned write holds the multicolour byte
  // alone.
  if (secondGroup) variant7 = !variant7;
  return SetMulticolour(!multicolour);
}

LightingWrite LightingState::SetMulticolour(bool on) {
  multicolour = on;
  const uint8_t value = on ? 1 : 0;
  memory[static_cast<std::size_t>(profile)][kMulticolour] = value;
  return One(profile, kMulticolour, {value});
}

LightingWrite LightingState::SetColourChoice(int choice) {
  colourChoice = choice;
  memory[static_cast<std::size_t>(profile)][kColourChoice] = static_cast<uint8_t>(choice);
  return One(profile, kColourChoice, {static_cast<uint8_t>(choice)});
}

LightingWrite LightingState::SetReportRate(int index) {
  reportRate = index;
  memory[static_cast<std::size_t>(profile)][kReportRate] = static_cast<uint8_t>(index);
  return One(profile, kReportRate, {static_cast<uint8_t>(index)});
}

LightingWrite LightingState::RestoreDefaultFields() {
  const Rgb green{0, 255, 0};
  brightness = 4;
  speed = 2;
  direction = 0;
  colour = green;
  multicolour = true;
  secondColour = green;
  secondRainbow = true;
  thirdColour = green;
  thirdRainbow = true;
  colourChoice = 0;
  variant7 = true;
  // The record below also zeroes the report-rate index and the trigger byte; the state
  // follows what the keyboard now holds.
  reportRate = 0;
  trigger = 0;

  std::vector<uint8_t> bytes(kDefaultsLength, 0);
  // The last four bytes are the multicolour flag and green, in the order `ChooseColour` sends
  // them. The flag is 255 here rather than 1, which `TakeCurrentBlock` reads as on because it
  // tests for nonzero.
  const uint8_t head[] = {1, 4, 2, 0, 255, 0, 255, 0};
  std::copy(std::begin(head), std::end(head), bytes.begin());
  LightingBlock& b = memory[static_cast<std::size_t>(profile)];
  // The block must be filled before `bytes` is moved into the write, and it must have room for
  // `kDefaultsLength` bytes.
  std::copy(bytes.begin(), bytes.end(), b.bytes.begin());
  return One(profile, 0, std::move(bytes));
}

// --- per-key colours ---------------------------------------------------------------------

const std::array<int, 107>& PaintedPositions() {
  // Built once, on the first call: the 105 listed keys by list position, then Fn and the shared
  // G-key slot. Matrix positions without a key are left out.
  static const std::array<int, 107> positions = [] {
    std::array<int, 107> p{};
    for (const LightingKey& key : ListKeys())
      p[key.listPos] = key.matrix;
    p[105] = kFnMatrix;
    p[106] = kGKeyMatrix;
    return p;
  }();
  return positions;
}

Rgb LightingState::KeyColour(int p, int matrix) const {
  if (!ValidProfile(p) || !ValidPosition(matrix)) return {};
  const auto& t = perKey[static_cast<std::size_t>(p)];
  // Three bytes per key: matrix position 64 starts at byte 192.
  const auto at = static_cast<std::size_t>(matrix) * 3;
  return {t[at], t[at + 1], t[at + 2]};
}

// Changes memory only; callers get the bytes to send from `OneKey` or `WholeTable` afterwards.
// Invalid arguments are ignored.
void LightingState::SetKey(int p, int matrix, Rgb value, bool follows) {
  if (!ValidProfile(p) || !ValidPosition(matrix)) return;
  auto& t = perKey[static_cast<std::size_t>(p)];
  const auto at = static_cast<std::size_t>(matrix) * 3;
  t[at] = value.r;
  t[at + 1] = value.g;
  t[at + 2] = value.b;
  follow[static_cast<std::size_t>(p)][static_cast<std::size_t>(matrix)] = follows ? 1 : 0;
}

PerKeyWrite LightingState::WholeTable(int p) const {
  PerKeyWrite write;
  write.profile = p;
  if (!ValidProfile(p)) return write;
  const auto& t = perKey[static_cast<std::size_t>(p)];
  for (int chunk = 0; chunk < kChunks; ++chunk) {
    PerKeyChunk c;
    c.firstKey = chunk * kChunkKeys;
    c.rgb.assign(kChunkSize, 0);
    const std::size_t from = static_cast<std::size_t>(c.firstKey) * 3;
    // Guards the unsigned subtraction below from wrapping. A chunk that reaches past the table's
    // end keeps its full length, with zeros for the rest.
    if (from < t.size()) {
      const std::size_t n = std::min(kChunkSize, t.size() - from);
      std::copy_n(t.begin() + static_cast<std::ptrdiff_t>(from), n, c.rgb.begin());
    }
    write.chunks.push_back(std::move(c));
  }
  return write;
}

PerKeyWrite LightingState::OneKey(int matrix) const {
  PerKeyWrite write;
  write.profile = profile;
  if (!ValidPosition(matrix)) return write;
  const Rgb c = KeyColour(profile, matrix);
  write.chunks.push_back({matrix, {c.r, c.g, c.b}});
  return write;
}

PerKeyWrite LightingState::PaintKey(int matrix) {
  if (!ValidPosition(matrix)) return {};
  const bool baseTool = tool == 1;
  // Tool 1 paints the base colour and marks the key as following it; any other tool paints the
  // brush colour and clears the mark. This must come before `OneKey`, which reads the colour back
  // from the table.
  SetKey(profile, matrix, baseTool ? base : brush, baseTool);
  return OneKey(matrix);
}

PerKeyWrite LightingState::SetBaseColour(Rgb value, std::vector<int>* recoloured) {
  // Cleared before the early return, so an unchanged colour leaves the caller with an empty list.
  if (recoloured != nullptr) recoloured->clear();
  if (value == base) return {};
  base = value;
  const auto& flags = follow[static_cast<std::size_t>(profile)];
  for (int matrix : PaintedPositions()) {
    // Keys painted with the brush keep their colour. Only the current profile is recoloured; the
    // tables of the others stay as they are.
    if (flags[static_cast<std::size_t>(matrix)] == 0) continue;
    SetKey(profile, matrix, value, true);
    if (recoloured != nullptr) recoloured->push_back(matrix);
  }
  return WholeTable(profile);
}

// Rebuilds the flags of every profile by comparing colours, replacing what `SetKey` stored: a key
// brushed in exactly the base colour counts as following afterwards.
void LightingState::RecomputeFollowFlags() {
  for (int p = 0; p < kProfiles; ++p) {
    for (int k = 0; k < kPerKeyKeys; ++k) {
      follow[static_cast<std::size_t>(p)][static_cast<std::size_t>(k)] =
          KeyColour(p, k) == base ? 1 : 0;
    }
  }
}

}  // namespace korvel
