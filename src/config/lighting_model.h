// The program's copy of the keyboard's lighting and the rules by which a change reaches it.
//
// The keyboard keeps one 42-byte `LightingBlock` per on-board profile in its lighting memory
// (block p at p x 42) and one per-key colour slot per profile in its per-key colour memory
// (key k of profile p at p x 512 + 3k). `LightingState` mirrors both, plus the supported
// modes from the status record and the user-colour state of mode 20.
//
// This is the model only: every change updates the state (and the copy of the block it
// concerns) and hands back the bytes to send, as a `LightingWrite` (lighting memory) or a
// `PerKeyWrite` (per-key colours). The session layer sends each one as one begin / data / end
// group. Nothing here talks to the keyboard.
//
// Bytes of a block:
//   0 mode 1..20          1 brightness 0..4     2 speed 0..4 (the slider shows 4 - speed)
//   3 direction: 255 first (left, up, spread), 0 second (right, down, converge)
//   4 multicolour (0 = use bytes 5-7)           5-7 colour r, g, b
//   8-14 reserved         15 report-rate index (above 3 reads as 3)         16 reserved
//   17 colour choice of mode 17 (0 red, 1 yellow, 2 green, 3 blue)
//   18 variant flag of mode 7    19 trigger kind (0 single key, 1 grid)     20-24 reserved
//   25-27 second colour   28 its rainbow flag   29 reserved
//   30-32 third colour    33 its rainbow flag   34-41 reserved
// Bytes 18, 19 and 25-33 are kept in the state but no control edits them.
//
// Values read from the keyboard are kept as they are (a brightness of 9 stays 9); only the
// report-rate index is capped at 3 and the flags of bytes 18 and 19 are taken only when they
// are 0 or 1 (another value leaves the flag as it was). Front ends clamp for display.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/text_source.h"

namespace korvel {

struct Rgb {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

namespace lighting {

inline constexpr int kProfiles = 3;
inline constexpr std::size_t kBlockSize = 42;
inline constexpr std::size_t kModeSlots = 32;  // status record bytes 12..43

// Byte offsets inside a block.
inline constexpr uint8_t kMode = 0;
inline constexpr uint8_t kBrightness = 1;
inline constexpr uint8_t kSpeed = 2;
inline constexpr uint8_t kDirection = 3;
inline constexpr uint8_t kMulticolour = 4;
inline constexpr uint8_t kColour = 5;
inline constexpr uint8_t kReportRate = 15;
inline constexpr uint8_t kColourChoice = 17;
inline constexpr uint8_t kVariant7 = 18;
inline constexpr uint8_t kTrigger = 19;
inline constexpr uint8_t kSecondColour = 25;
inline constexpr uint8_t kSecondRainbow = 28;
inline constexpr uint8_t kThirdColour = 30;
inline constexpr uint8_t kThirdRainbow = 33;
// Restoring the defaults writes bytes 0..34 and leaves 35..41 alone.
inline constexpr std::size_t kDefaultsLength = 35;

inline constexpr uint8_t kDirectionFirst = 255;
inline constexpr uint8_t kDirectionSecond = 0;
inline constexpr int kMaxLevel = 4;  // brightness and speed run 0..4
inline constexpr int kMaxReportRate = 3;

inline constexpr int kHiddenMode = 19;      // shows no control and writes nothing
inline constexpr int kUserColourMode = 20;  // per-key colours from the user slots
inline constexpr int kModeCount = 20;       // modes 1..20 are known by number

// Per-key colours: 126 keys x 3 bytes per profile, sent whole as eight 54-byte chunks.
inline constexpr int kPerKeyKeys = 126;
inline constexpr std::size_t kPerKeyTableSize = kPerKeyKeys * 3;  // 378
inline constexpr int kChunkKeys = 18;
inline constexpr std::size_t kChunkSize = kChunkKeys * 3;  // 54
inline constexpr int kChunks = 8;

}  // namespace lighting

// One profile's 42-byte record of the lighting memory.
struct LightingBlock {
  std::array<uint8_t, lighting::kBlockSize> bytes{};

