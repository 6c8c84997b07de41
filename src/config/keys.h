// Key identities: the key code, the key description table and every conversion between key
// codes, key-table rows, virtual keys, key indexes, device usages and device key-table entries.
//
// Key code: a 16-bit identity used everywhere (key-function records, macro actions, captures).
//   - keyboard keys: the set-1 scan code, + 0x100 for E0-prefixed keys (Right Ctrl 0x11D);
//     Pause is 0x45 and Num Lock 0x145, the opposite of the raw scan codes;
//   - other functions 0x110..0x17E (media keys, mouse buttons 0x171..0x173, wheel 0x161/0x162,
//     power keys, pointer and office functions);
//   - G keys 0x200 + (n - 1) for G-key entry n = 1..18 of a device key table;
//   - 0 = no key.
//
// Key index: a key's place in the macro editor's key list (0..105), 0x8000 + n for keys that
// are not listed, 0xFFFF for empty rows. The list follows the order of the language keys
// ("IDS_KEYBOARD_A" .. "IDS_KEYBOARD_RWIN"): letters, digits, Enter .. Space, the eleven
// punctuation keys, F1..F12, Print Screen, Pause, Break, the navigation block, Scroll Lock,
// Caps Lock, Num Lock, the keypad, K45, App and the eight modifiers. For A..\ and from Num
// Lock on this equals the HID usage minus 4; in between, the list groups the keys and leaves
// out the usages no key of the keyboard has, so every index names exactly one key.
//
// All lookups are pure functions over constant tables: no locks, callable from any thread.
// Texts come from a `TextSource` and are filled in by `FormatText`, never by printf.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_source.h"

