// The identities of the main window's keyboard buttons.
//
// Every keyboard-key button has a control id, a label, a key code (the set-1 make code, plus
// 0x100 for keys sent with the E0 prefix), a key-table row (the code below 0x100; for E0 keys
// (code + 0x80) mod 256, so they land in rows 0x80-0xFF), a matrix position 0-125 (its entry
// in the keyboard's key table and its slot in the per-key colour memory) and a list position
// 0-104 (the order in which the view walks the keys). The row names the key's skin entry
// "KEY_%03X" and its function record.
//
// The nine G keys (G1-G5 = 1000-1004, G6-G9 = 1140-1143) edit rows 256 + n in bank A and
// 265 + n in bank B and share matrix position 125. Fn (1174) has matrix position 110 and no
// row: it only takes part in colour painting. D1-D6 (1016-1021) have no identity at all.
//
// Plain data, no Qt: the view, the editors and the tests share it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace korvel {

struct KeyIdentity {
  int controlId;
  const char* label;
  uint16_t code;
  int row;
  int matrix;
  int listPosition;
};

inline constexpr int kKeyCount = 105;
inline constexpr int kGKeyButtons = 9;
inline constexpr std::array<int, kGKeyButtons> kGKeyIds = {1000, 1001, 1002, 1003, 1004,
                                                           1140, 1141, 1142, 1143};
inline constexpr int kGKeyMatrix = 125;
inline constexpr int kGKeyRowBankA = 256;
inline constexpr int kGKeyRowBankB = 265;
inline constexpr int kFnId = 1174;
inline constexpr int kFnMatrix = 110;
inline constexpr std::array<int, 6> kDKeyIds = {1016, 1017, 1018, 1019, 1020, 1021};
inline constexpr std::array<int, 4> kF1ToF4Ids = {1010, 1011, 1012, 1013};
inline constexpr int kF5Id = 1014;
inline constexpr int kMacroEditorKey = 1143;  // G9: the macro editor opens the dialog for it

// The 105 keys in control-id order.
std::span<const KeyIdentity> KeyList();
// Null for an id that is not one of the 105 keys.
const KeyIdentity* KeyByControlId(int controlId);
// The key at a list position, null when out of range.
const KeyIdentity* KeyByListPosition(int listPosition);

// The key-table row of a key code: the code below 0x100, (code + 0x80) mod 256 for
// 0x100-0x1FF; -1 for anything else.
int KeyTableRow(uint16_t code);
// "KEY_%03X" of a row.
std::string KeySkinName(int row);

// 0-8 for a G key id, -1 otherwise.
int GKeyPosition(int controlId);
// The function row of G key `position` (0-8) in `bank` (0 = A, 1 = B).
int GKeyRow(int position, int bank);

// What a click on a keyboard button edits.
struct KeyTarget {
  int row;            // the function record's row
  bool gKey;          // a G key (row in 256..273)
  bool macroEditing;  // G9: the dialog opens on its macro page
};
// The record a button edits in the given bank; nothing for Fn, D1-D6 and any other id.
std::optional<KeyTarget> ResolveKeyTarget(int controlId, int bank);

// The matrix position a button paints (keys, G keys, Fn); -1 for others.
int MatrixPosition(int controlId);

}  // namespace korvel