  uint8_t operator[](std::size_t offset) const { return bytes[offset]; }
  uint8_t& operator[](std::size_t offset) { return bytes[offset]; }
  Rgb ColourAt(std::size_t offset) const {
    return {bytes[offset], bytes[offset + 1], bytes[offset + 2]};
  }
  friend bool operator==(const LightingBlock&, const LightingBlock&) = default;
};

// Bytes of one block to write at profile x 42 + offset.
struct BlockPatch {
  uint8_t offset = 0;
  std::vector<uint8_t> bytes;
  friend bool operator==(const BlockPatch&, const BlockPatch&) = default;
};

// One begin / data / end group of lighting-memory writes to profile `profile`'s block;
// empty means send nothing. The profile travels with the bytes, so a group sent later (from
// a worker) still lands in the block it was made for.
struct LightingWrite {
  int profile = 0;
  std::vector<BlockPatch> patches;
  bool empty() const { return patches.empty(); }
};

// Per-key colours to write for one profile, each chunk at key index `firstKey`.
struct PerKeyChunk {
  int firstKey = 0;
  std::vector<uint8_t> rgb;
};
struct PerKeyWrite {
  int profile = 0;
  std::vector<PerKeyChunk> chunks;
  bool empty() const { return chunks.empty(); }
};

// What a mode lets the user set, and which bytes choosing it writes.
enum class DirectionKind { kNone, kLeftRight, kUpDown, kSpreadConverge };
enum class ColourGroup { kNone, kMode, kSecond };  // the 1154.. group or the 1151.. group

struct ModeTraits {
  bool shown = false;              // any control at all (false for 19 and unknown modes)
  bool writesMode = false;         // choosing it writes byte 0
  bool writesMulticolour = false;  // ... and byte 4
  bool brightness = false;
  bool speed = false;
  DirectionKind direction = DirectionKind::kNone;
  ColourGroup colour = ColourGroup::kNone;
  bool colourChoice = false;  // mode 17
  bool userColours = false;   // mode 20
};

// A mode number outside 1..20 is treated like 19.
ModeTraits TraitsOf(int mode);

struct ModeEntry {
  int position = 0;  // place in the mode list
  int mode = 0;
};

class LightingState {
 public:
  // --- supported modes -------------------------------------------------------------------
  std::array<uint8_t, lighting::kModeSlots> modeBytes{};
  std::vector<ModeEntry> listMap;  // one entry per non-zero mode byte, in order

  void ClearModes();
  // Takes the 32 mode bytes (status record bytes 12..43); zero bytes are empty slots.
  void SetModes(std::span<const uint8_t> bytes);
  int ListPositionOf(int m) const;  // -1 when the mode is not in the list
  int ModeAt(int position) const;   // -1 when there is no such entry
  bool Supports(int m) const { return ListPositionOf(m) >= 0; }

  // --- lighting memory and the current profile's values ----------------------------------
  std::array<LightingBlock, lighting::kProfiles> memory{};
  int profile = 0;  // 0..2: whose block and per-key table are in use

  int mode = 0;
  int brightness = 0;
  int speed = 0;
  uint8_t direction = lighting::kDirectionSecond;
  int colourChoice = 0;
  int reportRate = 0;
  Rgb colour;  // the single colour; both mode-colour groups show it
  bool multicolour = false;
  bool variant7 = false;
  int trigger = 0;  // 0 single-key trigger, 1 grid trigger
  Rgb secondColour;
  bool secondRainbow = false;
  Rgb thirdColour;
  bool thirdRainbow = false;

  bool panelOpen = false;  // "DengCheck"

  // Fills the current values from the current profile's block of the copy.
  void TakeCurrentBlock();
  // Makes `p` (0..2) the current profile and takes its block; other values are ignored.
  void SetProfile(int p);

