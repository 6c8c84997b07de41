/*
 * Describes the keys the program knows and translates between key codes, table rows, virtual keys,
 * key indexes, device usages, three-byte device entries and names. Constant lists are merged once,
 * on first use, into one table addressed by row, and the code lookups go through RowOfCode and
 * DescriptionOf into it. The reverse lookups scan that table in ascending row order and take the
 * first match, so where two keys share a value the lower row wins, unless a special case comes
 * first. Names are resolved from text by CodeOfKeyId, which tries a hex number, the KeyId names,
 * the aliases and the keypad digits in that order. Nothing here changes after the table is built.
 */
#include "config/keys.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

#include "localization/text_format.h"

namespace korvel {

namespace {

// A key of the standard rows, in key-index (list) order.
struct StandardKey {
  // Scan code in the low byte; 0x100 tells apart keys that share it, such as Enter 0x1C and Num
  // Enter 0x11C.
  uint16_t code;
  // Windows virtual key. For keypad digits this is the Num Lock value, for example 0x67 for Num 7.
  uint8_t virtualKey;
  // Usage on the HID keyboard page. Pause and Break share 0x48, so a search by usage finds Pause,
  // which has the lower row.
  uint8_t usage;
  // Untranslated name. KeyId returns it and CodeOfKeyId matches it, so changing one changes which
  // typed names are understood.
  const char* name;
  // 0 = no second meaning, 1 = letter with its lower-case form, 2 = key with a shifted symbol, 3 =
  // keypad key with a second virtual key.
  uint8_t keyClass;
  uint8_t altVirtualKey;  // class 3 only
  // The second legend: "a" for A, "!" for 1, "Num Home" for Num 7; empty for class 0.
  const char* altName;
  // Key of the translated name in the "TEXT" section, used by KeyName and KeyIndexName.
  const char* languageKey;
};

// Key index = position in this list (0..105).
constexpr StandardKey kStandard[kListedKeys] = {
    {0x1E, 'A', 0x04, "A", 1, 0, "a", "IDS_KEYBOARD_A"},
    {0x30, 'B', 0x05, "B", 1, 0, "b", "IDS_KEYBOARD_B"},
    {0x2E, 'C', 0x06, "C", 1, 0, "c", "IDS_KEYBOARD_C"},
    {0x20, 'D', 0x07, "D", 1, 0, "d", "IDS_KEYBOARD_D"},
    {0x12, 'E', 0x08, "E", 1, 0, "e", "IDS_KEYBOARD_E"},
    {0x21, 'F', 0x09, "F", 1, 0, "f", "IDS_KEYBOARD_F"},
    {0x22, 'G', 0x0A, "G", 1, 0, "g", "IDS_KEYBOARD_G"},
    {0x23, 'H', 0x0B, "H", 1, 0, "h", "IDS_KEYBOARD_H"},
    {0x17, 'I', 0x0C, "I", 1, 0, "i", "IDS_KEYBOARD_I"},
    {0x24, 'J', 0x0D, "J", 1, 0, "j", "IDS_KEYBOARD_J"},
    {0x25, 'K', 0x0E, "K", 1, 0, "k", "IDS_KEYBOARD_K"},
    {0x26, 'L', 0x0F, "L", 1, 0, "l", "IDS_KEYBOARD_L"},
    {0x32, 'M', 0x10, "M", 1, 0, "m", "IDS_KEYBOARD_M"},
    {0x31, 'N', 0x11, "N", 1, 0, "n", "IDS_KEYBOARD_N"},
    {0x18, 'O', 0x12, "O", 1, 0, "o", "IDS_KEYBOARD_O"},
    {0x19, 'P', 0x13, "P", 1, 0, "p", "IDS_KEYBOARD_P"},
    {0x10, 'Q', 0x14, "Q", 1, 0, "q", "IDS_KEYBOARD_Q"},
    {0x13, 'R', 0x15, "R", 1, 0, "r", "IDS_KEYBOARD_R"},
    {0x1F, 'S', 0x16, "S", 1, 0, "s", "IDS_KEYBOARD_S"},
    {0x14, 'T', 0x17, "T", 1, 0, "t", "IDS_KEYBOARD_T"},
    {0x16, 'U', 0x18, "U", 1, 0, "u", "IDS_KEYBOARD_U"},
    {0x2F, 'V', 0x19, "V", 1, 0, "v", "IDS_KEYBOARD_V"},
    {0x11, 'W', 0x1A, "W", 1, 0, "w", "IDS_KEYBOARD_W"},
    {0x2D, 'X', 0x1B, "X", 1, 0, "x", "IDS_KEYBOARD_X"},
    {0x15, 'Y', 0x1C, "Y", 1, 0, "y", "IDS_KEYBOARD_Y"},
    {0x2C, 'Z', 0x1D, "Z", 1, 0, "z", "IDS_KEYBOARD_Z"},
    {0x02, '1', 0x1E, "1", 2, 0, "!", "IDS_KEYBOARD_1"},
    {0x03, '2', 0x1F, "2", 2, 0, "@", "IDS_KEYBOARD_2"},
    {0x04, '3', 0x20, "3", 2, 0, "#", "IDS_KEYBOARD_3"},
    {0x05, '4', 0x21, "4", 2, 0, "$", "IDS_KEYBOARD_4"},
    {0x06, '5', 0x22, "5", 2, 0, "%", "IDS_KEYBOARD_5"},
    {0x07, '6', 0x23, "6", 2, 0, "^", "IDS_KEYBOARD_6"},
    {0x08, '7', 0x24, "7", 2, 0, "&", "IDS_KEYBOARD_7"},
    {0x09, '8', 0x25, "8", 2, 0, "*", "IDS_KEYBOARD_8"},
    {0x0A, '9', 0x26, "9", 2, 0, "(", "IDS_KEYBOARD_9"},
    {0x0B, '0', 0x27, "0", 2, 0, ")", "IDS_KEYBOARD_0"},
    {0x1C, 0x0D, 0x28, "Enter", 0, 0, "", "IDS_KEYBOARD_ENTER"},
    {0x01, 0x1B, 0x29, "Esc", 0, 0, "", "IDS_KEYBOARD_ESC"},
    {0x0E, 0x08, 0x2A, "Backspace", 0, 0, "", "IDS_KEYBOARD_BS"},
    {0x0F, 0x09, 0x2B, "Tab", 0, 0, "", "IDS_KEYBOARD_TAB"},
    {0x39, 0x20, 0x2C, "Space", 0, 0, "", "IDS_KEYBOARD_SPACE"},
    {0x0C, 0xBD, 0x2D, "-", 2, 0, "_", "IDS_KEYBOARD_MINUS"},
    {0x0D, 0xBB, 0x2E, "=", 2, 0, "+", "IDS_KEYBOARD_EQU"},
    {0x1A, 0xDB, 0x2F, "[", 2, 0, "{", "IDS_KEYBOARD_SB1"},
    {0x1B, 0xDD, 0x30, "]", 2, 0, "}", "IDS_KEYBOARD_SB2"},
    {0x2B, 0xDC, 0x31, "\\", 2, 0, "|", "IDS_KEYBOARD_AV"},
    {0x27, 0xBA, 0x33, ";", 2, 0, ":", "IDS_KEYBOARD_SEM"},
    {0x28, 0xDE, 0x34, "'", 2, 0, "\"", "IDS_KEYBOARD_QUOT"},
    {0x29, 0xC0, 0x35, "`", 2, 0, "~", "IDS_KEYBOARD_AID1"},
    {0x33, 0xBC, 0x36, ",", 2, 0, "<", "IDS_KEYBOARD_COMMA"},
    {0x34, 0xBE, 0x37, ".", 2, 0, ">", "IDS_KEYBOARD_PER"},
    {0x35, 0xBF, 0x38, "/", 2, 0, "?", "IDS_KEYBOARD_VIR"},
    {0x3B, 0x70, 0x3A, "F1", 0, 0, "", "IDS_KEYBOARD_F1"},
    {0x3C, 0x71, 0x3B, "F2", 0, 0, "", "IDS_KEYBOARD_F2"},
    {0x3D, 0x72, 0x3C, "F3", 0, 0, "", "IDS_KEYBOARD_F3"},
    {0x3E, 0x73, 0x3D, "F4", 0, 0, "", "IDS_KEYBOARD_F4"},
    {0x3F, 0x74, 0x3E, "F5", 0, 0, "", "IDS_KEYBOARD_F5"},
    {0x40, 0x75, 0x3F, "F6", 0, 0, "", "IDS_KEYBOARD_F6"},
    {0x41, 0x76, 0x40, "F7", 0, 0, "", "IDS_KEYBOARD_F7"},
    {0x42, 0x77, 0x41, "F8", 0, 0, "", "IDS_KEYBOARD_F8"},
    {0x43, 0x78, 0x42, "F9", 0, 0, "", "IDS_KEYBOARD_F9"},
    {0x44, 0x79, 0x43, "F10", 0, 0, "", "IDS_KEYBOARD_F10"},
    {0x57, 0x7A, 0x44, "F11", 0, 0, "", "IDS_KEYBOARD_F11"},
    {0x58, 0x7B, 0x45, "F12", 0, 0, "", "IDS_KEYBOARD_F12"},
    {0x137, 0x2C, 0x46, "Print Screen", 0, 0, "", "IDS_KEYBOARD_PRINT"},
    {0x045, 0x13, 0x48, "Pause", 0, 0, "", "IDS_KEYBOARD_PAUSE"},
    {0x146, 0x03, 0x48, "Break", 0, 0, "", "IDS_KEYBOARD_BREAK"},
    {0x152, 0x2D, 0x49, "Insert", 0, 0, "", "IDS_KEYBOARD_INSERT"},
    {0x153, 0x2E, 0x4C, "Delete", 0, 0, "", "IDS_KEYBOARD_DELETE"},
    {0x147, 0x24, 0x4A, "Home", 0, 0, "", "IDS_KEYBOARD_HOME"},
    {0x14F, 0x23, 0x4D, "End", 0, 0, "", "IDS_KEYBOARD_END"},
    {0x149, 0x21, 0x4B, "Page Up", 0, 0, "", "IDS_KEYBOARD_PAGE_UP"},
    {0x151, 0x22, 0x4E, "Page Down", 0, 0, "", "IDS_KEYBOARD_PAGE_DOWN"},
    {0x148, 0x26, 0x52, "Up", 0, 0, "", "IDS_KEYBOARD_UP"},
    {0x150, 0x28, 0x51, "Down", 0, 0, "", "IDS_KEYBOARD_DOWN"},
    {0x14B, 0x25, 0x50, "Left", 0, 0, "", "IDS_KEYBOARD_LEFT"},
    {0x14D, 0x27, 0x4F, "Right", 0, 0, "", "IDS_KEYBOARD_RIGHT"},
    {0x046, 0x91, 0x47, "Scroll Lock", 0, 0, "", "IDS_KEYBOARD_SCROLL"},
    {0x03A, 0x14, 0x39, "Caps Lock", 0, 0, "", "IDS_KEYBOARD_CAPS"},
    {0x145, 0x90, 0x53, "Num Lock", 0, 0, "", "IDS_KEYBOARD_NUM"},
    {0x135, 0x6F, 0x54, "Num /", 0, 0, "", "IDS_KEYBOARD_S_VIR"},
    {0x037, 0x6A, 0x55, "Num *", 0, 0, "", "IDS_KEYBOARD_S_AST"},
    {0x04A, 0x6D, 0x56, "Num -", 0, 0, "", "IDS_KEYBOARD_S_MINUS"},
    {0x04E, 0x6B, 0x57, "Num +", 0, 0, "", "IDS_KEYBOARD_S_PLUS"},
    {0x11C, 0x0D, 0x58, "Num Enter", 0, 0, "", "IDS_KEYBOARD_S_ENTER"},
    {0x04F, 0x61, 0x59, "Num 1", 3, 0x23, "Num End", "IDS_KEYBOARD_S_1"},
    {0x050, 0x62, 0x5A, "Num 2", 3, 0x28, "Num Down", "IDS_KEYBOARD_S_2"},
    {0x051, 0x63, 0x5B, "Num 3", 3, 0x22, "Num PgDn", "IDS_KEYBOARD_S_3"},
    {0x04B, 0x64, 0x5C, "Num 4", 3, 0x25, "Num Left", "IDS_KEYBOARD_S_4"},
    {0x04C, 0x65, 0x5D, "Num 5", 3, 0x0C, "Num Clear", "IDS_KEYBOARD_S_5"},
    {0x04D, 0x66, 0x5E, "Num 6", 3, 0x27, "Num Right", "IDS_KEYBOARD_S_6"},
    {0x047, 0x67, 0x5F, "Num 7", 3, 0x24, "Num Home", "IDS_KEYBOARD_S_7"},
    {0x048, 0x68, 0x60, "Num 8", 3, 0x26, "Num Up", "IDS_KEYBOARD_S_8"},
    {0x049, 0x69, 0x61, "Num 9", 3, 0x21, "Num PgUp", "IDS_KEYBOARD_S_9"},
    {0x052, 0x60, 0x62, "Num 0", 3, 0x2D, "Num Ins", "IDS_KEYBOARD_S_0"},
    {0x053, 0x6E, 0x63, "Num .", 3, 0x2E, "Num Del", "IDS_KEYBOARD_S_DEL"},
    {0x056, 0xE2, 0x64, "K45", 0, 0, "", "IDS_KEYBOARD_K45"},
    {0x15D, 0x5D, 0x65, "App", 0, 0, "", "IDS_KEYBOARD_APP"},
    {0x01D, 0xA2, 0xE0, "Left Ctrl", 0, 0, "", "IDS_KEYBOARD_LCTRL"},
    {0x02A, 0xA0, 0xE1, "Left Shift", 0, 0, "", "IDS_KEYBOARD_LSHIFT"},
    {0x038, 0xA4, 0xE2, "Left Alt", 0, 0, "", "IDS_KEYBOARD_LALT"},
    {0x15B, 0x5B, 0xE3, "Left Win", 0, 0, "", "IDS_KEYBOARD_LWIN"},
    {0x11D, 0xA3, 0xE4, "Right Ctrl", 0, 0, "", "IDS_KEYBOARD_RCTRL"},
    {0x036, 0xA1, 0xE5, "Right Shift", 0, 0, "", "IDS_KEYBOARD_RSHIFT"},
    {0x138, 0xA5, 0xE6, "Right Alt", 0, 0, "", "IDS_KEYBOARD_RALT"},
    {0x15C, 0x5C, 0xE7, "Right Win", 0, 0, "", "IDS_KEYBOARD_RWIN"},
};

// Rows that are not keys of the standard keyboard.
struct ExtraRow {
  // Codes here stay below 0x80 or within 0x100..0x17F; outside these ranges RowOfCode would put
  // them on another code's row.
  uint16_t code;
  // Must differ from the list positions 0..105 and from the multimedia indexes 0x801B..0x802C,
  // because CodeOfKeyIndex returns the first row that matches.
  uint16_t keyIndex;
  // 0 means the key has no device usage, and DeviceUsageOf then answers kNone.
  uint8_t usage;
  // 0 means no virtual key. Values may repeat: Roma and KR both hold 0x15, and the search finds
  // Roma at the lower row.
  uint8_t virtualKey;
  const char* name;
  // May be empty, as for F13; KeyName then falls back to the unknown-key text.
  const char* languageKey;
};

// The order of these entries has no effect on lookups, since each one is placed by its code.
constexpr ExtraRow kExtra[] = {
    {0x054, 0x8012, 0x00, 0x2C, "Sys Req", "IDS_KEYBOARD_SYSREQ"},
    {0x064, 0x802D, 0x00, 0x7C, "F13", ""},
    {0x070, 0x8018, 0x88, 0x15, "Roma", "IDS_KEYBOARD_ROMA"},
    {0x071, 0x8019, 0x91, 0x19, "KL", "IDS_KEYBOARD_KL"},
    {0x072, 0x801A, 0x90, 0x15, "KR", "IDS_KEYBOARD_KR"},
    {0x073, 0x8014, 0x87, 0xC1, "K56", "IDS_KEYBOARD_K56"},
    {0x079, 0x8017, 0x8A, 0x1C, "Convert", "IDS_KEYBOARD_CHG"},
    {0x07B, 0x8016, 0x8B, 0x1D, "No Convert", "IDS_KEYBOARD_N_CHG"},
    {0x07D, 0x8013, 0x89, 0xDC, "K14", "IDS_KEYBOARD_K14"},
    {0x07E, 0x8015, 0x85, 0xC2, "K107", "IDS_KEYBOARD_K107"},
    {0x15E, 0x8001, 0x81, 0x00, "Power", "IDS_KEYBOARD_POWER"},
    {0x15F, 0x8002, 0x82, 0x5F, "Sleep", "IDS_KEYBOARD_SLEEP"},
    {0x163, 0x8003, 0x83, 0x00, "Wake", "IDS_KEYBOARD_WAKE"},
    {0x171, 107, 0xF1, 0x01, "Mouse Left", "IDS_KEYBOARD_MOU_LEFT"},
    {0x172, 108, 0xF2, 0x02, "Mouse Right", "IDS_KEYBOARD_MOU_RIGHT"},
    {0x173, 109, 0xF3, 0x04, "Mouse Middle", "IDS_KEYBOARD_MOU_MIDDLE"},
    {0x161, 110, 0xF4, 0x00, "Wheel Up", "IDS_KEYBOARD_ROLL_UP"},
    {0x162, 111, 0xF5, 0x00, "Wheel Down", "IDS_KEYBOARD_ROLL_DOWN"},
    {0x170, 0x8004, 0x00, 0x00, "Double Click", "IDS_KEYBOARD_MOU_DBCLICK"},
    {0x16E, 0x8005, 0x00, 0x00, "Pan Left", "IDS_KEYBOARD_MOU_PANLEFT"},
    {0x16F, 0x8006, 0x00, 0x00, "Pan Right", "IDS_KEYBOARD_MOU_PANRIGHT"},
    {0x174, 0x8007, 0xD2, 0x00, "Zoom Out", "IDS_KEYBOARD_FUNC_ZOOMOUT"},
    {0x175, 0x8008, 0xD3, 0x00, "Zoom In", "IDS_KEYBOARD_FUNC_ZOOMIN"},
    {0x17B, 0x800E, 0xD4, 0x00, "Word", "IDS_KEYBOARD_FUNC_WORD"},
    {0x17C, 0x800F, 0xD5, 0x00, "Excel", "IDS_KEYBOARD_FUNC_EXCEL"},
    {0x176, 0x8009, 0x00, 0x00, "Copy", "IDS_KEYBOARD_FUNC_COPY"},
    {0x177, 0x800A, 0x00, 0x00, "Cut", "IDS_KEYBOARD_FUNC_CUT"},
    {0x178, 0x800B, 0x00, 0x00, "Paste", "IDS_KEYBOARD_FUNC_PASTE"},
    {0x179, 0x800C, 0x00, 0x00, "Minimize", "IDS_KEYBOARD_FUNC_MINI"},
    {0x17A, 0x800D, 0x00, 0x00, "Maximize", "IDS_KEYBOARD_FUNC_MAXI"},
    {0x17D, 0x8010, 0x00, 0x00, "PowerPoint", "IDS_KEYBOARD_FUNC_POWERPOINT"},
    {0x17E, 0x8011, 0x00, 0x00, "Calendar", "IDS_KEYBOARD_FUNC_CALENDAR"},
};

// The position is the multimedia index, which also selects from kMediaNames and kMediaVirtualKeys,
// so the three lists must keep the same order. It is not the order of kConsumer: Volume Up is 6
// here and 0 there.
constexpr std::array<MediaKey, kMediaKeys> kMedia = {{
    {0x16D, 0x0183, "MEDIA_PALYER_1"},
    {0x122, 0x00CD, "MEDIA_PALY_PAUSE_2"},
    {0x124, 0x00B7, "MEDIA_STOP_PALY_3"},
    {0x110, 0x00B6, "MEDIA_PREV_TRACK_4"},
    {0x119, 0x00B5, "MEDIA_Next_TRACK_5"},
    {0x12E, 0x00EA, "MEDIA_V_LOW_6"},
    {0x130, 0x00E9, "MEDIA_V_ADD_7"},
    {0x120, 0x00E2, "MEDIA_MUTE_8"},
    {0x132, 0x0223, "MEDIA_WWW_HOME_9"},
    {0x167, 0x0227, "MEDIA_WWW_REFRESH_10"},
    {0x168, 0x0226, "MEDIA_WWW_STOP_11"},
    {0x16A, 0x0224, "MEDIA_WWW_BACK_12"},
    {0x169, 0x0225, "MEDIA_WWW_FORWARD_13"},
    {0x166, 0x022A, "MEDIA_WWW_FAVORITE_14"},
    {0x165, 0x0221, "MEDIA_WWW_SEARCH_15"},
    {0x16B, 0x0194, "MEDIA_MY_PC_16"},
    {0x121, 0x0192, "MEDIA_CALC_17"},
    {0x16C, 0x018A, "MEDIA_MAIL_18"},
}};
// Display names and virtual keys of the multimedia keys, by multimedia index.
constexpr const char* kMediaNames[kMediaKeys] = {
    "Media Player", "Play/Pause",    "Stop",       "Previous Track", "Next Track", "Volume Down",
    "Volume Up",    "Mute",          "WWW Home",   "WWW Refresh",    "WWW Stop",   "WWW Back",
    "WWW Forward",  "WWW Favorites", "WWW Search", "My Computer",    "Calculator", "Mail"};
// Same order as kMedia; entry 7 is 0xAD for Mute.
constexpr uint8_t kMediaVirtualKeys[kMediaKeys] = {0xB5, 0xB3, 0xB2, 0xB1, 0xB0, 0xAE,
                                                   0xAF, 0xAD, 0xAC, 0xA8, 0xA9, 0xA6,
                                                   0xA7, 0xAB, 0xAA, 0xB6, 0xB7, 0xB4};

// The position here forms the multimedia keys' usage byte and key index, so moving an entry
// renumbers keys. The first 18 places are filled and the other 14 are zero, which is why a search
// for usage 0 has to be refused beforehand.
constexpr std::array<uint16_t, 32> kConsumer = {0x00E9, 0x00EA, 0x0183, 0x018A, 0x0192, 0x0194,
                                                0x0221, 0x0223, 0x0224, 0x0225, 0x0226, 0x0227,
                                                0x022A, 0x00E2, 0x00CD, 0x00B7, 0x00B6, 0x00B5};

// BuildKeySetting picks from this list by position, so its order must match the order in which the
// choices are numbered 0..4. The codes are the same five that MouseEntryOf can encode.
constexpr std::array<MouseChoice, kMouseChoices> kMouse = {{
    {0x171, "IDS_KEYBOARD_MOU_LEFT"},
    {0x172, "IDS_KEYBOARD_MOU_RIGHT"},
    {0x173, "IDS_KEYBOARD_MOU_MIDDLE"},
    {0x161, "IDS_KEYBOARD_ROLL_UP"},
    {0x162, "IDS_KEYBOARD_ROLL_DOWN"},
}};

// Bits follow the HID modifier byte, left keys in the low half and right keys in the high half.
// The order also sets the priority in CodeOfModifierMask.
constexpr std::array<Modifier, 8> kModifiers = {{
    {0x01, 0x01D},
    {0x02, 0x02A},
    {0x04, 0x038},
    {0x08, 0x15B},
    {0x10, 0x11D},
    {0x20, 0x036},
    {0x40, 0x138},
    {0x80, 0x15C},
}};

// Holds 105 codes against the 106 of kStandard: Break (0x146) is left out, since it is the same
// physical key as Pause on a standard keyboard.
constexpr std::array<uint16_t, kKeyboardKeys> kKeyOrder = {
    // A..Z
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19,
    0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
    // 1..9, 0
    0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
    // Enter, Esc, Backspace, Tab, Space
    0x1C, 0x01, 0x0E, 0x0F, 0x39,
    // - = [ ] \ ; ' ` , . /
    0x0C, 0x0D, 0x1A, 0x1B, 0x2B, 0x27, 0x28, 0x29, 0x33, 0x34, 0x35,
    // F1..F12
    0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58,
    // Print Screen, Pause, Insert, Delete, Home, End, Page Up, Page Down, Up, Down, Left, Right
    0x137, 0x045, 0x152, 0x153, 0x147, 0x14F, 0x149, 0x151, 0x148, 0x150, 0x14B, 0x14D,
    // Scroll Lock, Caps Lock, App
    0x046, 0x03A, 0x15D,
    // Left Ctrl, Right Ctrl, Left Shift, Right Shift, Left Alt, Right Alt, Left Win, Right Win
    0x01D, 0x11D, 0x02A, 0x036, 0x038, 0x138, 0x15B, 0x15C,
    // Num 1..Num 9, Num 0
    0x04F, 0x050, 0x051, 0x04B, 0x04C, 0x04D, 0x047, 0x048, 0x049, 0x052,
    // Num Lock, Num Enter, Num ., Num /, Num *, Num -, Num +, K45
    0x145, 0x11C, 0x053, 0x135, 0x037, 0x04A, 0x04E, 0x056};

// A name of exactly one character gives that character's code, so "A" gives 0x41; longer names
// such as "F1" and the empty name give 0.
uint8_t CharCodeOf(const char* name) {
  return name[0] != '\0' && name[1] == '\0' ? static_cast<uint8_t>(name[0]) : 0;
}

// Fills the table from three sources: the standard keys, the extra rows and the multimedia keys.
// Rows that no source names keep the default description, which the lookups skip through filled().
std::array<KeyDescription, kKeyRows> BuildDescriptions() {
  std::array<KeyDescription, kKeyRows> rows{};
  // Places a description by the row of its code and drops it when that row lies outside the table.
  // A later entry for the same row would replace an earlier one.
  auto put = [&rows](uint16_t code, const KeyDescription& d) {
    const int row = RowOfCode(code);
    if (row >= 0 && row < kKeyRows) rows[static_cast<std::size_t>(row)] = d;
  };
  for (int i = 0; i < kListedKeys; ++i) {
    const StandardKey& k = kStandard[i];
    KeyDescription d;
    d.charCode = CharCodeOf(k.name);
    d.virtualKey = k.virtualKey;
    // The list position becomes the key index, so inserting a key in the middle of kStandard
    // shifts the index of every key after it.
    d.keyIndex = static_cast<uint16_t>(i);
    d.displayName = k.name;
    d.keyClass = k.keyClass;
    // Outside class 3 the list holds 0 here, so the main virtual key is repeated. Num 7 gets 0x24
    // beside its 0x67, while A gets 0x41 twice.
    d.altVirtualKey = k.keyClass == 3 ? k.altVirtualKey : k.virtualKey;
    d.deviceUsage = k.usage;
    d.altName = k.altName;
    d.languageKey = k.languageKey;
    // Right Shift lands on row 0x36 and its copy for 0x136 on row 0xB6. Both carry the same index,
    // virtual key and usage, and the ascending searches meet row 0x36 first, so they answer 0x036.
    put(k.code, d);
    // The E0-prefixed fake shift some keyboards send shares Right Shift's row contents.
    if (k.code == 0x036) put(0x136, d);
  }
  // These rows set neither a key class nor an alternative name; both stay at the defaults of
  // KeyDescription.
  for (const ExtraRow& e : kExtra) {
    KeyDescription d;
    d.charCode = 0;
    d.virtualKey = e.virtualKey;
    d.keyIndex = e.keyIndex;
    d.displayName = e.name;
    d.altVirtualKey = e.virtualKey;
    d.deviceUsage = e.usage;
    d.languageKey = e.languageKey;
    put(e.code, d);
  }
  // Multimedia keys: device usage 0xC0 + their place in the consumer table.
  for (int i = 0; i < kMediaKeys; ++i) {
    // Each usage in kMedia must also be in kConsumer. A missing one would give position 32 and so
    // usage 0xE0, which belongs to Left Ctrl.
    const auto slot = std::find(kConsumer.begin(), kConsumer.end(), kMedia[i].consumerUsage);
    // For Mute, usage 0x00E2 is at position 13, which gives key index 0x8028 and device usage
    // 0xCD.
    const auto p = static_cast<uint8_t>(slot - kConsumer.begin());
    KeyDescription d;
    d.virtualKey = kMediaVirtualKeys[i];
    d.keyIndex = static_cast<uint16_t>(0x801B + p);
    d.displayName = kMediaNames[i];
    d.altVirtualKey = d.virtualKey;
    d.deviceUsage = static_cast<uint8_t>(0xC0 + p);
    d.languageKey = kMedia[i].languageKey;
    put(kMedia[i].code, d);
  }
  return rows;
}

// Other names users type for a key, in the folded form of FoldKeyName. The canonical names
// (KeyId) are matched before these.
struct KeyAlias {
  // Compared with input that is already folded, so a capital, a space or an underscore here would
  // make the alias impossible to match.
  const char* name;
  uint16_t code;
};
// Names without a side, such as "ctrl", "shift", "alt" and "win", mean the left key. An alias
// equal to a folded KeyId name would have no effect in CodeOfKeyId. KeyAliasesOf lists the aliases
// of a key in this order.
constexpr KeyAlias kKeyAliases[] = {
    {"escape", 0x01},      {"minus", 0x0C},         {"dash", 0x0C},        {"equal", 0x0D},
    {"equals", 0x0D},      {"bksp", 0x0E},          {"lbracket", 0x1A},    {"leftbracket", 0x1A},
    {"rbracket", 0x1B},    {"rightbracket", 0x1B},  {"return", 0x1C},      {"lctrl", 0x1D},
    {"leftcontrol", 0x1D}, {"lcontrol", 0x1D},      {"ctrl", 0x1D},        {"control", 0x1D},
    {"semicolon", 0x27},   {"quote", 0x28},         {"apostrophe", 0x28},  {"grave", 0x29},
    {"backtick", 0x29},    {"tilde", 0x29},         {"lshift", 0x2A},      {"shift", 0x2A},
    {"backslash", 0x2B},   {"comma", 0x33},         {"period", 0x34},      {"dot", 0x34},
    {"slash", 0x35},       {"rshift", 0x36},        {"kpstar", 0x37},      {"kpmultiply", 0x37},
    {"kp*", 0x37},         {"numpad*", 0x37},       {"lalt", 0x38},        {"alt", 0x38},
    {"spacebar", 0x39},    {"caps", 0x3A},          {"scrlk", 0x46},       {"kpminus", 0x4A},
    {"kp-", 0x4A},         {"numpad-", 0x4A},       {"kpplus", 0x4E},      {"kp+", 0x4E},
    {"numpad+", 0x4E},     {"kpdot", 0x53},         {"kpperiod", 0x53},    {"kpdecimal", 0x53},
    {"kp.", 0x53},         {"numpad.", 0x53},       {"kpenter", 0x11C},    {"numpadenter", 0x11C},
    {"rctrl", 0x11D},      {"rightcontrol", 0x11D}, {"rcontrol", 0x11D},   {"kpslash", 0x135},
    {"kpdivide", 0x135},   {"kp/", 0x135},          {"numpad/", 0x135},    {"prtsc", 0x137},
    {"prtscn", 0x137},     {"print", 0x137},        {"ralt", 0x138},       {"altgr", 0x138},
    {"pgup", 0x149},       {"pgdn", 0x151},         {"ins", 0x152},        {"del", 0x153},
    {"uparrow", 0x148},    {"arrowup", 0x148},      {"downarrow", 0x150},  {"arrowdown", 0x150},
    {"leftarrow", 0x14B},  {"arrowleft", 0x14B},    {"rightarrow", 0x14D}, {"arrowright", 0x14D},
    {"lwin", 0x15B},       {"win", 0x15B},          {"super", 0x15B},      {"lsuper", 0x15B},
    {"leftsuper", 0x15B},  {"rwin", 0x15C},         {"rsuper", 0x15C},     {"rightsuper", 0x15C},
    {"menu", 0x15D},       {"application", 0x15D},  {"apps", 0x15D},       {"playpause", 0x122},
    {"volup", 0x130},      {"voldown", 0x12E},
};

// The keypad digits: "Kp7", "Numpad7" (and the canonical "Num 7").
constexpr uint16_t kKeypadDigits[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};

}  // namespace

// The table is built on the first call, and C++ makes that initialisation happen once even with
// several threads. The reference stays valid until the program ends, so pointers into the table
// may be kept while it runs.
const std::array<KeyDescription, kKeyRows>& KeyDescriptions() {
  static const std::array<KeyDescription, kKeyRows> rows = BuildDescriptions();
  return rows;
}

// Folds codes into a dense row number, or -1 beyond the G keys. Codes below 0x100 keep their
// value, 0x100..0x17F move to rows 0x80..0xFF, and G codes move down by 0x100: 0x11D gives 0x9D
// and 0x200 gives 256. The folding is not one-to-one, so a caller that needs a real code must
// check it back through CodeOfRow, as DescriptionOf does.
int RowOfCode(uint16_t code) {
  if (code < 0x100) return code;
  // The mask wraps the upper half round: 0x19D becomes 0x21D and then row 0x1D, the row of Left
  // Ctrl.
  if (code < 0x200) return (code + 0x80) & 0xFF;
  if (code < kFirstGKeyCode + kGKeyCount) return code - 0x100;
  return -1;
}

// Gives the one code that owns a row, undoing RowOfCode for codes that are not folded onto
// another's row: row 0x9D gives 0x11D and row 256 gives 0x200. Row 0 and rows out of range give 0,
// which means no key.
uint16_t CodeOfRow(int row) {
  if (row < 0) return 0;
  if (row < 0x80) return static_cast<uint16_t>(row);
  if (row < 0x100) return static_cast<uint16_t>(row + 0x80);
  if (row < 256 + kGKeyCount) return static_cast<uint16_t>(row + 0x100);
  return 0;
}

// Null means that the code names no described key: 0, a G key, a code folded onto another's row,
// or an empty row. Other lookups in this file rely on that one answer instead of checking ranges
// themselves.
const KeyDescription* DescriptionOf(uint16_t code) {
  if (code == 0 || code >= 0x200) return nullptr;
  const int row = RowOfCode(code);
  // Codes 0x80..0xFF and 0x180..0x1FF share rows with real codes; they name no key.
  if (row < 0 || row >= kKeyRows || CodeOfRow(row) != code) return nullptr;
  // The index is in range here because of the row test above.
  const KeyDescription& d = KeyDescriptions()[static_cast<std::size_t>(row)];
  return d.filled() ? &d : nullptr;
}

// Finds the key for a Windows virtual key, or 0. The cases ahead of the search cover values for
// which the first matching row would be wrong or for which no row exists. The alternative virtual
// keys are not searched, so 0x24 gives Home (0x147) and not Num 7.
uint16_t CodeOfVirtualKey(uint8_t virtualKey) {
  switch (virtualKey) {
    // Several rows, such as Power and Wheel Up, hold virtual key 0, so a search for it would
    // return one of them.
    case 0x00:
      return 0;
    // The generic Shift, Ctrl and Alt values carry no side, and the table holds the sided ones
    // (0xA0..0xA5); they are taken as the left keys.
    case 0x10:
      return 0x2A;
    case 0x11:
      return 0x1D;
    case 0x12:
      return 0x38;
    // Sys Req also holds 0x2C and sits on the lower row 0x54, so the search would find it before
    // Print Screen on row 0xB7.
    case 0x2C:
      return 0x137;
    default:
      break;
  }
  const auto& rows = KeyDescriptions();
  // Enter and Num Enter both hold 0x0D; row 0x1C comes before row 0x9C, so the answer is Enter.
  for (int row = 0; row < kKeyRows; ++row) {
    if (rows[row].filled() && rows[row].virtualKey == virtualKey) return CodeOfRow(row);
  }
  return 0;
}

// kNoKeyIndex stands for codes without a description, G keys among them.
uint16_t KeyIndexOf(uint16_t code) {
  const KeyDescription* d = DescriptionOf(code);
  return d != nullptr ? d->keyIndex : kNoKeyIndex;
}

// The reverse of KeyIndexOf, or 0 when no row has the index: 107 gives Mouse Left (0x171).
uint16_t CodeOfKeyIndex(uint16_t index) {
  // Refused before the search, so that a row without an index cannot be returned as a match.
  if (index == kNoKeyIndex) return 0;
  const auto& rows = KeyDescriptions();
  for (int row = 0; row < kKeyRows; ++row) {
    if (rows[row].keyIndex == index) return CodeOfRow(row);
  }
  return 0;
}

// The codes are in decimal: 84 is Sys Req (0x54), 113 is KL (0x71), 114 is KR (0x72) and 311 is
// Print Screen (0x137).
bool IsOneTransitionKey(uint16_t code) {
  return code == 84 || code == 113 || code == 114 || code == 311;
}

// Derives the class from the range of the usage byte. Multimedia keys come out as kKeyboard with
// their 0xC0-based byte and not as kConsumer: Mute gives kKeyboard and 0xCD. A caller that needs
// the consumer usage has to take it from the multimedia tables.
DeviceUsage DeviceUsageOf(uint16_t code) {
  const KeyDescription* d = DescriptionOf(code);
  const uint8_t b = d != nullptr ? d->deviceUsage : 0;
  // 0 and 0xFF both mean that there is nothing to send; the byte is still returned as found.
  if (b == 0 || b == 0xFF) return {UsageClass::kNone, b};
  if (b >= 0x81 && b <= 0x83) return {UsageClass::kSystem, b};
  if (b >= 0xF1 && b <= 0xF8) return {UsageClass::kMouse, b};
  return {UsageClass::kKeyboard, b};
}

// Brings a usage of any supported class to the one-byte form kept in the table, then searches for
// it. The mouse class and kNone give 0; mouse entries are decoded directly in CodeOfEntry.
uint16_t CodeOfDeviceUsage(UsageClass usageClass, uint16_t usage) {
  switch (usageClass) {
    case UsageClass::kSystem:
      if (usage < 0x81 || usage > 0x83) return 0;
      break;
    case UsageClass::kConsumer: {
      // The unused tail of kConsumer is zero, so usage 0 would be found at position 18 and become
      // 0xD2, the usage of Zoom Out.
      if (usage == 0) return 0;
      const auto at = std::find(kConsumer.begin(), kConsumer.end(), usage);
      if (at == kConsumer.end()) return 0;
      // Volume Up, usage 0x00E9, is at position 0 and becomes 0xC0, which the search below
      // resolves to 0x130.
      usage = static_cast<uint16_t>(0xC0 + (at - kConsumer.begin()));
      break;
    }
    // Has no range of its own: whatever passes the common test below is searched as it is.
    case UsageClass::kKeyboard:
      break;
    default:
      return 0;
  }
  // The parameter has 16 bits but the table holds bytes, so larger values stop here, together with
  // the two values that stand for no usage.
  if (usage == 0 || usage >= 0xFF) return 0;
  const auto& rows = KeyDescriptions();
  for (int row = 0; row < kKeyRows; ++row) {
    if (rows[row].filled() && rows[row].deviceUsage == usage) return CodeOfRow(row);
  }
  return 0;
}

// Decodes one three-byte entry of the device key table into a key code, or 0 when it names no
// single key known here. The first byte selects the kind: 1 mouse, 2 keyboard, 3 consumer, 4
// system, 6 G key. What the other two bytes mean depends on that kind.
uint16_t CodeOfEntry(std::span<const uint8_t, 3> e) {
  switch (e[0]) {
    case 0x01:
      // Second byte 1 is a button and 5 is the wheel. The third byte must match exactly, so a
      // combined button mask such as 0x03 gives 0.
      if (e[1] == 0x01) {
        if (e[2] == 0x01) return 0x171;
        if (e[2] == 0x02) return 0x172;
        if (e[2] == 0x04) return 0x173;
      } else if (e[1] == 0x05) {
        if (e[2] == 0x01) return 0x161;
        // 0xFF is -1 as a signed byte, one wheel step down.
        if (e[2] == 0xFF) return 0x162;
      }
      return 0;
    case 0x02:
      // Second byte 2 means that the third is a key usage; with another value the third byte is
      // read as a modifier mask.
      if (e[1] == 0x02) return CodeOfDeviceUsage(UsageClass::kKeyboard, e[2]);
      return CodeOfModifierMask(e[2]);
    case 0x03:
      // The usage is stored low byte first: 03 23 02 gives 0x0223, WWW Home, code 0x132.
      return CodeOfDeviceUsage(UsageClass::kConsumer, static_cast<uint16_t>(e[2] << 8 | e[1]));
    case 0x04:
      return CodeOfDeviceUsage(UsageClass::kSystem, static_cast<uint16_t>(e[2] << 8 | e[1]));
    case 0x06:
      // Only G keys 1..18 have a row; other numbers denote no key.
      if (e[1] == 0xA2 && e[2] >= 1 && e[2] <= kGKeyCount)
        return static_cast<uint16_t>(0x1FF + e[2]);
      return 0;
    default:
      return 0;
  }
}

const std::array<MediaKey, kMediaKeys>& MediaKeys() {
  return kMedia;
}

// Index 0 is a real key, Media Player, so the result must be tested for presence and not for being
// nonzero.
std::optional<int> MediaIndexOfConsumerUsage(uint16_t usage) {
  for (int i = 0; i < kMediaKeys; ++i) {
    if (kMedia[i].consumerUsage == usage) return i;
  }
  return std::nullopt;
}

// True for the 18 codes of kMedia. ClassifyCapture uses it to let these keys through to the
// system.
bool IsMediaCode(uint16_t code) {
  return std::any_of(kMedia.begin(), kMedia.end(),
                     [code](const MediaKey& m) { return m.code == code; });
}

// The array includes its zero tail, so a caller that walks through it has to treat 0 as an empty
// place.
const std::array<uint16_t, 32>& ConsumerUsages() {
  return kConsumer;
}

const std::array<MouseChoice, kMouseChoices>& MouseChoices() {
  return kMouse;
}

// Asks MouseEntryOf, so the two cannot disagree. Double Click, Pan Left and Pan Right have rows
// but no entry, and are not mouse codes here.
bool IsMouseCode(uint16_t code) {
  return MouseEntryOf(code).has_value();
}

// The counterpart of the mouse branch of CodeOfEntry; a change to one needs the same change in the
// other, or an entry will not decode to the key it was made from.
std::optional<std::array<uint8_t, 3>> MouseEntryOf(uint16_t code) {
  switch (code) {
    case 0x171:
      return std::array<uint8_t, 3>{0x01, 0x01, 0x01};
    case 0x172:
      return std::array<uint8_t, 3>{0x01, 0x01, 0x02};
    case 0x173:
      return std::array<uint8_t, 3>{0x01, 0x01, 0x04};
    case 0x161:
      return std::array<uint8_t, 3>{0x01, 0x05, 0x01};
    case 0x162:
      return std::array<uint8_t, 3>{0x01, 0x05, 0xFF};
    default:
      return std::nullopt;
  }
}

const std::array<Modifier, 8>& Modifiers() {
  return kModifiers;
}

// 0 means that the code is not a modifier. The Right Shift copy 0x136 has no bit, because the list
// holds 0x036.
uint8_t ModifierBitOf(uint16_t code) {
  for (const Modifier& m : kModifiers) {
    if (m.code == code) return m.bit;
  }
  return 0;
}

// A code can name one key, so a mask with several bits gives the first match in list order: 0x22
// gives Left Shift. An empty mask gives 0.
uint16_t CodeOfModifierMask(uint8_t mask) {
  for (const Modifier& m : kModifiers) {
    if ((mask & m.bit) != 0) return m.code;
  }
  return 0;
}

// The index counts from 0 and the text keys from 1, so 0 gives "FUNC_KEY_DESC1". The range is not
// checked here.
std::string DeviceFunctionKey(int index) {
  return "FUNC_KEY_DESC" + std::to_string(index + 1);
}

const std::array<uint16_t, kKeyboardKeys>& KeyboardKeyOrder() {
  return kKeyOrder;
}

// Looks up the translated name and falls back to the unknown-key text when the code has no
// description, no language key or an empty translation. That text receives the code in decimal, so
// F13 (0x64) is shown with 100. G keys have no description and end up there too.
std::string KeyName(const TextSource& text, uint16_t code) {
  const KeyDescription* d = DescriptionOf(code);
  if (d != nullptr && d->languageKey[0] != '\0') {
    std::string name = text.Text("TEXT", d->languageKey);
    if (!name.empty()) return name;
  }
  return FormatText(text.Text("TEXT", "UNKNOWN_KEY"), {std::to_string(code)});
}

// Unlike KeyName it gives an empty string for an index without a key or a language key. An unknown
// index becomes code 0, for which DescriptionOf returns null.
std::string KeyIndexName(const TextSource& text, uint16_t index) {
  const uint16_t code = CodeOfKeyIndex(index);
  const KeyDescription* d = DescriptionOf(code);
  if (d == nullptr || d->languageKey[0] == '\0') return {};
  return text.Text("TEXT", d->languageKey);
}

// Gives the untranslated name, the same in every language, or an empty string. G keys are numbered
// within their bank: 0x200 is "G1A", 0x208 is "G9A" and 0x209 is "G1B".
std::string KeyId(uint16_t code) {
  if (code >= kFirstGKeyCode && code < kFirstGKeyCode + kGKeyCount) {
    const int n = code - kFirstGKeyCode;
    return "G" + std::to_string(n % 9 + 1) + (n < 9 ? "A" : "B");
  }
  // The row of 0x136 carries the display name of Right Shift. Without its own name here it could
  // not be told apart from 0x036 when the name is read back by CodeOfKeyId.
  if (code == 0x136) return "Right Shift (E0)";
  const KeyDescription* d = DescriptionOf(code);
  return d != nullptr ? d->displayName : "";
}

// Makes names comparable whatever their case, spaces or underscores: "Page_Up" and "page up" both
// become "pageup". Other characters stay, because "-" and "." are key names themselves.
std::string FoldKeyName(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == ' ' || c == '_') continue;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which a signed char can hold.
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// Reads a key name as a user may type it. A hex number is taken as a code without checking that a
// key has it, so the caller has to deal with unknown codes. "0x" alone is too short for that
// branch and is tried as a name.
std::optional<uint16_t> CodeOfKeyId(std::string_view id) {
  if (id.size() > 2 && id[0] == '0' && (id[1] == 'x' || id[1] == 'X')) {
    unsigned value = 0;
    // The prefix is skipped because from_chars does not accept it in base 16.
    const auto [end, ec] = std::from_chars(id.data() + 2, id.data() + id.size(), value, 16);
    // Refuses a bad first digit or an overflow, text left after the number as in "0x1CZ", and
    // values that would be cut to 16 bits.
    if (ec != std::errc{} || end != id.data() + id.size() || value > 0xFFFF) return std::nullopt;
    return static_cast<uint16_t>(value);
  }
  const std::string wanted = FoldKeyName(id);
  // Input made up of spaces and underscores folds to nothing and names no key.
  if (wanted.empty()) return std::nullopt;
  // Builds and folds the name of every code up to the last G key for each call, so this suits
  // typed input better than a frequent path. Codes without a name are skipped.
  for (uint16_t code = 1; code < kFirstGKeyCode + kGKeyCount; ++code) {
    const std::string name = KeyId(code);
    if (!name.empty() && FoldKeyName(name) == wanted) return code;
  }
  for (const KeyAlias& alias : kKeyAliases) {
    if (wanted == alias.name) return alias.code;
  }
  for (const char* prefix : {"kp", "numpad", "keypad"}) {
    const std::string_view p(prefix);
    // Exactly one digit must follow the prefix: "kp7" gives 0x47, while "kp10" is too long and
    // gives nothing. Names such as "kp/" were already matched as aliases.
    if (wanted.size() == p.size() + 1 && wanted.compare(0, p.size(), p) == 0 &&
        wanted.back() >= '0' && wanted.back() <= '9') {
      return kKeypadDigits[wanted.back() - '0'];
    }
  }
  return std::nullopt;
}

// Collects the other names accepted for a key, for example "kpminus", "kp-" and "numpad-" for
// 0x4A. The result is empty when there are none, and the KeyId name is not included.
std::vector<std::string> KeyAliasesOf(uint16_t code) {
  std::vector<std::string> out;
  for (const KeyAlias& alias : kKeyAliases) {
    if (alias.code == code) out.emplace_back(alias.name);
  }
  // Keypad digits are not in the alias list, so their short form is added here: 0x47 gives "kp7".
  // The "numpad" and "keypad" forms are accepted as input but not listed.
  for (int digit = 0; digit < 10; ++digit) {
    if (kKeypadDigits[digit] == code) out.push_back("kp" + std::to_string(digit));
  }
  return out;
}

}  // namespace korvel
