/*
 * Maps each key button of the keyboard map to its slot in the colour memory and its place in the
 * fixed key list. One constant table holds the 105 listed keys, and the lookups scan it by control
 * id, key code or short name, giving -1 when nothing fits. Fn and the G keys have no row there, so
 * the two matrix lookups deal with them before scanning, while the list-position lookup does not
 * know them. Nothing here changes state, so the calls need no order.
 */
#include "config/lighting_keys.h"

#include <algorithm>
#include <cctype>

#include "config/keys.h"

namespace korvel {

namespace {

// Rows stand in list-position order, so the last field equals the row's own index; `ListKeys`
// promises this to its callers. Control ids and key codes must stay unique, because the scans stop
// at the first match. The fourth field is row x 21 + column: "A" is 64 = 3 x 21 + 1, the second
// place of row 3.
constexpr std::array<LightingKey, kListKeyCount> kListKeys = {{
    {1058, 0x01E, "A", 64, 0},
    {1075, 0x030, "B", 90, 1},
    {1073, 0x02E, "C", 88, 2},
    {1060, 0x020, "D", 66, 3},
    {1046, 0x012, "E", 45, 4},
    {1061, 0x021, "F", 67, 5},
    {1062, 0x022, "G", 68, 6},
    {1063, 0x023, "H", 69, 7},
    {1051, 0x017, "I", 50, 8},
    {1064, 0x024, "J", 70, 9},
    {1065, 0x025, "K", 71, 10},
    {1066, 0x026, "L", 72, 11},
    {1077, 0x032, "M", 92, 12},
    {1076, 0x031, "N", 91, 13},
    {1052, 0x018, "O", 51, 14},
    {1053, 0x019, "P", 52, 15},
    {1044, 0x010, "Q", 43, 16},
    {1047, 0x013, "R", 46, 17},
    {1059, 0x01F, "S", 65, 18},
    {1048, 0x014, "T", 47, 19},
    {1050, 0x016, "U", 49, 20},
    {1074, 0x02F, "V", 89, 21},
    {1045, 0x011, "W", 44, 22},
    {1072, 0x02D, "X", 87, 23},
    {1049, 0x015, "Y", 48, 24},
    {1071, 0x02C, "Z", 86, 25},
    {1030, 0x002, "1", 22, 26},
    {1031, 0x003, "2", 23, 27},
    {1032, 0x004, "3", 24, 28},
    {1033, 0x005, "4", 25, 29},
    {1034, 0x006, "5", 26, 30},
    {1035, 0x007, "6", 27, 31},
    {1036, 0x008, "7", 28, 32},
    {1037, 0x009, "8", 29, 33},
    {1038, 0x00A, "9", 30, 34},
    {1039, 0x00B, "0", 31, 35},
    {1070, 0x01C, "Enter", 76, 36},
    {1022, 0x001, "Esc", 0, 37},
    {1043, 0x00E, "Backspace", 34, 38},
    {1056, 0x00F, "Tab", 42, 39},
    {1090, 0x039, "Space", 108, 40},
    {1040, 0x00C, "Minus", 32, 41},
    {1041, 0x00D, "Equal", 33, 42},
    {1054, 0x01A, "LBracket", 53, 43},
    {1055, 0x01B, "RBracket", 54, 44},
    {1042, 0x02B, "Backslash", 55, 45},
    {1067, 0x027, "Semicolon", 73, 46},
    {1068, 0x028, "Quote", 74, 47},
    {1029, 0x029, "Grave", 21, 48},
    {1078, 0x033, "Comma", 93, 49},
    {1079, 0x034, "Period", 94, 50},
    {1080, 0x035, "Slash", 95, 51},
    {1010, 0x03B, "F1", 1, 52},
    {1011, 0x03C, "F2", 2, 53},
    {1012, 0x03D, "F3", 3, 54},
    {1013, 0x03E, "F4", 4, 55},
    {1014, 0x03F, "F5", 5, 56},
    {1015, 0x040, "F6", 6, 57},
    {1023, 0x041, "F7", 7, 58},
    {1024, 0x042, "F8", 8, 59},
    {1025, 0x043, "F9", 9, 60},
    {1026, 0x044, "F10", 10, 61},
    {1027, 0x057, "F11", 11, 62},
    {1028, 0x058, "F12", 12, 63},
    {1091, 0x137, "PrintScreen", 14, 64},
    {1093, 0x045, "Pause", 16, 65},
    {1094, 0x152, "Insert", 35, 66},
    {1097, 0x153, "Delete", 56, 67},
    {1095, 0x147, "Home", 36, 68},
    {1098, 0x14F, "End", 57, 69},
    {1096, 0x149, "PageUp", 37, 70},
    {1099, 0x151, "PageDown", 58, 71},
    {1103, 0x148, "Up", 99, 72},
    {1101, 0x150, "Down", 120, 73},
    {1100, 0x14B, "Left", 119, 74},
    {1102, 0x14D, "Right", 121, 75},
    {1092, 0x046, "ScrollLock", 15, 76},
    {1069, 0x03A, "CapsLock", 63, 77},
    {1088, 0x15D, "App", 111, 78},
    {1083, 0x01D, "LCtrl", 105, 79},
    {1089, 0x11D, "RCtrl", 113, 80},
    {1082, 0x02A, "LShift", 84, 81},
    {1081, 0x036, "RShift", 97, 82},
    {1085, 0x038, "LAlt", 107, 83},
    {1086, 0x138, "RAlt", 109, 84},
    {1084, 0x15B, "LWin", 106, 85},
    {1087, 0x15C, "RWin", 116, 86},
    {1115, 0x04F, "Kp1", 101, 87},
    {1116, 0x050, "Kp2", 102, 88},
    {1117, 0x051, "Kp3", 103, 89},
    {1112, 0x04B, "Kp4", 80, 90},
    {1113, 0x04C, "Kp5", 81, 91},
    {1114, 0x04D, "Kp6", 82, 92},
    {1108, 0x047, "Kp7", 59, 93},
    {1109, 0x048, "Kp8", 60, 94},
    {1110, 0x049, "Kp9", 61, 95},
    {1120, 0x052, "Kp0", 123, 96},
    {1104, 0x145, "NumLock", 38, 97},
    {1118, 0x11C, "KpEnter", 104, 98},
    {1119, 0x053, "KpDot", 124, 99},
    {1105, 0x135, "KpSlash", 39, 100},
    {1106, 0x037, "KpStar", 40, 101},
    {1107, 0x04A, "KpMinus", 41, 102},
    {1111, 0x04E, "KpPlus", 62, 103},
    {1199, 0x056, "K45", 85, 104},
}};

// The G keys: G1-G5 are 1000-1004, G6-G9 1140-1143; all light as one (position 125).
bool IsGKeyControl(int id) {
  return (id >= 1000 && id <= 1004) || (id >= 1140 && id <= 1143);
}

// Ignores case but not spaces or underscores, so "kp1" equals "Kp1" and "Kp 1" does not.
bool SameName(std::string_view a, std::string_view b) {
  // The sizes must be compared first: this form of `std::equal` reads as many characters from `b`
  // as `a` has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // `std::tolower` is undefined for negative values other than EOF, which a plain `char`
           // can hold for non-ASCII input, hence the casts.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

const std::array<LightingKey, kListKeyCount>& ListKeys() {
  return kListKeys;
}

int MatrixOfControl(int controlId) {
  if (controlId == kFnControlId) return kFnMatrix;
  if (IsGKeyControl(controlId)) return kGKeyMatrix;
  for (const LightingKey& key : kListKeys) {
    if (key.controlId == controlId) return key.matrix;
  }
  return -1;
}

// Fn and the G keys give -1 here although `MatrixOfControl` has a position for them, so a -1 does
// not mean that the button has no light.
int ListPosOfControl(int controlId) {
  for (const LightingKey& key : kListKeys) {
    if (key.controlId == controlId) return key.listPos;
  }
  return -1;
}

int MatrixOfKeyName(std::string_view name) {
  // The lighting's own names (Fn and the G keys, which all light as one) first, then the key
  // vocabulary of config/keys.h.
  if (SameName(name, "Fn")) return kFnMatrix;
  if (SameName(name, "GKeys")) return kGKeyMatrix;
  // Takes the bankless forms "G1" to "G9" only; "G0" and "G10" fail this test and go on to the
  // lookups below.
  if (name.size() == 2 && (name[0] == 'G' || name[0] == 'g') && name[1] >= '1' && name[1] <= '9') {
    return kGKeyMatrix;
  }
  if (const auto code = CodeOfKeyId(name)) {
    // Names with a bank arrive here as codes: "G3A" is 0x202, inside 0x200..0x211, and so lights
    // position 125 like the others.
    if (*code >= kFirstGKeyCode && *code < kFirstGKeyCode + kGKeyCount) return kGKeyMatrix;
    // A code without a row, such as a mouse button, does not end the search; it goes on to the
    // short names.
    for (const LightingKey& key : kListKeys) {
      if (key.code == *code) return key.matrix;
    }
  }
  // The short names of the key list, for what CodeOfKeyId does not know.
  for (const LightingKey& key : kListKeys) {
    if (SameName(name, key.name)) return key.matrix;
  }
  return -1;
}

}  // namespace korvel
