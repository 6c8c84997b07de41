// The keys as the lighting sees them: each key button of the keyboard map with its control id,
// its slot in the per-key colour memory (matrix position) and its place in the fixed key list.
//
// The matrix is 6 rows of 21 positions, position = row x 21 + column, so the colour memory
// mirrors the physical layout: row 0 holds Esc (0), F1-F12 (1-12) and Print/Scroll/Pause
// (14-16), row 5 the bottom row with Fn at 110 and the nine G keys sharing 125. Positions
// that no key uses stay in the table (they are sent like any other) but nothing paints them.
//
// Key names are those of config/keys.h (canonical "Left Shift", "Num Enter" and aliases such as
// "LShift", "KpEnter"), plus the lighting's own "Fn"; all nine G keys ("GKeys", "G1".."G9",
// "G3A") name position 125. The short names below are accepted as well.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvel {

inline constexpr int kMatrixColumns = 21;
inline constexpr int kMatrixRows = 6;
inline constexpr int kListKeyCount = 105;  // the fixed key list: list positions 0..104
inline constexpr int kFnMatrix = 110;
inline constexpr int kGKeyMatrix = 125;
inline constexpr int kFnControlId = 1174;

struct LightingKey {
  uint16_t controlId;
  uint16_t code;     // key code (config/keys.h)
  const char* name;  // command-line name
  uint8_t matrix;    // 0..125
  uint8_t listPos;   // 0..104
};

// The 105 keys of the fixed key list, indexed by list position.
const std::array<LightingKey, kListKeyCount>& ListKeys();

// Matrix position of a key button (the 105 keys, Fn 1174, the G keys 1000-1004 and
// 1140-1143); -1 for any other id.
int MatrixOfControl(int controlId);

// List position of a key button (0..104), -1 when it is not one of the 105 keys.
int ListPosOfControl(int controlId);

// Matrix position of a command-line key name (case-insensitive, ours or a key id of
// config/keys.h), -1 when unknown.
int MatrixOfKeyName(std::string_view name);

}  // namespace korvel
