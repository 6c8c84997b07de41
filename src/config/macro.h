// Macros: the 16512-byte `MacroRecord` that the working configuration, profile files and the
// editors share, and the packed macro area the keyboard stores and plays.
//
// The record mirrors its file layout field by field (the name's 250 UTF-16 units and all 2000
// action slots included), so a record read from a file is written back byte for byte.
//
// Macro area (little-endian): 55AA signature, total size, count n, names flag, 8 reserved
// bytes, n 16-bit entry offsets, then the entries: action count a, repeat count, name length
// L, a packed actions of 4 bytes, and L UTF-16 units without terminator (written only with
// names flag 1, where L is 0 otherwise; read whenever L is above zero).
// A packed action is a 16-bit word (bits 0-11 delay / 10 ms, 12-14 type, 15 press) and two key
// bytes A, B.
//
// Decisions:
// - Packing sends every delay the 12-bit field can carry, up to 4095 x 10 = 40950 ms, so a
//   delay of 40001..40950 ms held in a file reaches the keyboard unchanged (the editor's own
//   limit stays 40000 ms). A larger value is clamped to 40950 ms before dividing by 10; it
//   would otherwise wrap in the field and play a wrong, short delay.
// - Unpacking reads bytes that came from the keyboard and trusts none of its counts or
//   offsets: it stops at the first entry that does not lie wholly inside what was read and
//   keeps the entries before it; it unpacks at most 100 macros and 2000 actions per macro,
//   and keeps at most 249 name characters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/text_source.h"

namespace korvel {

inline constexpr std::size_t kMacroRecordSize = 16512;
inline constexpr std::size_t kMacroNameUnits = 250;  // 500 bytes
inline constexpr int kMaxMacros = 100;
inline constexpr int kMaxMacroActions = 2000;
inline constexpr uint32_t kMaxMacroDelayMs = 40000;        // what the editor accepts
inline constexpr uint32_t kMaxPackedMacroDelayMs = 40950;  // what a packed action can carry
inline constexpr int kMaxMacroNameChars = 249;
inline constexpr uint16_t kMacroAreaSignature = 0x55AA;
inline constexpr std::size_t kMacroAreaHeaderSize = 16;

// Key codes used in macros for the mouse and the wheel.
inline constexpr uint16_t kMacroMouseLeft = 369;
inline constexpr uint16_t kMacroMouseRight = 370;
inline constexpr uint16_t kMacroMouseMiddle = 371;
inline constexpr uint16_t kMacroWheelUp = 353;
inline constexpr uint16_t kMacroWheelDown = 354;

inline constexpr uint16_t kPress = 0;
inline constexpr uint16_t kRelease = 1;

// Direction texts of action lists.
inline constexpr const char* kPressText = "\xE2\x86\x93";      // "↓"
inline constexpr const char* kReleaseText = "  \xE2\x86\x91";  // "  ↑"

struct MacroAction {
  uint32_t delay = 0;      // ms
  uint16_t code = 0;       // key code
  uint16_t direction = 0;  // 0 press, 1 release, anything else counts as press
  bool IsPress() const { return direction != kRelease; }
  bool operator==(const MacroAction&) const = default;
};

struct MacroRecord {
  std::array<char16_t, kMacroNameUnits> name{};  // NUL-terminated
  uint8_t repeat = 0;
  uint8_t reserved501 = 0;
  uint16_t newFlag = 0;
  uint16_t playMode = 0;  // 0 once, 1 repeat, 2 until pressed again; never sent
  uint16_t id = 0;
  uint16_t actionCount = 0;
  uint16_t reserved510 = 0;
  std::array<MacroAction, kMaxMacroActions> actions{};

  // The name up to its terminator (all 250 units when there is none).
  std::u16string Name() const;
  // Sets the name, cut to 249 units, and zeroes the rest of the field.
  void SetName(std::u16string_view text);
  // The used actions: the first min(actionCount, 2000).
  std::span<const MacroAction> UsedActions() const;
  bool operator==(const MacroRecord&) const = default;
};

using MacroList = std::vector<MacroRecord>;

// A new record: name, repeat count 1, new-macro flag 1, the id, no actions.
MacroRecord NewMacroRecord(std::u16string_view name, uint16_t id);

void WriteMacroRecord(const MacroRecord& record, std::span<uint8_t, kMacroRecordSize> out);
MacroRecord ReadMacroRecord(std::span<const uint8_t, kMacroRecordSize> in);

// A delay as the editor stores it: at most 40000 ms, rounded down to 10 ms.
uint32_t RoundMacroDelay(uint32_t ms);

// Sizes of the macro area for a list: with names (S1) and without (S0).
struct MacroAreaSizes {
  std::size_t full = 0;
  std::size_t compact = 0;
};
MacroAreaSizes SizeMacroArea(const MacroList& macros);

// Packs the list in list order, with or without names. Empty when the area would not fit the
// 16-bit size and offset fields (no keyboard holds that much).
std::vector<uint8_t> PackMacroArea(const MacroList& macros, bool withNames);

// One packed action (the 4 bytes) and its reverse.
std::array<uint8_t, 4> PackAction(const MacroAction& action);
MacroAction UnpackAction(std::span<const uint8_t, 4> bytes);

enum class UnpackStatus {
  kComplete,     // every entry the header counts was unpacked
  kNoSignature,  // not a macro area: read as no macros
  kTruncated,    // an entry or the offset table lay outside the bytes: the entries before it kept
  kTooMany,      // the header counts more than 100 macros: the first 100 kept
};

struct UnpackResult {
  MacroList macros;
  UnpackStatus status = UnpackStatus::kComplete;
  std::size_t stoppedAt = 0;  // offset of the first byte not used or not trusted
};

// Unpacks a macro area read from the keyboard. Records get id position + 1, play mode 0, the
// entry's repeat count and actions; unnamed entries get "MACRO_NEW_PREFIX" + position.
UnpackResult UnpackMacroArea(std::span<const uint8_t> area, const TextSource& text);

// Lookups on a list.
// 0-based position of `id`; 0 when absent.
int MacroPosition(const MacroList& macros, uint16_t id);
// Id at a position; 0 when out of range.
uint16_t MacroIdAt(const MacroList& macros, int position);
// The macro's name (UTF-8); the "MACRO_DEFAULT_NAME" text for id 0, when `wantDefault`, or
// when no macro has the id.
std::string MacroNameForId(const TextSource& text, const MacroList& macros, uint16_t id,
                           bool wantDefault = false);

}  // namespace korvel
