#include "config/lighting_keys.h"

#include <algorithm>
#include <cctype>

namespace korvel {

namespace {

constexpr std::array<LightingKey, kListKeyCount> kListKeys = {{
    {1058, "A", 64, 0},
    {1075, "B", 90, 1},
    {1073, "C", 88, 2},
    {1060, "D", 66, 3},
    {1046, "E", 45, 4},
    {1061, "F", 67, 5},
    {1062, "G", 68, 6},
    {1063, "H", 69, 7},
    {1051, "I", 50, 8},
    {1064, "J", 70, 9},
    {1065, "K", 71, 10},
    {1066, "L", 72, 11},
    {1077, "M", 92, 12},
    {1076, "N", 91, 13},
    {1052, "O", 51, 14},
    {1053, "P", 52, 15},
    {1044, "Q", 43, 16},
    {1047, "R", 46, 17},
    {1059, "S", 65, 18},
    {1048, "T", 47, 19},
    {1050, "U", 49, 20},
    {1074, "V", 89, 21},
    {1045, "W", 44, 22},
    {1072, "X", 87, 23},
    {1049, "Y", 48, 24},
    {1071, "Z", 86, 25},
    {1030, "1", 22, 26},
    {1031, "2", 23, 27},
    {1032, "3", 24, 28},
    {1033, "4", 25, 29},
    {1034, "5", 26, 30},
    {1035, "6", 27, 31},
    {1036, "7", 28, 32},
    {1037, "8", 29, 33},
    {1038, "9", 30, 34},
    {1039, "0", 31, 35},
    {1070, "Enter", 76, 36},
    {1022, "Esc", 0, 37},
    {1043, "Backspace", 34, 38},
    {1056, "Tab", 42, 39},
    {1090, "Space", 108, 40},
    {1040, "Minus", 32, 41},
    {1041, "Equal", 33, 42},
    {1054, "LBracket", 53, 43},
    {1055, "RBracket", 54, 44},
    {1042, "Backslash", 55, 45},
    {1067, "Semicolon", 73, 46},
    {1068, "Quote", 74, 47},
    {1029, "Grave", 21, 48},
    {1078, "Comma", 93, 49},
    {1079, "Period", 94, 50},
    {1080, "Slash", 95, 51},
    {1010, "F1", 1, 52},
    {1011, "F2", 2, 53},
    {1012, "F3", 3, 54},
    {1013, "F4", 4, 55},
    {1014, "F5", 5, 56},
    {1015, "F6", 6, 57},
    {1023, "F7", 7, 58},
    {1024, "F8", 8, 59},
    {1025, "F9", 9, 60},
    {1026, "F10", 10, 61},
    {1027, "F11", 11, 62},
    {1028, "F12", 12, 63},
    {1091, "PrintScreen", 14, 64},
    {1093, "Pause", 16, 65},
    {1094, "Insert", 35, 66},
    {1097, "Delete", 56, 67},
    {1095, "Home", 36, 68},
    {1098, "End", 57, 69},
    {1096, "PageUp", 37, 70},
    {1099, "PageDown", 58, 71},
    {1103, "Up", 99, 72},
    {1101, "Down", 120, 73},
    {1100, "Left", 119, 74},
    {1102, "Right", 121, 75},
    {1092, "ScrollLock", 15, 76},
    {1069, "CapsLock", 63, 77},
    {1088, "App", 111, 78},
    {1083, "LCtrl", 105, 79},
    {1089, "RCtrl", 113, 80},
    {1082, "LShift", 84, 81},
    {1081, "RShift", 97, 82},
    {1085, "LAlt", 107, 83},
    {1086, "RAlt", 109, 84},
    {1084, "LWin", 106, 85},
    {1087, "RWin", 116, 86},
    {1115, "Kp1", 101, 87},
    {1116, "Kp2", 102, 88},
    {1117, "Kp3", 103, 89},
    {1112, "Kp4", 80, 90},
    {1113, "Kp5", 81, 91},
    {1114, "Kp6", 82, 92},
    {1108, "Kp7", 59, 93},
    {1109, "Kp8", 60, 94},
    {1110, "Kp9", 61, 95},
    {1120, "Kp0", 123, 96},
    {1104, "NumLock", 38, 97},
    {1118, "KpEnter", 104, 98},
    {1119, "KpDot", 124, 99},
    {1105, "KpSlash", 39, 100},
    {1106, "KpStar", 40, 101},
    {1107, "KpMinus", 41, 102},
    {1111, "KpPlus", 62, 103},
    {1199, "K45", 85, 104},
}};

// The G keys: G1-G5 are 1000-1004, G6-G9 1140-1143; all light as one (position 125).
bool IsGKeyControl(int id) {
  return (id >= 1000 && id <= 1004) || (id >= 1140 && id <= 1143);
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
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

int ListPosOfControl(int controlId) {
  for (const LightingKey& key : kListKeys) {
    if (key.controlId == controlId) return key.listPos;
  }
  return -1;
}

int MatrixOfKeyName(std::string_view name) {
  for (const LightingKey& key : kListKeys) {
    if (SameName(name, key.name)) return key.matrix;
  }
  if (SameName(name, "Fn")) return kFnMatrix;
  if (SameName(name, "GKeys")) return kGKeyMatrix;
  if (name.size() == 2 && (name[0] == 'G' || name[0] == 'g') && name[1] >= '1' && name[1] <= '9') {
    return kGKeyMatrix;
  }
  return -1;
}

std::string KeyNameList() {
  std::string list;
  for (const LightingKey& key : kListKeys) {
    list += key.name;
    list += ' ';
  }
  return list + "Fn GKeys G1..G9";
}

}  // namespace korvel