namespace korvel {

inline constexpr int kKeyRows = 256;
inline constexpr uint16_t kNoKeyIndex = 0xFFFF;
inline constexpr uint16_t kFirstGKeyCode = 0x200;
inline constexpr int kGKeyCount = 18;  // G1..G9 of bank A, then of bank B
inline constexpr int kListedKeys = 106;
inline constexpr int kKeyboardKeys = 105;
inline constexpr int kMediaKeys = 18;
inline constexpr int kDeviceFunctions = 11;
inline constexpr int kMouseChoices = 5;

// One row of the key description table (20 bytes in the original layout).
struct KeyDescription {
  uint8_t charCode = 0;    // internal one-byte character code; not used by the program
  uint8_t virtualKey = 0;  // Windows virtual key (left/right-specific for modifiers)
  uint16_t keyIndex = kNoKeyIndex;
  const char* displayName = "";  // short English name; not shown to the user
  uint8_t keyClass = 0;          // 0 plain, 1 letter, 2 shifted symbol, 3 keypad with Num Lock
  uint8_t altVirtualKey = 0;     // class 3: virtual key of the navigation meaning
  uint8_t spare = 0;
  uint8_t deviceUsage = 0;       // see UsageClass
  const char* altName = "";      // lower-case letter, shifted character or navigation name
  const char* languageKey = "";  // "TEXT" key of the key's name; empty for unnamed rows
  bool filled() const { return keyIndex != kNoKeyIndex; }
};

// The 256 rows, indexed by key-table row. 157 are filled.
const std::array<KeyDescription, kKeyRows>& KeyDescriptions();

// The row of a code, or nullptr for code 0, G keys and codes outside the table.
const KeyDescription* DescriptionOf(uint16_t code);

// code -> key-function row: < 0x100 the code; 0x100..0x1FF (code + 0x80) & 0xFF; G keys
// 0x200..0x211 give rows 256..273. -1 for anything else (no row can hold it).
int RowOfCode(uint16_t code);
// key-table row -> code: row < 0x80 the row; 0x80..0xFF row + 0x80; 256..273 the G key.
uint16_t CodeOfRow(int row);
// The first row whose virtual key it is; 0x10/0x11/0x12 give the left keys, 0x2C Print Screen;
// 0 for no match (and for virtual key 0).
uint16_t CodeOfVirtualKey(uint8_t virtualKey);
uint16_t KeyIndexOf(uint16_t code);       // kNoKeyIndex when the code has no row
uint16_t CodeOfKeyIndex(uint16_t index);  // first row in row order; 0 when none

// The four one-transition keys the macro recorder gives a press before the reported event.
bool IsOneTransitionKey(uint16_t code);

enum class UsageClass { kNone, kKeyboard, kSystem, kMouse, kConsumer };

struct DeviceUsage {
  UsageClass usageClass = UsageClass::kNone;
  uint8_t byte = 0;  // the row's device usage byte
};

// The row's device usage, classified: 0 or 0xFF none, 0x81..0x83 system, 0xF1..0xF8 mouse,
// any other byte keyboard (the multimedia bytes 0xC0..0xD1 included).
DeviceUsage DeviceUsageOf(uint16_t code);

// Code of a device usage. kKeyboard: the first row with that byte (0 and 0xFF name no key);
// kSystem: the same for 0x81..0x83 only; kConsumer: the 16-bit usage looked up in the consumer
// table, whose position p gives keyboard byte 0xC0 + p. 0 when nothing matches.
uint16_t CodeOfDeviceUsage(UsageClass usageClass, uint16_t usage);

// The key code a 3-byte device entry denotes (0 when it denotes none): 01 01 b mouse buttons,
// 01 05 d wheel, 02 02 u keyboard usage, 02 xx m modifier of the lowest bit of m, 03 lo hi
// consumer usage, 04 lo hi system usage, 06 A2 n G key n (1..18).
uint16_t CodeOfEntry(std::span<const uint8_t, 3> entry);

// Multimedia keys, index 0..17.
struct MediaKey {
  uint16_t code;
  uint16_t consumerUsage;
  const char* languageKey;
};
const std::array<MediaKey, kMediaKeys>& MediaKeys();
std::optional<int> MediaIndexOfConsumerUsage(uint16_t usage);
bool IsMediaCode(uint16_t code);

// The consumer table for device usage bytes 0xC0 + i: 32 entries, the last 14 zero.
const std::array<uint16_t, 32>& ConsumerUsages();

// Mouse choices of the key editors, in list order.
struct MouseChoice {
  uint16_t code;
  const char* languageKey;
};
const std::array<MouseChoice, kMouseChoices>& MouseChoices();
bool IsMouseCode(uint16_t code);
// The 3-byte entry of a mouse or wheel code (01 01 b / 01 05 d); nullopt for other codes.
std::optional<std::array<uint8_t, 3>> MouseEntryOf(uint16_t code);

// Modifiers: HID modifier bit <-> key code.
struct Modifier {
  uint8_t bit;
  uint16_t code;
};
const std::array<Modifier, 8>& Modifiers();
uint8_t ModifierBitOf(uint16_t code);       // 0 for a code that is not a modifier
uint16_t CodeOfModifierMask(uint8_t mask);  // the lowest set bit's code; 0 for mask 0

// Language key of device function 0..10: "FUNC_KEY_DESC1" .. "FUNC_KEY_DESC11".
std::string DeviceFunctionKey(int index);

// The 105 keyboard keys in the order the keyboard map, the key reset and the caption refresh
// walk them.
const std::array<uint16_t, kKeyboardKeys>& KeyboardKeyOrder();

// Names shown to the user.
// The language text of the row's language key; when the row has none or its text is empty,
// the "UNKNOWN_KEY" text used as a format with the code.
std::string KeyName(const TextSource& text, uint16_t code);
// The language text of the first row whose key index is `index`; empty when none.
std::string KeyIndexName(const TextSource& text, uint16_t index);

// The one key-name vocabulary of files, the command line and its messages.
// `KeyId` is a key's canonical name, stable and language-independent ("A", "Num 7", "Left
// Ctrl", "-", "Mouse Left", "Right Shift (E0)", "G3A" for G3 of bank A, "G3B"): unique per
// code, empty for codes without a name, and the name every output prints.
// `CodeOfKeyId` accepts the canonical names and the common aliases ("LCtrl", "Minus", "Kp1",
// "Numpad 1", "Escape", "PgUp", "Win" ...), without regard to case, spaces or underscores,
// and "0x1E"-style numbers; nullopt when the text names nothing.
std::string KeyId(uint16_t code);
std::optional<uint16_t> CodeOfKeyId(std::string_view id);
// The aliases of a code in their folded form (lower case, no spaces), for listings.
std::vector<std::string> KeyAliasesOf(uint16_t code);
// Lower case without spaces and underscores: the form names are compared in.
std::string FoldKeyName(std::string_view name);

}  // namespace korvel
