#include "config/native_keys.h"

#include <array>
#include <utility>

#include "config/keys.h"

namespace korvel {

namespace {

// XKB reports the Linux evdev code + 8.
constexpr uint32_t kXkbOffset = 8;
constexpr uint16_t kPause = 0x45, kBreak = 0x146;

// Evdev codes whose key code is not the code itself (evdev 1..88 follow set 1, but Num Lock
// and the codes the key list does not know).
constexpr std::pair<uint16_t, uint16_t> kEvdevExceptions[] = {
    {69, 0x145},    // Num Lock
    {84, 0},        // (no key)
    {85, 0},        // Zenkaku/Hankaku: not in the key list
    {89, 0x073},    // Ro (K56)
    {92, 0x079},    // Henkan (Convert)
    {93, 0x070},    // Katakana/Hiragana (Roma)
    {94, 0x07B},    // Muhenkan (No Convert)
    {96, 0x11C},    // Num Enter
    {97, 0x11D},    // Right Ctrl
    {98, 0x135},    // Num /
    {99, 0x137},    // Print Screen (Sys Rq)
    {100, 0x138},   // Right Alt
    {102, 0x147},   // Home
    {103, 0x148},   // Up
    {104, 0x149},   // Page Up
    {105, 0x14B},   // Left
    {106, 0x14D},   // Right
    {107, 0x14F},   // End
    {108, 0x150},   // Down
    {109, 0x151},   // Page Down
    {110, 0x152},   // Insert
    {111, 0x153},   // Delete
    {113, 0x120},   // Mute
    {114, 0x12E},   // Volume down
    {115, 0x130},   // Volume up
    {116, 0x15E},   // Power
    {119, kPause},  // Pause
    {121, 0x07E},   // Keypad comma (K107)
    {122, 0x072},   // Hangeul (KR)
    {123, 0x071},   // Hanja (KL)
    {124, 0x07D},   // Yen (K14)
    {125, 0x15B},   // Left Win
    {126, 0x15C},   // Right Win
    {127, 0x15D},   // Menu (App)
    {128, 0x168},   // Browser stop
    {140, 0x121},   // Calculator
    {142, 0x15F},   // Sleep
    {143, 0x163},   // Wake
    {155, 0x16C},   // Mail
    {156, 0x166},   // Favourites
    {157, 0x16B},   // My computer
    {158, 0x16A},   // Browser back
    {159, 0x169},   // Browser forward
    {163, 0x119},   // Next track
    {164, 0x122},   // Play/Pause
    {165, 0x110},   // Previous track
    {166, 0x124},   // Stop
    {172, 0x132},   // Browser home
    {173, 0x167},   // Browser refresh
    {183, 0x064},   // F13
    {217, 0x165},   // Browser search
    {226, 0x16D},   // Media player
};

constexpr std::array<uint16_t, 256> BuildEvdevTable() {
  std::array<uint16_t, 256> table{};
  for (uint16_t e = 1; e <= 88; ++e)
    table[e] = e;
  for (const auto& [evdev, code] : kEvdevExceptions)
    table[evdev] = code;
  return table;
}

constexpr std::array<uint16_t, 256> kEvdevToCode = BuildEvdevTable();

}  // namespace

uint16_t KeyCodeOfNativeKey(NativeKeySystem system, uint32_t scanCode, uint32_t virtualKey,
                            bool ctrlHeld) {
  if (system == NativeKeySystem::kXkb) {
    if (scanCode < kXkbOffset || scanCode - kXkbOffset >= kEvdevToCode.size()) return 0;
    const uint16_t code = kEvdevToCode[scanCode - kXkbOffset];
    return code == kPause && ctrlHeld ? kBreak : code;
  }
  // Windows: bits 0..7 the scan code, bit 8 the extended flag.
  const auto code = static_cast<uint16_t>(scanCode & 0x1FF);
  if (code != 0 && DescriptionOf(code) != nullptr) return code;
  return virtualKey <= 0xFF ? CodeOfVirtualKey(static_cast<uint8_t>(virtualKey)) : 0;
}

}  // namespace korvel