  // --- changes: each updates the state and the copy and returns what to send -------------
  // Choosing a mode: byte 0 (and byte 4 = the multicolour flag for the modes that use it);
  // nothing for 19 or an unknown mode.
  LightingWrite SelectMode(int newMode);
  // Byte 1; nothing when the value is the current one.
  LightingWrite SetBrightness(int value);
  // Byte 2 = the speed value; nothing when unchanged. The slider's position is 4 - value.
  LightingWrite SetSpeed(int value);
  static int SpeedOfSliderPosition(int position) { return lighting::kMaxLevel - position; }
  // Byte 3, always written (a click on a direction picture writes even when unchanged).
  LightingWrite SetDirection(uint8_t value);
  // A colour chosen on a mode-colour button: multicolour off, bytes 4..7 = 0, r, g, b.
  LightingWrite ChooseColour(Rgb value);
  // A click on a multicolour picture: flips the flag and writes byte 4 = 1 or 0. A click on
  // the second group's picture (modes 6 and 16) also flips the mode 7 variant flag, which is
  // not written.
  LightingWrite ToggleMulticolour(bool secondGroup);
  // Sets the flag to a given value and writes byte 4 (the command line's multicolor=on|off).
  LightingWrite SetMulticolour(bool on);
  // Byte 17 = choice (0..3), always written.
  LightingWrite SetColourChoice(int choice);
  // Byte 15 = index (0..3), always written.
  LightingWrite SetReportRate(int index);
  // The factory values of every field (after mode 1 was selected) and the 35 bytes that
  // carry them: 1, 4, 2, 0, 255, 0, 255, 0 and 27 zeros at offset 0.
  LightingWrite RestoreDefaultFields();

  // --- user colours (mode 20) -------------------------------------------------------------
  int slot = 0;  // 0..9
  int tool = 0;  // 0 paints the brush colour, 1 the base colour
  Rgb brush;
  Rgb base;
  std::array<std::string, 10> slotNames;
  std::array<std::array<uint8_t, lighting::kPerKeyTableSize>, lighting::kProfiles> perKey{};
  std::array<std::array<uint8_t, lighting::kPerKeyKeys>, lighting::kProfiles> follow{};

  Rgb KeyColour(int p, int matrix) const;
  void SetKey(int p, int matrix, Rgb value, bool follows);

  // The whole table of profile p as eight 54-byte chunks at keys 0, 18, ..., 126. The eighth
  // chunk reaches keys 126..143, past the 126 keys of the table: those 18 slots carry zeros
  // (black). No key lives there, and the per-key memory has room for them (a profile's slot
  // is 512 bytes), so the keyboard gets defined bytes and nothing is read past the table.
  PerKeyWrite WholeTable(int p) const;
  // One key of the current profile: its 3 bytes at its matrix position.
  PerKeyWrite OneKey(int matrix) const;

  // Paints a key of the current profile with the current tool: tool 1 the base colour with
  // the follow flag set, tool 0 the brush colour with it cleared.
  PerKeyWrite PaintKey(int matrix);
  // Sets the base colour. When it differs, every key of the current profile that follows the
  // base colour (the 105 keys, Fn and the G keys) takes it; the positions recoloured are
  // returned in `recoloured`, and the whole table is to be sent. When it is the same colour,
  // nothing changes and nothing is to be sent.
  PerKeyWrite SetBaseColour(Rgb value, std::vector<int>* recoloured);
  // After the keyboard reported a change: a key follows the base colour exactly when its
  // colour equals it, in all three profiles.
  void RecomputeFollowFlags();
};

// The mode list's texts, in list order: the "MODE" text of each mode number (section "MODE",
// key = the decimal number), "#Error" where the language has none.
std::vector<std::string> ModeListTexts(const LightingState& state, const TextSource& text);

// The positions that carry a painted key: the 105 keys, Fn (110) and the G keys (125), in
// the order the user colour file is read (list order, then Fn, then the G keys).
const std::array<int, 107>& PaintedPositions();

}  // namespace korvel
