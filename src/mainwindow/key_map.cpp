/*
 * Keeps one constant table of the keys in control-id order and answers questions about it by id or
 * by list position. Id lookups use a binary search, while list positions go through a second table
 * built from the first at compile time. G keys and Fn are not in the key table and are handled by
 * constants and arithmetic. ResolveKeyTarget and MatrixPosition bring these groups together, one
 * for editing and one for colour painting. The tables are read-only, so the functions can be
 * called in any order.
 */
#include "mainwindow/key_map.h"

#include <algorithm>
#include <cstdio>

namespace korvel {

namespace {

// id, label, key code, key-table row, matrix position, list position.
constexpr KeyIdentity kKeys[kKeyCount] = {
    {1010, "F1", 0x03B, 0x3B, 1, 52},         {1011, "F2", 0x03C, 0x3C, 2, 53},
    {1012, "F3", 0x03D, 0x3D, 3, 54},         {1013, "F4", 0x03E, 0x3E, 4, 55},
    {1014, "F5", 0x03F, 0x3F, 5, 56},         {1015, "F6", 0x040, 0x40, 6, 57},
    {1022, "Esc", 0x001, 0x01, 0, 37},        {1023, "F7", 0x041, 0x41, 7, 58},
    {1024, "F8", 0x042, 0x42, 8, 59},         {1025, "F9", 0x043, 0x43, 9, 60},
    {1026, "F10", 0x044, 0x44, 10, 61},       {1027, "F11", 0x057, 0x57, 11, 62},
    {1028, "F12", 0x058, 0x58, 12, 63},       {1029, "`~", 0x029, 0x29, 21, 48},
    {1030, "1!", 0x002, 0x02, 22, 26},        {1031, "2@", 0x003, 0x03, 23, 27},
    {1032, "3#", 0x004, 0x04, 24, 28},        {1033, "4$", 0x005, 0x05, 25, 29},
    {1034, "5%", 0x006, 0x06, 26, 30},        {1035, "6^", 0x007, 0x07, 27, 31},
    {1036, "7&", 0x008, 0x08, 28, 32},        {1037, "8*", 0x009, 0x09, 29, 33},
    {1038, "9(", 0x00A, 0x0A, 30, 34},        {1039, "0)", 0x00B, 0x0B, 31, 35},
    {1040, "-_", 0x00C, 0x0C, 32, 41},        {1041, "=+", 0x00D, 0x0D, 33, 42},
    {1042, "\\|", 0x02B, 0x2B, 55, 45},       {1043, "<--", 0x00E, 0x0E, 34, 38},
    {1044, "Q", 0x010, 0x10, 43, 16},         {1045, "W", 0x011, 0x11, 44, 22},
    {1046, "E", 0x012, 0x12, 45, 4},          {1047, "R", 0x013, 0x13, 46, 17},
    {1048, "T", 0x014, 0x14, 47, 19},         {1049, "Y", 0x015, 0x15, 48, 24},
    {1050, "U", 0x016, 0x16, 49, 20},         {1051, "I", 0x017, 0x17, 50, 8},
    {1052, "O", 0x018, 0x18, 51, 14},         {1053, "P", 0x019, 0x19, 52, 15},
    {1054, "[{", 0x01A, 0x1A, 53, 43},        {1055, "]}", 0x01B, 0x1B, 54, 44},
    {1056, "Tab", 0x00F, 0x0F, 42, 39},       {1058, "A", 0x01E, 0x1E, 64, 0},
    {1059, "S", 0x01F, 0x1F, 65, 18},         {1060, "D", 0x020, 0x20, 66, 3},
    {1061, "F", 0x021, 0x21, 67, 5},          {1062, "G", 0x022, 0x22, 68, 6},
    {1063, "H", 0x023, 0x23, 69, 7},          {1064, "J", 0x024, 0x24, 70, 9},
    {1065, "K", 0x025, 0x25, 71, 10},         {1066, "L", 0x026, 0x26, 72, 11},
    {1067, ";:", 0x027, 0x27, 73, 46},        {1068, "'\"", 0x028, 0x28, 74, 47},
    {1069, "CapsLock", 0x03A, 0x3A, 63, 77},  {1070, "Enter", 0x01C, 0x1C, 76, 36},
    {1071, "Z", 0x02C, 0x2C, 86, 25},         {1072, "X", 0x02D, 0x2D, 87, 23},
    {1073, "C", 0x02E, 0x2E, 88, 2},          {1074, "V", 0x02F, 0x2F, 89, 21},
    {1075, "B", 0x030, 0x30, 90, 1},          {1076, "N", 0x031, 0x31, 91, 13},
    {1077, "M", 0x032, 0x32, 92, 12},         {1078, ",<", 0x033, 0x33, 93, 49},
    {1079, ".>", 0x034, 0x34, 94, 50},        {1080, "/?", 0x035, 0x35, 95, 51},
    {1081, "Shift", 0x036, 0x36, 97, 82},     {1082, "Shift", 0x02A, 0x2A, 84, 81},
    {1083, "Ctrl", 0x01D, 0x1D, 105, 79},     {1084, "Win", 0x15B, 0xDB, 106, 85},
    {1085, "Alt", 0x038, 0x38, 107, 83},      {1086, "Alt", 0x138, 0xB8, 109, 84},
    {1087, "Win", 0x15C, 0xDC, 116, 86},      {1088, "App", 0x15D, 0xDD, 111, 78},
    {1089, "Ctrl", 0x11D, 0x9D, 113, 80},     {1090, "Space", 0x039, 0x39, 108, 40},
    {1091, "Print", 0x137, 0xB7, 14, 64},     {1092, "Scroll", 0x046, 0x46, 15, 76},
    {1093, "Pause", 0x045, 0x45, 16, 65},     {1094, "Insert", 0x152, 0xD2, 35, 66},
    {1095, "Home", 0x147, 0xC7, 36, 68},      {1096, "Page Up", 0x149, 0xC9, 37, 70},
    {1097, "Delete", 0x153, 0xD3, 56, 67},    {1098, "End", 0x14F, 0xCF, 57, 69},
    {1099, "Page Down", 0x151, 0xD1, 58, 71}, {1100, "←", 0x14B, 0xCB, 119, 74},
    {1101, "↓", 0x150, 0xD0, 120, 73},        {1102, "→", 0x14D, 0xCD, 121, 75},
    {1103, "↑", 0x148, 0xC8, 99, 72},         {1104, "Num", 0x145, 0xC5, 38, 97},
    {1105, "/", 0x135, 0xB5, 39, 100},        {1106, "*", 0x037, 0x37, 40, 101},
    {1107, "-", 0x04A, 0x4A, 41, 102},        {1108, "7H", 0x047, 0x47, 59, 93},
    {1109, "8↑", 0x048, 0x48, 60, 94},        {1110, "9U", 0x049, 0x49, 61, 95},
    {1111, "+", 0x04E, 0x4E, 62, 103},        {1112, "4←", 0x04B, 0x4B, 80, 90},
    {1113, "5", 0x04C, 0x4C, 81, 91},         {1114, "6→", 0x04D, 0x4D, 82, 92},
    {1115, "1E", 0x04F, 0x4F, 101, 87},       {1116, "2↓", 0x050, 0x50, 102, 88},
    {1117, "3D", 0x051, 0x51, 103, 89},       {1118, "Enter", 0x11C, 0x9C, 104, 98},
    {1119, ".D", 0x053, 0x53, 124, 99},       {1120, "0", 0x052, 0x52, 123, 96},
    {1199, "K45", 0x056, 0x56, 85, 104},
};

// List position -> index into kKeys.
constexpr std::array<int, kKeyCount> kByListPosition = [] {
  // Inverts the listPosition column: A has list position 0 and index 41, so order[0] becomes 41.
  // The positions must be a permutation of 0 to 104; with a duplicate the later key would win and
  // the position left out would stay 0, which is F1.
  std::array<int, kKeyCount> order{};
  for (int i = 0; i < kKeyCount; ++i)
    order[kKeys[i].listPosition] = i;
  return order;
}();

}  // namespace

std::span<const KeyIdentity> KeyList() {
  return kKeys;
}

const KeyIdentity* KeyByControlId(int controlId) {
  // Needs kKeys sorted by controlId. The search stops at the first id not below the one asked for,
  // so a gap such as 1057 lands on 1058 and the equality test below turns it into null.
  const auto it =
      std::lower_bound(std::begin(kKeys), std::end(kKeys), controlId,
                       [](const KeyIdentity& key, int id) { return key.controlId < id; });
  return it != std::end(kKeys) && it->controlId == controlId ? &*it : nullptr;
}

const KeyIdentity* KeyByListPosition(int listPosition) {
  if (listPosition < 0 || listPosition >= kKeyCount) return nullptr;
  return &kKeys[kByListPosition[listPosition]];
}

int KeyTableRow(uint16_t code) {
  if (code < 0x100) return code;
  // Right Ctrl, 0x11D, gives 0x19D and so row 0x9D, apart from left Ctrl at 0x1D. Codes from 0x180
  // up would wrap to rows below 0x80, but the highest in the table is 0x15D.
  if (code < 0x200) return (code + 0x80) % 256;
  return -1;
}

std::string KeySkinName(int row) {
  // An int prints as at most eight hex digits, so 16 bytes hold any row, even -1; row 0x1C gives
  // "KEY_01C".
  char buf[16];
  std::snprintf(buf, sizeof buf, "KEY_%03X", row);
  return buf;
}

int GKeyPosition(int controlId) {
  for (int i = 0; i < kGKeyButtons; ++i)
    if (kGKeyIds[i] == controlId) return i;
  return -1;
}

int GKeyRow(int position, int bank) {
  // The position is not checked: 0 to 8 fill rows 256-264 in bank A and 265-273 in bank B, and a 9
  // in bank A would already be G1 of bank B. Any bank but 0 counts as B.
  return (bank == 0 ? kGKeyRowBankA : kGKeyRowBankB) + position;
}

std::optional<KeyTarget> ResolveKeyTarget(int controlId, int bank) {
  if (const int g = GKeyPosition(controlId); g >= 0)
    return KeyTarget{GKeyRow(g, bank), true, controlId == kMacroEditorKey};
  // The row is computed from the code, not read from the table's row column, so the two must agree
  // when a key is added.
  if (const KeyIdentity* key = KeyByControlId(controlId))
    return KeyTarget{KeyTableRow(key->code), false, false};
  return std::nullopt;
}

// Unlike ResolveKeyTarget this knows Fn and needs no bank, since a G key has the same matrix
// position in both.
int MatrixPosition(int controlId) {
  if (GKeyPosition(controlId) >= 0) return kGKeyMatrix;
  if (controlId == kFnId) return kFnMatrix;
  if (const KeyIdentity* key = KeyByControlId(controlId)) return key->matrix;
  return -1;
}

}  // namespace korvel
