// Key codes from the native scan codes a window system reports with a key event.
//
// The key-setting dialog captures keys and records macros from the key events of its window
// (Qt's `QKeyEvent::nativeScanCode`), and turns each into the program's key code (the set-1
// scan code, + 0x100 for E0 keys; keys.h):
//
//   kXkb      X11 and Wayland: the XKB key code, which is the Linux evdev code + 8. A constant
//             table maps every evdev code the key list and the multimedia table know; Pause
//             (evdev 119) gives 0x45 and Num Lock (69) 0x145, as the keyboard names them;
//             Pause with Ctrl held gives Break (0x146), which a PC keyboard sends as its own
//             code and Linux folds into Pause; Print Screen is 0x137 (311), Left Win 0x15B
//             (347), Right Win 0x15C (348), Menu 0x15D (349).
//   kWindows  the set-1 scan code with the extended (E0) flag as 0x100, which is the key code
//             already (Windows reports Pause as 0x45 and Num Lock as 0x145). A scan code of 0
//             (keys made up by software) or one that names no key takes the code of the
//             virtual key instead.
//
// 0 means the event names no key the program knows; the dialog lets such events pass.
// Pure functions over constant tables, no Qt.
#pragma once

#include <cstdint>

namespace korvel {

enum class NativeKeySystem { kXkb, kWindows };

// The native system Korvel is built for.
#ifdef _WIN32
inline constexpr NativeKeySystem kNativeKeySystem = NativeKeySystem::kWindows;
#else
inline constexpr NativeKeySystem kNativeKeySystem = NativeKeySystem::kXkb;
#endif

// `virtualKey` is Windows' virtual key (ignored for kXkb); `ctrlHeld` says whether a Ctrl key
// was down (it tells Break from Pause on kXkb).
uint16_t KeyCodeOfNativeKey(NativeKeySystem system, uint32_t scanCode, uint32_t virtualKey = 0,
                            bool ctrlHeld = false);

}  // namespace korvel
